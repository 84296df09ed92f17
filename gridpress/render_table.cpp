// The table renderer's page loop.
#include "gridpress/render_table.h"

#include "com/comptr.h"
#include "editor/sdk/utility.h"
#include "gridpress/table_layout.h"
#include "gridpress/table_settings.h"
#include "gridpress/tokenizer.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace gridpress {
namespace {

constexpr LONG kRenderProgressFlags = 32;
constexpr LONG kBoldWeight = 700;

HRESULT SetTextState(const LayoutContext& ctx) {
  const TableTextStyle& st = ctx.settings->textStyle;
  IContentWriter* w = ctx.writer;
  HRESULT hr = w->SetFillColor(st.fillColor);
  if (SUCCEEDED(hr)) hr = w->SetStrokeColor(st.strokeColor);
  if (SUCCEEDED(hr)) w->SetLineWidth(st.outlineWidth);
  if (SUCCEEDED(hr)) hr = w->SetFontSize(st.fontSize);
  if (SUCCEEDED(hr)) hr = w->SetTextRenderMode(st.renderMode);
  if (SUCCEEDED(hr)) hr = w->SetFont(ctx.regularFont);
  return hr;
}

bool IsCancelled(IProgress* progress) {
  VARIANT_BOOL cancelled = 0;
  return progress && SUCCEEDED(progress->IsCancelled(&cancelled)) && cancelled != 0;
}

}  // namespace

HRESULT RenderTable(TableSettings& s, const WCHAR* text, int32_t length, TableDocument* doc, IProgress* progress,
                    bool appendPages) {
  if (!doc) return E_INVALIDARG;
  if (!text || length < 0) length = 0;
  try {
    vl::ComPtr<ITextOptions> options;
    if (s.textStyle.switchA == 1 && SUCCEEDED(doc->NewTextOptions(options.put())) && options) {
      options->SetOptionA(32);
      options->SetOptionB(1);
    }
    vl::ComPtr<IProgress> prog(s.previewMode ? static_cast<IProgress*>(s.renderProgress.get()) : progress);

    double W = s.pageFormat.width;
    double Ht = s.pageFormat.height;
    if (s.pageFormat.sizeMode == 1) {
      HRESULT hr = doc->GetPaperSize(s.pageFormat.paperIndex, &W, &Ht);
      if (FAILED(hr)) return hr;
      if (s.pageFormat.landscape ? W < Ht : Ht < W) std::swap(W, Ht);
    }
    const ContentBox pageBox{0, 0, W, Ht};
    HRESULT hr = appendPages ? doc->AppendPage(pageBox) : doc->StartOnFirstPage(pageBox);
    if (FAILED(hr)) return hr;

    if (s.delimiter == 0) s.delimiter = DetectDelimiter(text, length, s.quote);
    if (s.columnCount < 1) s.CountColumns(text, length, &s.columnCount);

    vl::ComPtr<IContentWriter> writer;
    hr = doc->NewContentWriter(writer.put());
    if (FAILED(hr)) return hr;
    if (!writer) return E_FAIL;

    if (!prog && !s.previewMode) {
      hr = doc->GetDefaultProgress(prog.put());
      if (FAILED(hr)) return hr;
    }
    // From here on a progress that was set up is ended on every path.
    struct Ender {
      IProgress* p;
      ~Ender() {
        if (p) p->End();
      }
    } ender{prog.get()};
    if (prog) {
      hr = prog->SetFlags(kRenderProgressFlags);
      if (SUCCEEDED(hr)) hr = prog->SetTotal(static_cast<double>(length));
      if (SUCCEEDED(hr)) hr = prog->SetPosition(0);
      if (SUCCEEDED(hr)) hr = prog->Begin();
      if (FAILED(hr)) return hr;
    }

    vl::ComPtr<IPdfFont> regular;
    vl::ComPtr<IPdfFont> bold;
    const LPCWSTR fontName = s.textStyle.fontName.c_str();
    hr = doc->CreateFont(fontName, regular.put());
    if (SUCCEEDED(hr)) hr = doc->CreateFontEx(fontName, 0, kBoldWeight, bold.put());
    if (FAILED(hr)) return hr;

    LayoutContext ctx;
    ctx.settings = &s;
    ctx.writer = writer.get();
    ctx.regularFont = regular.get();
    ctx.boldFont = bold.get();
    ctx.textOptions = options.get();
    ctx.pageWidth = W;
    ctx.pageHeight = Ht;

    if (!(s.flags & kFlagFixedWidths)) MeasureColumns(ctx, text, length);
    hr = SetTextState(ctx);
    if (FAILED(hr)) return hr;

    const double pad = EffectivePadding(s);
    const bool grid = !(s.flags & kFlagNoGrid);
    const bool boldFirst = (s.flags & kFlagBoldFirstRow) != 0;
    const size_t n = s.columnCount > 0 ? static_cast<size_t>(s.columnCount) : 0;
    RowContext row;
    row.layout = &ctx;
    row.x = s.leftMargin + kPadShare * pad;
    row.y = Ht - s.topMargin - kPadShare * pad;

    const WCHAR* cursor = text;
    int32_t remaining = length;
    // Columns wider than the page are printed in bands, each band all rows down ("down, then over").
    std::vector<std::pair<size_t, size_t>> bands;
    size_t band = 0;
    auto consumed = [&] {
      const double done = static_cast<double>(remaining < 0 ? length : length - remaining);
      return static_cast<double>(band) * static_cast<double>(length) + done;
    };

    // Closes the current page and begins the next one.
    auto breakPage = [&]() -> HRESULT {
      if (prog) prog->SetPosition(consumed());
      if (grid) {
        if (HRESULT r = DrawPageGrid(row); FAILED(r)) return r;
      }
      vl::ComPtr<IPageContent> content;
      HRESULT r = writer->Finish(content.put());
      if (SUCCEEDED(r)) r = doc->AddContent(content.get());
      if (SUCCEEDED(r)) r = doc->AppendPage(pageBox);
      if (FAILED(r)) return r;
      row.x = s.leftMargin;
      row.y = Ht - s.topMargin;
      row.rowHeights.clear();
      row.previousDidNotFit = false;
      return SetTextState(ctx);
    };
    auto drawCells = [&](std::vector<std::u16string>& cells, bool bold) {
      if (bold) ctx.writer->SetFont(ctx.boldFont);
      const HRESULT r = DrawRow(row, cells);
      if (bold) ctx.writer->SetFont(ctx.regularFont);
      return r;
    };
    // The repeated first row, when it leaves room on a fresh page; a copy, as DrawRow clears cells.
    bool repeatHeader = (s.flags & kFlagRepeatFirstRow) != 0;
    auto drawHeader = [&]() -> HRESULT {
      if (!repeatHeader) return S_FALSE;
      std::vector<std::u16string> cells = s.firstRow;
      const HRESULT r = drawCells(cells, boldFirst);
      if (r == kRowDoesNotFit) {
        // Taller than a page: it is on paper once, at the start of the table.
        row.previousDidNotFit = false;
        repeatHeader = false;
      }
      return r;
    };
    // A row on a fresh page: drawn whole when it fits, otherwise split over as many pages as it takes.
    auto drawOnFreshPages = [&](std::vector<std::u16string>& cells, bool bold) -> HRESULT {
      std::vector<std::u16string> rest;
      for (;;) {
        HRESULT r = SplitRow(row, cells, rest);
        if (FAILED(r)) return r;
        bool placed = r != kRowDoesNotFit;
        if (!placed && row.rowHeights.empty()) {
          // Not one line fits below the margins: drawn as it is rather than never.
          for (size_t i = 0; i < cells.size(); ++i) cells[i] += rest[i];
          placed = true;
          rest.clear();
        }
        if (placed) {
          row.previousDidNotFit = true;  // it fits; the measure must not send it back
          r = drawCells(cells, bold);
          if (FAILED(r)) return r;
          if (rest.empty()) return r;
        }
        cells = std::move(rest);
        r = breakPage();
        if (FAILED(r)) return r;
        // A page that offers no line below the header takes the row's continuation alone.
        if (placed) drawHeader();
      }
    };
    // A row where the cursor is, or from the top of the next page when it does not fit there.
    auto place = [&](std::vector<std::u16string>& cells, bool bold, bool header) -> HRESULT {
      HRESULT r = drawCells(cells, bold);
      if (r != kRowDoesNotFit) return r;
      row.previousDidNotFit = false;
      if (!row.rowHeights.empty()) {
        r = breakPage();
        if (FAILED(r)) return r;
        if (!header) drawHeader();
      }
      return drawOnFreshPages(cells, bold);
    };

    std::vector<std::u16string> cells;
    std::u16string field;
    bool firstRow = true;
    bool cancelled = false;
    bool endedAtData = false;
    for (;;) {
      // A row that failed or did not fit leaves its cells behind; they never join the next row.
      cells.clear();
      HRESULT status = kNoData;
      while ((status = ReadField(s, cursor, remaining, field)) != kNoData) {
        cells.push_back(field);
        if (status == kRowEnd) break;
      }
      if (status == kNoData && cells.empty()) {
        if (!s.previewMode && band + 1 < bands.size()) {
          // The next band of columns starts on a page of its own, from the first row.
          hr = breakPage();
          if (FAILED(hr)) break;
          ++band;
          row.firstColumn = bands[band].first;
          row.endColumn = bands[band].second;
          cursor = text;
          remaining = length;
          firstRow = true;
          continue;
        }
        endedAtData = true;
        break;
      }
      if (prog && IsCancelled(prog.get())) {
        cancelled = true;
        break;
      }

      if (firstRow) {
        firstRow = false;
        if (band == 0) {
          s.firstRow = cells;
          s.firstRow.resize(std::max(s.firstRow.size(), n));
          const double room = W - s.leftMargin - s.rightMargin - static_cast<double>(n) * pad;
          s.availableWidth = std::max(room, 3.0 * static_cast<double>(n));
          if (s.ColumnWidthCount() != n) {
            s.ClearColumnWidths();
            const double equal = n ? std::max(room / static_cast<double>(n), kMinColumnWidth) : kMinColumnWidth;
            for (size_t i = 0; i < n; ++i)
              if (FAILED(s.AddColumnWidth(equal))) return E_OUTOFMEMORY;
          }
          bands = ColumnBands(s, W);
          row.firstColumn = bands[0].first;
          row.endColumn = bands[0].second;
          if (prog && bands.size() > 1 && !s.previewMode)
            prog->SetTotal(static_cast<double>(length) * static_cast<double>(bands.size()));
        }
        std::vector<std::u16string> first = s.firstRow;
        hr = s.previewMode ? drawCells(first, boldFirst) : place(first, boldFirst, true);
        if (hr == kRowDoesNotFit) hr = drawCells(first, boldFirst);  // a preview shows its top
        if (FAILED(hr)) break;
        continue;
      }

      if (s.previewMode) {
        hr = DrawRow(row, cells);
        if (hr == kRowDoesNotFit) break;  // a preview shows the first page only
        continue;
      }
      hr = place(cells, false, false);
    }

    if (cancelled) return HRESULT_CANCELLED;
    if ((endedAtData || s.previewMode) && grid) {
      hr = DrawPageGrid(row);
      if (FAILED(hr)) return hr;
    }
    vl::ComPtr<IPageContent> content;
    hr = writer->Finish(content.put());
    if (SUCCEEDED(hr)) hr = doc->AddContent(content.get());
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace gridpress
