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

// Draws a copy: DrawRow clears the cells it drew, and the kept first row must stay.
HRESULT DrawFirstRow(const LayoutContext& ctx, RowContext& row) {
  const bool bold = (ctx.settings->flags & kFlagBoldFirstRow) != 0;
  std::vector<std::u16string> cells = ctx.settings->firstRow;
  if (bold) ctx.writer->SetFont(ctx.boldFont);
  const HRESULT hr = DrawRow(row, cells);
  if (bold) ctx.writer->SetFont(ctx.regularFont);
  return hr;
}

// A row that does not fit is drawn anyway once the page offers no more room than it has now:
// a row taller than a page overflows the bottom margin rather than vanishing.
HRESULT DrawRowSomewhere(RowContext& row, std::vector<std::u16string>& cells) {
  HRESULT hr = DrawRow(row, cells);
  if (hr == kRowDoesNotFit) hr = DrawRow(row, cells);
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
    const size_t n = s.columnCount > 0 ? static_cast<size_t>(s.columnCount) : 0;
    RowContext row;
    row.layout = &ctx;
    row.x = s.leftMargin + kPadShare * pad;
    row.y = Ht - s.topMargin - kPadShare * pad;

    const WCHAR* cursor = text;
    int32_t remaining = length;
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
        endedAtData = true;
        break;
      }
      if (prog && IsCancelled(prog.get())) {
        cancelled = true;
        break;
      }

      if (firstRow) {
        firstRow = false;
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
        hr = DrawFirstRow(ctx, row);
        // Nothing is above the first row: when it is taller than the page it is drawn anyway.
        if (hr == kRowDoesNotFit) hr = DrawFirstRow(ctx, row);
        if (FAILED(hr)) break;
        continue;
      }

      hr = DrawRow(row, cells);
      if (hr != kRowDoesNotFit) continue;
      if (s.previewMode) break;
      if (prog) prog->SetPosition(static_cast<double>(remaining < 0 ? length : length - remaining));
      if (grid) {
        hr = DrawPageGrid(row);
        if (FAILED(hr)) continue;
      }
      vl::ComPtr<IPageContent> content;
      hr = writer->Finish(content.put());
      if (SUCCEEDED(hr)) hr = doc->AddContent(content.get());
      if (SUCCEEDED(hr)) hr = doc->AppendPage(pageBox);
      if (FAILED(hr)) continue;
      row.x = s.leftMargin;
      row.y = Ht - s.topMargin;
      row.rowHeights.clear();
      hr = SetTextState(ctx);
      if (FAILED(hr)) continue;
      if (s.flags & kFlagRepeatFirstRow) {
        hr = DrawFirstRow(ctx, row);
        if (FAILED(hr)) continue;
      }
      hr = DrawRowSomewhere(row, cells);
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
