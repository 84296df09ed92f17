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
#include <string_view>
#include <utility>
#include <vector>

namespace gridpress {
namespace {

constexpr LONG kRenderProgressFlags = 32;
constexpr LONG kBoldWeight = 700;

bool IsCancelled(IProgress* progress) {
  VARIANT_BOOL cancelled = 0;
  return progress && SUCCEEDED(progress->IsCancelled(&cancelled)) && cancelled != 0;
}

// Ends a progress that was set up, on every path out of the render.
struct ProgressEnder {
  IProgress* progress = nullptr;
  ~ProgressEnder() {
    if (progress) progress->End();
  }
};

// One render of one text: the objects it builds, the cursor in the text and on the page, and a
// method for each of its steps.
class TableRender {
 public:
  TableRender(TableSettings& s, const WCHAR* text, int32_t length, TableDocument* doc, IProgress* progress)
      : s_(s),
        text_(text),
        length_(length),
        doc_(doc),
        prog_(s.previewMode ? static_cast<IProgress*>(s.renderProgress.get()) : progress) {}

  HRESULT Run(bool appendPages) {
    HRESULT hr = MakeTextOptions();
    if (SUCCEEDED(hr)) hr = StartFirstPage(appendPages);
    if (FAILED(hr)) return hr;
    if (s_.delimiter == 0) s_.delimiter = DetectDelimiter(text_, length_, s_.quote);
    if (s_.columnCount < 1) s_.CountColumns(text_, length_, &s_.columnCount);
    hr = doc_->NewContentWriter(writer_.put());
    if (FAILED(hr)) return hr;
    if (!writer_) return E_FAIL;
    hr = StartProgress();
    if (FAILED(hr)) return hr;
    ProgressEnder ender{prog_.get()};
    hr = CreateFonts();
    if (FAILED(hr)) return hr;
    if (!(s_.flags & kFlagFixedWidths)) MeasureColumns(ctx_, text_, length_);
    hr = SetTextState();
    if (FAILED(hr)) return hr;
    row_.layout = &ctx_;
    row_.x = s_.leftMargin + kPadShare * pad_;
    row_.y = height_ - s_.topMargin - kPadShare * pad_;
    return DrawRows();
  }

 private:
  HRESULT MakeTextOptions() {
    if (s_.textStyle.switchA == 1 && SUCCEEDED(doc_->NewTextOptions(options_.put())) && options_) {
      options_->SetOptionA(32);
      options_->SetOptionB(1);
    }
    return S_OK;
  }

  // The page size of the settings, and the page the table starts on.
  HRESULT StartFirstPage(bool appendPages) {
    width_ = s_.pageFormat.width;
    height_ = s_.pageFormat.height;
    if (s_.pageFormat.sizeMode == 1) {
      HRESULT hr = doc_->GetPaperSize(s_.pageFormat.paperIndex, &width_, &height_);
      if (FAILED(hr)) return hr;
      OrientPaper(s_.pageFormat.landscape, &width_, &height_);
    }
    pageBox_ = ContentBox{0, 0, width_, height_};
    return appendPages ? doc_->AppendPage(pageBox_) : doc_->StartOnFirstPage(pageBox_);
  }

  HRESULT StartProgress() {
    if (!prog_ && !s_.previewMode) {
      HRESULT hr = doc_->GetDefaultProgress(prog_.put());
      if (FAILED(hr)) return hr;
    }
    if (!prog_) return S_OK;
    HRESULT hr = prog_->SetFlags(kRenderProgressFlags);
    if (SUCCEEDED(hr)) hr = prog_->SetTotal(static_cast<double>(length_));
    if (SUCCEEDED(hr)) hr = prog_->SetPosition(0);
    if (SUCCEEDED(hr)) hr = prog_->Begin();
    if (FAILED(hr)) {
      // Set up far enough to be ended: the caller's ender does not exist yet.
      prog_->End();
      prog_ = nullptr;
    }
    return hr;
  }

  HRESULT CreateFonts() {
    const LPCWSTR fontName = s_.textStyle.fontName.c_str();
    HRESULT hr = doc_->CreateFont(fontName, regular_.put());
    if (SUCCEEDED(hr)) hr = doc_->CreateFontEx(fontName, 0, kBoldWeight, bold_.put());
    if (FAILED(hr)) return hr;
    ctx_.settings = &s_;
    ctx_.writer = writer_.get();
    ctx_.regularFont = regular_.get();
    ctx_.boldFont = bold_.get();
    ctx_.textOptions = options_.get();
    ctx_.pageWidth = width_;
    ctx_.pageHeight = height_;
    pad_ = EffectivePadding(s_);
    return S_OK;
  }

  HRESULT SetTextState() {
    const TableTextStyle& st = s_.textStyle;
    IContentWriter* w = writer_.get();
    HRESULT hr = w->SetFillColor(st.fillColor);
    if (SUCCEEDED(hr)) hr = w->SetStrokeColor(st.strokeColor);
    if (SUCCEEDED(hr)) w->SetLineWidth(st.outlineWidth);
    if (SUCCEEDED(hr)) hr = w->SetFontSize(st.fontSize);
    if (SUCCEEDED(hr)) hr = w->SetTextRenderMode(st.renderMode);
    if (SUCCEEDED(hr)) hr = w->SetFont(regular_.get());
    return hr;
  }

  // The row loop: every band of columns runs down all rows ("down, then over").
  HRESULT DrawRows() {
    cursor_ = text_;
    remaining_ = length_;
    std::vector<std::u16string> cells;
    bool firstRow = true;
    HRESULT hr = S_OK;
    for (;;) {
      // A row that failed or did not fit leaves its cells behind; they never join the next row.
      if (!ReadRow(cells)) {
        if (s_.previewMode || band_ + 1 >= bands_.size()) return FinishLastPage(true);
        hr = StartNextBand();
        if (FAILED(hr)) break;
        firstRow = true;
        continue;
      }
      if (IsCancelled(prog_.get())) return HRESULT_CANCELLED;
      if (firstRow) {
        firstRow = false;
        hr = DrawFirstRow(cells);
        if (hr == HRESULT_CANCELLED) return hr;
        if (FAILED(hr)) break;
        continue;
      }
      if (s_.previewMode) {
        hr = DrawRow(row_, cells);
        if (hr == kRowDoesNotFit) return FinishLastPage(true);  // a preview shows the first page only
        continue;
      }
      hr = Place(cells, false, false);
      if (hr == HRESULT_CANCELLED) return hr;
    }
    return FinishLastPage(false);
  }

  // False when the data is exhausted.
  bool ReadRow(std::vector<std::u16string>& cells) {
    cells.clear();
    HRESULT status = kNoData;
    while ((status = ReadField(s_, cursor_, remaining_, field_)) != kNoData) {
      cells.push_back(field_);
      if (status == kRowEnd) break;
    }
    return status != kNoData || !cells.empty();
  }

  // The first row of the text is kept for repeating; the first band also fixes the widths.
  HRESULT DrawFirstRow(const std::vector<std::u16string>& cells) {
    if (band_ == 0) {
      HRESULT hr = KeepFirstRow(cells);
      if (FAILED(hr)) return hr;
    }
    std::vector<std::u16string> first = s_.firstRow;
    const bool bold = BoldFirst();
    HRESULT hr = s_.previewMode ? DrawCells(first, bold) : Place(first, bold, true);
    if (hr == kRowDoesNotFit) hr = DrawCells(first, bold);  // a preview shows its top
    return hr;
  }

  HRESULT KeepFirstRow(const std::vector<std::u16string>& cells) {
    const size_t n = ColumnCount();
    s_.firstRow = cells;
    s_.firstRow.resize(std::max(s_.firstRow.size(), n));
    const double room = width_ - s_.leftMargin - s_.rightMargin - static_cast<double>(n) * pad_;
    s_.availableWidth = std::max(room, 3.0 * static_cast<double>(n));
    if (s_.ColumnWidthCount() != n) {
      s_.ClearColumnWidths();
      const double equal = n ? std::max(room / static_cast<double>(n), kMinColumnWidth) : kMinColumnWidth;
      for (size_t i = 0; i < n; ++i)
        if (FAILED(s_.AddColumnWidth(equal))) return E_OUTOFMEMORY;
    }
    bands_ = ColumnBands(s_, width_);
    row_.repeatKey = s_.firstColumnIsKey;
    row_.firstColumn = bands_[0].first;
    row_.endColumn = bands_[0].second;
    if (prog_ && bands_.size() > 1 && !s_.previewMode)
      prog_->SetTotal(static_cast<double>(length_) * static_cast<double>(bands_.size()));
    return S_OK;
  }

  // The next band of columns starts on a page of its own, from the first row.
  HRESULT StartNextBand() {
    HRESULT hr = BreakPage();
    if (FAILED(hr)) return hr;
    ++band_;
    row_.firstColumn = bands_[band_].first;
    row_.endColumn = bands_[band_].second;
    cursor_ = text_;
    remaining_ = length_;
    return S_OK;
  }

  // Code units of the text done, over all bands.
  double Consumed() const {
    const double done = static_cast<double>(remaining_ < 0 ? length_ : length_ - remaining_);
    return static_cast<double>(band_) * static_cast<double>(length_) + done;
  }

  // Closes the current page and begins the next one; `behind` code units of the text read so far
  // are still to be drawn.
  HRESULT BreakPage(double behind = 0) {
    if (prog_) prog_->SetPosition(std::max(Consumed() - behind, 0.0));
    if (Grid()) {
      if (HRESULT hr = DrawPageGrid(row_); FAILED(hr)) return hr;
    }
    vl::ComPtr<IPageContent> content;
    HRESULT hr = writer_->Finish(content.put());
    if (SUCCEEDED(hr)) hr = doc_->AddContent(content.get());
    if (SUCCEEDED(hr)) hr = doc_->AppendPage(pageBox_);
    if (FAILED(hr)) return hr;
    row_.x = s_.leftMargin;
    row_.y = height_ - s_.topMargin;
    row_.rowHeights.clear();
    row_.previousDidNotFit = false;
    return SetTextState();
  }

  HRESULT DrawCells(std::vector<std::u16string>& cells, bool bold) {
    if (bold) writer_->SetFont(bold_.get());
    const HRESULT hr = DrawRow(row_, cells);
    if (bold) writer_->SetFont(regular_.get());
    return hr;
  }

  // The repeated first row, when it leaves room on a fresh page; a copy, as DrawRow clears cells.
  HRESULT DrawHeader() {
    if (!repeatHeader_) return S_FALSE;
    std::vector<std::u16string> cells = s_.firstRow;
    const HRESULT hr = DrawCells(cells, BoldFirst());
    if (hr == kRowDoesNotFit) {
      // Taller than a page: it is on paper once, at the start of the table.
      row_.previousDidNotFit = false;
      repeatHeader_ = false;
    }
    return hr;
  }

  // A row where the cursor is, or from the top of the next page when it does not fit there.
  HRESULT Place(std::vector<std::u16string>& cells, bool bold, bool header) {
    HRESULT hr = DrawCells(cells, bold);
    if (hr != kRowDoesNotFit) return hr;
    row_.previousDidNotFit = false;
    if (!row_.rowHeights.empty()) {
      // A row taller than a page is reported by what of it is drawn, page by page.
      double behind = 0;
      if (row_.measuredHeight > height_ - s_.topMargin - s_.bottomMargin - pad_)
        for (const auto& cell : cells) behind += static_cast<double>(cell.size());
      hr = BreakPage(behind);
      if (FAILED(hr)) return hr;
      if (!header) DrawHeader();
    }
    return DrawOnFreshPages(cells, bold);
  }

  // A row on a fresh page: drawn whole when it fits, otherwise split over as many pages as it
  // takes, each page checked for cancellation and reported to the progress.
  HRESULT DrawOnFreshPages(std::vector<std::u16string>& cells, bool bold) {
    const std::vector<std::u16string> whole = std::move(cells);
    std::vector<std::u16string_view> pending(whole.begin(), whole.end());
    for (;;) {
      HRESULT hr = SplitRow(row_, pending, cells);
      if (FAILED(hr)) return hr;
      bool placed = hr != kRowDoesNotFit;
      if (!placed && row_.rowHeights.empty()) {
        // Not one line fits below the margins: drawn as it is rather than never.
        for (size_t i = 0; i < cells.size(); ++i) cells[i].assign(pending[i]);
        placed = true;
        pending.clear();
      }
      if (placed) {
        row_.previousDidNotFit = true;  // it fits; the measure must not send it back
        hr = DrawCells(cells, bold);
        if (FAILED(hr) || pending.empty()) return hr;
      }
      double behind = 0;
      for (const auto& p : pending) behind += static_cast<double>(p.size());
      hr = BreakPage(behind);
      if (FAILED(hr)) return hr;
      if (IsCancelled(prog_.get())) return HRESULT_CANCELLED;
      // A page that offers no line below the header takes the row's continuation alone.
      if (placed) DrawHeader();
    }
  }

  // Rules and adds the last page: ruled when the rows ran out (or in a preview), not after a
  // failed first row.
  HRESULT FinishLastPage(bool endedAtData) {
    if ((endedAtData || s_.previewMode) && Grid()) {
      if (HRESULT hr = DrawPageGrid(row_); FAILED(hr)) return hr;
    }
    vl::ComPtr<IPageContent> content;
    HRESULT hr = writer_->Finish(content.put());
    if (SUCCEEDED(hr)) hr = doc_->AddContent(content.get());
    return hr;
  }

  size_t ColumnCount() const { return s_.columnCount > 0 ? static_cast<size_t>(s_.columnCount) : 0; }
  bool Grid() const { return !(s_.flags & kFlagNoGrid); }
  bool BoldFirst() const { return (s_.flags & kFlagBoldFirstRow) != 0; }

  TableSettings& s_;
  const WCHAR* text_;
  int32_t length_;
  TableDocument* doc_;
  vl::ComPtr<IProgress> prog_;
  vl::ComPtr<ITextOptions> options_;
  vl::ComPtr<IContentWriter> writer_;
  vl::ComPtr<IPdfFont> regular_;
  vl::ComPtr<IPdfFont> bold_;
  double width_ = 0;
  double height_ = 0;
  ContentBox pageBox_{};
  double pad_ = 0;
  LayoutContext ctx_;
  RowContext row_;
  const WCHAR* cursor_ = nullptr;
  int32_t remaining_ = 0;
  std::u16string field_;
  std::vector<std::pair<size_t, size_t>> bands_;
  size_t band_ = 0;
  bool repeatHeader_ = (s_.flags & kFlagRepeatFirstRow) != 0;
};

}  // namespace

HRESULT RenderTable(TableSettings& s, const WCHAR* text, int32_t length, TableDocument* doc, IProgress* progress,
                    bool appendPages) {
  if (!doc) return E_INVALIDARG;
  if (!text || length < 0) length = 0;
  try {
    TableRender render(s, text, length, doc, progress);
    return render.Run(appendPages);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace gridpress
