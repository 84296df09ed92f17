// Column measuring, row drawing and page grid of the table renderer.
#include "gridpress/table_layout.h"

#include "editor/sdk/content.h"
#include "gridpress/table_settings.h"
#include "gridpress/tokenizer.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace gridpress {
namespace {

constexpr char16_t kSampleText[] = u"0";

// d = (a - b) * S: smaller below L, larger above U (the left inset), equal in between.
bool FuzzySmaller(double a, double b) { return (a - b) * kFuzzyScale < kFuzzyLower; }
bool FuzzyLarger(double a, double b) { return (a - b) * kFuzzyScale > kLeftInset; }
bool FuzzyEqual(double a, double b) { return !FuzzySmaller(a, b) && !FuzzyLarger(a, b); }

bool ProgressStopped(const TableSettings& s) { return s.renderProgress && s.renderProgress->Stopped(); }

HRESULT Measure(const LayoutContext& ctx, const std::u16string& text, double boxWidth, ContentBox* bounds) {
  const ContentBox box{0, 0, boxWidth, 0};
  *bounds = ContentBox{0, 0, 0, 0};
  return ctx.writer->ShowText(text.c_str(), &box, &box, TRUE, -1, ctx.textOptions, 0, 0, bounds);
}

struct Column {
  std::vector<std::u16string> texts;
  std::vector<double> widths;
  double natural = 0;
  double working = 0;
  double candidate = 0;
  double base = 0;
  double wrapped = 0;
  double floor = 0;  // its widest word: it never gets narrower
  double least = 0;  // the narrowest candidate it is shrunk to
};

// False when the render progress stopped the measuring; the height is then left as it was.
bool MeasureWrapped(const LayoutContext& ctx, Column& col) {
  if (col.candidate <= kLeftInset) {
    col.wrapped = col.base;
    return true;
  }
  const bool bold = (ctx.settings->flags & kFlagBoldFirstRow) != 0;
  double sum = 0;
  for (size_t i = 0; i < col.texts.size(); ++i) {
    if (ProgressStopped(*ctx.settings)) return false;
    if (bold && i == 0) ctx.writer->SetFont(ctx.boldFont);
    ContentBox b;
    const HRESULT hr = Measure(ctx, col.texts[i], col.candidate - kRightInset, &b);
    if (bold && i == 0) ctx.writer->SetFont(ctx.regularFont);
    double h = SUCCEEDED(hr) ? std::fabs(b.top - b.bottom) : 0;
    if (h == 0) h = col.base / static_cast<double>(col.texts.size());
    sum += h;
  }
  col.wrapped = sum;
  return true;
}

size_t ChooseColumnToShrink(const std::vector<Column>& cols) {
  size_t choice = 0;
  double xc = cols[0].wrapped - cols[0].base;
  for (size_t j = 1; j < cols.size(); ++j) {
    if (!(FuzzyLarger(cols[j].working, cols[j].least) && FuzzyLarger(cols[j].candidate, cols[j].least))) continue;
    const double xj = cols[j].wrapped - cols[j].base;
    if (!FuzzyLarger(cols[choice].candidate, cols[choice].least)) {
      choice = j;
      xc = xj;
    } else if (FuzzyEqual(xc, 0)) {
      if (xj != 0) {
        choice = j;
        xc = xj;
      }
    } else if (FuzzyLarger(xc, xj)) {
      choice = j;
      xc = xj;
    } else if (FuzzyEqual(xc, xj) && cols[j].candidate > cols[choice].candidate) {
      choice = j;
    }
  }
  return choice;
}

double SumWorking(const std::vector<Column>& cols) {
  double total = 0;
  for (const auto& c : cols) total += c.working;
  return total;
}

}  // namespace

double EffectivePadding(const TableSettings& s) { return (s.flags & kFlagNoGrid) ? 0.0 : s.cellPadding; }

namespace {

bool IsWordBreak(char16_t c) { return c == u' ' || c == u'\t' || c == kCR || c == kLF; }

// Widths of words in one font, from the advance of each character: measuring a word needs no
// layout of its own. Characters that are shaped or combined with their neighbours (beyond the
// alphabetic scripts, surrogates) are measured as the whole word instead.
class WordWidths {
 public:
  WordWidths(const LayoutContext& ctx, IPdfFont* font) : ctx_(ctx), font_(font) {}

  // The widest word of the text that is at most `cap` wide: a wider one breaks in any column.
  double Widest(std::u16string_view text, double cap) {
    double widest = 0;
    for (size_t i = 0; i < text.size();) {
      while (i < text.size() && IsWordBreak(text[i])) ++i;
      size_t end = i;
      bool plain = true;
      double sum = 0;
      for (; end < text.size() && !IsWordBreak(text[end]); ++end) {
        if (text[end] >= 0x0590) plain = false;
        if (plain) sum += Advance(text[end]);
      }
      if (end > i) {
        const double w = plain ? sum : Whole(text.substr(i, end - i));
        if (w <= cap) widest = std::max(widest, w);
      }
      i = end;
    }
    return widest;
  }

 private:
  double Advance(char16_t c) {
    double& w = advances_[c];
    if (w < 0) w = Whole(std::u16string_view(&c, 1));
    return w;
  }
  double Whole(std::u16string_view word) {
    ctx_.writer->SetFont(font_);
    ContentBox b;
    const std::u16string text(word);
    return SUCCEEDED(Measure(ctx_, text, kMeasureWidth, &b)) ? std::fabs(b.left - b.right) : 0;
  }

  const LayoutContext& ctx_;
  IPdfFont* font_;
  std::vector<double> advances_ = std::vector<double>(0x0590, -1.0);
};

// The width each column needs so that none of its words breaks: its widest word over the whole
// text (the first row in its own font) that fits into `room`, plus the right inset and `gap`, so
// that the words of neighbouring columns still read (and extract) as words of their own. Empty
// when the render progress stopped the reading.
std::vector<double> WordFloors(const LayoutContext& ctx, const WCHAR* text, int32_t length, size_t columns,
                               double room, double gap) {
  TableSettings& s = *ctx.settings;
  const bool bold = (s.flags & kFlagBoldFirstRow) != 0;
  WordWidths regular(ctx, ctx.regularFont);
  WordWidths heading(ctx, bold ? ctx.boldFont : ctx.regularFont);
  std::vector<double> widest(columns, 0.0);
  const WCHAR* cursor = text;
  int32_t remaining = length;
  std::u16string field;
  size_t k = 0;
  bool firstRow = true;
  for (size_t fields = 0;; ++fields) {
    if (fields % 1024 == 0 && ProgressStopped(s)) return {};
    const HRESULT status = ReadField(s, cursor, remaining, field);
    if (status == kNoData) break;
    if (k < columns)
      widest[k] = std::max(widest[k], (firstRow ? heading : regular).Widest(field, room - kRightInset - gap));
    ++k;
    if (status == kRowEnd) {
      k = 0;
      firstRow = false;
    }
  }
  ctx.writer->SetFont(ctx.regularFont);
  for (double& w : widest) w = std::min(std::max(w + kRightInset + gap, kMinColumnWidth), room);
  return widest;
}

// A first column whose cells below the first row are all filled and all different identifies the
// rows: a band of further columns repeats it.
bool IsKeyColumn(const Column& col) {
  if (col.texts.size() < 3) return false;
  std::vector<std::u16string> keys(col.texts.begin() + 1, col.texts.end());
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) == keys.end() && !keys.front().empty();
}

}  // namespace

HRESULT MeasureColumns(const LayoutContext& ctx, const WCHAR* text, int32_t length) {
  TableSettings& s = *ctx.settings;
  if (!text || length <= 0) return S_FALSE;
  s.ClearColumnWidths();
  s.firstColumnIsKey = false;
  if (s.previewMode && ProgressStopped(s)) return S_FALSE;
  try {
    // The writer measures only in a font; the render sets its text state after the measuring.
    HRESULT hr = ctx.writer->SetFontSize(s.textStyle.fontSize);
    if (SUCCEEDED(hr)) hr = ctx.writer->SetFont(ctx.regularFont);
    if (FAILED(hr)) return hr;
    ContentBox b;
    hr = Measure(ctx, kSampleText, kMeasureWidth, &b);
    if (FAILED(hr)) return hr;
    const double step = std::fabs(b.left - b.right);

    const bool bold = (s.flags & kFlagBoldFirstRow) != 0;
    if (bold) ctx.writer->SetFont(ctx.boldFont);
    const size_t n = s.columnCount > 0 ? static_cast<size_t>(s.columnCount) : 0;
    std::vector<Column> cols;
    const WCHAR* cursor = text;
    int32_t remaining = length;
    std::u16string field;
    bool firstRow = true;
    size_t k = 0;
    int rows = 0;
    double h = 0;
    double base = 0;
    for (;;) {
      if (ProgressStopped(s)) return S_FALSE;
      const HRESULT status = ReadField(s, cursor, remaining, field);
      if (status == kNoData) break;
      if (FAILED(Measure(ctx, field, kMeasureWidth, &b))) break;
      // A cell's text box is the right inset narrower than its column.
      const double width = std::max(std::fabs(b.left - b.right) + kRightInset, kMinColumnWidth);
      h = std::max(h, std::fabs(b.top - b.bottom));
      if (firstRow) {
        Column c;
        c.texts.push_back(field);
        c.widths.push_back(width);
        cols.push_back(std::move(c));
      } else if (k < cols.size()) {
        cols[k].texts.push_back(field);
        cols[k].widths.push_back(width);
      }
      ++k;
      if (status == kRowEnd) {
        if (firstRow) {
          while (cols.size() < n) {
            Column c;
            c.texts.emplace_back();
            c.widths.push_back(kMinColumnWidth);
            cols.push_back(std::move(c));
          }
          ctx.writer->SetFont(ctx.regularFont);
          firstRow = false;  // its height h is carried into the second row
        } else {
          base += h;
          h = 0;
        }
        k = 0;
        if (++rows == kScanRows) break;
      }
    }
    ctx.writer->SetFont(ctx.regularFont);
    if (cols.empty()) return S_FALSE;

    for (auto& c : cols) {
      if (ProgressStopped(s)) return S_FALSE;
      std::sort(c.widths.begin(), c.widths.end());
      c.natural = c.working = c.candidate = c.widths.back();
      c.base = base + h;
    }

    const double count = static_cast<double>(cols.size());
    const double pad = EffectivePadding(s);
    const double t = ctx.pageWidth - s.leftMargin - s.rightMargin - count * pad;
    const double page = ctx.pageWidth - s.leftMargin - s.rightMargin - pad;
    if ((t - 3.0 * static_cast<double>(n)) * kFuzzyScale < kFuzzyLower) s.availableWidth = 3.0 * static_cast<double>(n);
    // Half the sample character apart at least: about a space.
    std::vector<double> floors = WordFloors(ctx, text, length, cols.size(), std::max(page, kMinColumnWidth), step / 2);
    if (floors.empty()) return S_FALSE;
    double floorSum = 0;
    for (size_t i = 0; i < cols.size(); ++i) {
      cols[i].floor = floors[i];
      cols[i].natural = cols[i].working = cols[i].candidate = std::max(cols[i].natural, floors[i]);
      floorSum += floors[i];
    }
    auto store = [&](auto widthOf) -> HRESULT {
      for (const auto& c : cols)
        if (FAILED(s.AddColumnWidth(widthOf(c)))) return E_OUTOFMEMORY;
      return S_OK;
    };
    if (floorSum > t) {
      // Not even the words fit across: each column as narrow as its widest word, the columns
      // continued in bands on further pages.
      s.firstColumnIsKey = IsKeyColumn(cols[0]) && cols[0].floor <= page / 4;
      return store([](const Column& c) { return c.floor; });
    }

    double total = SumWorking(cols);
    if (!(t >= total || t < count)) {
      // No column gets more than the whole room: a column of long text starts shrinking there
      // rather than one sample width at a time from its unwrapped length.
      for (auto& c : cols) c.working = c.candidate = std::max(std::min(c.working, t), c.floor);
      total = SumWorking(cols);
    }
    if (!(t >= total || t < count)) {
      for (auto& c : cols) {
        c.candidate = std::max(c.candidate - step, c.floor);
        if (!MeasureWrapped(ctx, c)) return S_FALSE;
      }
      const double minW = std::max(kMinColumnWidth, std::min(s.textStyle.fontSize, t / count));
      for (auto& c : cols) c.least = std::max(minW, c.floor);
      while (total > t) {
        Column& c = cols[ChooseColumnToShrink(cols)];
        c.working = std::max(c.candidate, c.floor);
        c.candidate -= step;
        if (FuzzySmaller(c.candidate, c.least))
          c.candidate = c.floor > minW ? c.floor : minW - minW / kFloorDivisor;
        if (!MeasureWrapped(ctx, c)) return S_FALSE;
        if (ProgressStopped(s)) return S_FALSE;
        const double narrower = SumWorking(cols);
        // Once no column can be narrowed any further the final sharing below makes the fit.
        if (!(narrower < total)) break;
        total = narrower;
      }
      total = SumWorking(cols);
    }
    if (total > t) {
      // What is left over is taken from the columns above their words' widths, in proportion.
      const double spare = total - floorSum;
      const double keep = spare > 0 ? (t - floorSum) / spare : 0;
      return store([&](const Column& c) { return c.floor + (c.working - c.floor) * keep; });
    }
    return store([&](const Column& c) { return total > 0 ? c.working * t / total : t / count; });
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

namespace {

size_t ColumnCount(const TableSettings& s) { return s.columnCount > 0 ? static_cast<size_t>(s.columnCount) : 0; }

// The columns the row draws on this page, left to right, among the row's first `cellCount` cells:
// the band's columns, after the key column when the band repeats it.
std::vector<size_t> DrawnColumns(const RowContext& row, size_t cellCount) {
  const size_t n = std::min(ColumnCount(*row.layout->settings), cellCount);
  const size_t end = std::min(n, row.endColumn);
  std::vector<size_t> columns;
  if (row.repeatKey && row.firstColumn > 0 && n > 0) columns.push_back(0);
  for (size_t i = std::min(row.firstColumn, end); i < end; ++i) columns.push_back(i);
  return columns;
}

// The text boxes of the drawn cells, in the order of DrawnColumns.
std::vector<ContentBox> CellBoxes(const RowContext& row, const std::vector<size_t>& columns) {
  const TableSettings& s = *row.layout->settings;
  const double pad = EffectivePadding(s);
  std::vector<ContentBox> boxes;
  boxes.reserve(columns.size());
  double left = row.x + kLeftInset;
  for (size_t i : columns) {
    const double wi = s.GetColumnWidth(i);
    boxes.push_back(ContentBox{left, s.bottomMargin, left + wi - kRightInset, row.y - kPadShare * pad});
    left += wi + pad;
  }
  return boxes;
}

}  // namespace

HRESULT DrawRow(RowContext& row, std::vector<std::u16string>& cells) {
  const LayoutContext& ctx = *row.layout;
  const TableSettings& s = *ctx.settings;
  IContentWriter* w = ctx.writer;
  w->SetLineWidth(s.textStyle.outlineWidth);
  HRESULT hr = w->SetFillColor(s.textStyle.fillColor);
  if (SUCCEEDED(hr)) hr = w->SetStrokeColor(s.textStyle.strokeColor);
  if (FAILED(hr)) return hr;

  const double pad = EffectivePadding(s);
  const std::vector<size_t> columns = DrawnColumns(row, cells.size());
  std::vector<ContentBox> boxes = CellBoxes(row, columns);
  double g = 0;
  for (size_t k = 0; k < boxes.size(); ++k) {
    ContentBox b{0, 0, 0, 0};
    hr = w->ShowText(cells[columns[k]].c_str(), &boxes[k], &boxes[k], TRUE, -1, ctx.textOptions, 0, 0, &b);
    if (FAILED(hr)) return hr;
    g = std::max(g, b.top - b.bottom);
  }
  if (g == 0) g = kEmptyRowHeight;
  row.measuredHeight = g;

  if (!(s.bottomMargin <= row.y - (pad + g)) && !row.previousDidNotFit) {
    row.previousDidNotFit = true;
    return kRowDoesNotFit;
  }
  row.previousDidNotFit = false;
  row.x = s.leftMargin + kPadShare * pad;
  row.rowHeight = g;
  for (size_t k = 0; k < boxes.size(); ++k) {
    ContentBox b{0, 0, 0, 0};
    hr = w->ShowText(cells[columns[k]].c_str(), &boxes[k], &boxes[k], FALSE, -1, ctx.textOptions, 0, 0, &b);
    if (FAILED(hr)) return hr;
  }
  row.rowHeights.push_back(g);
  row.y -= pad + g;
  cells.clear();
  return kRowDrawn;
}

namespace {

// The longest prefix of `text` whose layout in `box` is at most `room` high, to within `slack`
// code units (a cut moves back to a break anyway). A prefix is never taller than a longer one;
// each probe is aimed by the lines the last one took, starting from what the page is expected to
// hold, so that a huge cell costs a few page-sized layouts per page rather than its whole rest.
HRESULT FittingPrefix(const LayoutContext& ctx, const ContentBox& box, std::u16string_view text, double room,
                      double lineHeight, size_t guess, size_t slack, size_t* fit) {
  const double lines = std::max(std::floor(room / lineHeight + 1e-9), 1.0);
  // Cuts fall between whole characters.
  auto whole = [&](size_t at) {
    return at > 0 && at < text.size() && text[at] >= 0xDC00 && text[at] < 0xE000 ? at - 1 : at;
  };
  size_t lo = 0;
  size_t hi = text.size() + 1;  // the shortest prefix known not to fit
  size_t probe = std::min(std::max<size_t>(guess, 64), text.size());
  // Until the cut is known to within the slack; a text that fits whole is known exactly.
  while (hi - lo > (hi > text.size() ? 1 : std::max<size_t>(slack, 1))) {
    probe = whole(std::clamp(probe, lo + 1, std::min(hi - 1, text.size())));
    if (probe <= lo) break;
    ContentBox b{0, 0, 0, 0};
    if (HRESULT hr =
            ctx.writer->ShowText(text.data(), &box, &box, TRUE, static_cast<LONG>(probe), ctx.textOptions, 0, 0, &b);
        FAILED(hr))
      return hr;
    const double h = b.top - b.bottom;
    (h <= room ? lo : hi) = probe;
    // Where the lines this prefix took say the page ends (half a line on when it fitted, to
    // find the end from both sides); doubling while no end is known, halving where the lines
    // tell nothing new.
    const double taken = std::max(h / lineHeight, 1.0);
    const size_t aimed =
        static_cast<size_t>(static_cast<double>(probe) * (h <= room ? lines + 0.5 : lines) / taken);
    const size_t ahead = 2 * std::max<size_t>(lo, 32);
    if (aimed > lo && aimed < hi && aimed <= ahead)
      probe = aimed;
    else if (hi > text.size())
      probe = std::min(text.size(), ahead);
    else
      probe = lo + (hi - lo) / 2;
  }
  *fit = lo;
  return S_OK;
}

}  // namespace

HRESULT SplitRow(const RowContext& row, std::vector<std::u16string_view>& pending, std::vector<std::u16string>& cells) {
  const LayoutContext& ctx = *row.layout;
  const TableSettings& s = *ctx.settings;
  cells.assign(pending.size(), std::u16string());
  const double room = row.y - EffectivePadding(s) - s.bottomMargin;
  const std::vector<size_t> columns = DrawnColumns(row, pending.size());
  const std::vector<ContentBox> boxes = CellBoxes(row, columns);
  std::vector<std::u16string_view> rest(pending.size());
  // What a page of this size holds at most, from the sample width and one line's height.
  ContentBox line{0, 0, 0, 0};
  const ContentBox sampleBox{0, 0, kMeasureWidth, 0};
  if (HRESULT hr = ctx.writer->ShowText(u"0", &sampleBox, &sampleBox, TRUE, -1, ctx.textOptions, 0, 0, &line);
      FAILED(hr))
    return hr;
  const double lineHeight = std::max(line.top - line.bottom, 1.0);
  const double sample = std::max(line.right - line.left, 1.0);
  bool split = false;
  bool any = false;
  for (size_t k = 0; k < boxes.size(); ++k) {
    const std::u16string_view text = pending[columns[k]];
    const double lines = std::floor(std::max(room, 0.0) / lineHeight);
    const double perLine = std::max((boxes[k].right - boxes[k].left) / sample, 1.0);
    size_t cut = 0;
    const size_t slack = static_cast<size_t>(perLine / 8);
    if (HRESULT hr = FittingPrefix(ctx, boxes[k], text, room, lineHeight, static_cast<size_t>(lines * perLine), slack,
                                   &cut);
        FAILED(hr))
      return hr;
    if (cut < text.size()) {
      // A word that ends the part moves to the next page whole when a break comes before it.
      if (cut > 0 && !IsWordBreak(text[cut])) {
        size_t back = cut;
        while (back > 0 && !IsWordBreak(text[back - 1])) --back;
        if (back > 0) cut = back;
      }
      size_t next = cut;
      while (next < text.size() && (text[next] == u' ' || text[next] == u'\t')) ++next;
      if (next < text.size() && text[next] == kCR) ++next;
      if (next < text.size() && text[next] == kLF) ++next;
      rest[columns[k]] = text.substr(next);
      split = true;
    }
    cells[columns[k]].assign(text.substr(0, cut));
    any = any || cut > 0;
  }
  if (!split) {
    pending.clear();
    return S_FALSE;
  }
  if (!any) {
    for (size_t k : columns) cells[k].clear();
    return kRowDoesNotFit;
  }
  pending = std::move(rest);
  return S_OK;
}

std::vector<std::pair<size_t, size_t>> ColumnBands(const TableSettings& s, double pageWidth) {
  const size_t n = ColumnCount(s);
  const double pad = EffectivePadding(s);
  // Widths that fill the room exactly may exceed it by rounding.
  const double room = pageWidth - s.leftMargin - s.rightMargin + 1e-6 * (1.0 + static_cast<double>(n));
  // Every band after the first starts with the key column again.
  const double key = s.firstColumnIsKey && n > 1 ? s.GetColumnWidth(0) + pad : 0;
  std::vector<std::pair<size_t, size_t>> bands;
  size_t start = 0;
  double used = 0;
  for (size_t i = 0; i < n; ++i) {
    const double w = s.GetColumnWidth(i) + pad;
    if (i > start && used + w > room) {
      bands.emplace_back(start, i);
      start = i;
      used = key;
    }
    used += w;
  }
  bands.emplace_back(start, std::max(n, start));
  return bands;
}

HRESULT DrawPageGrid(const RowContext& row) {
  const LayoutContext& ctx = *row.layout;
  const TableSettings& s = *ctx.settings;
  IContentWriter* w = ctx.writer;
  HRESULT hr = w->SaveState();
  if (FAILED(hr)) return hr;
  w->SetStrokeColor(s.gridColor);
  w->SetLineWidth(s.cellPadding);
  if (row.rowHeights.empty()) {
    w->RestoreState();
    return S_FALSE;
  }
  const double pad = s.cellPadding;
  const double ext = kPadShare * pad;
  const double xl = s.leftMargin;
  const size_t n = ColumnCount(s);
  const std::vector<size_t> columns = DrawnColumns(row, n);
  const bool band = row.firstColumn > 0 || row.endColumn < n;
  double tableRight = xl;
  for (size_t i : columns) tableRight += s.GetColumnWidth(i) + pad;
  // A band of a wider table ends at its last column rather than at the margin.
  const double xr = band ? tableRight + ext : ctx.pageWidth - s.rightMargin + ext;
  auto line = [&](double x0, double y0, double x1, double y1) {
    HRESULT r = w->MoveTo(x0, y0);
    if (SUCCEEDED(r)) r = w->LineTo(x1, y1);
    if (SUCCEEDED(r)) r = w->FinishPath(0);
    if (SUCCEEDED(r)) r = w->Stroke();
    return r;
  };

  double y = row.y;
  double total = 0;
  hr = line(xl, y, xr, y);
  for (auto it = row.rowHeights.rbegin(); SUCCEEDED(hr) && it != row.rowHeights.rend(); ++it) {
    y += *it + pad;
    total += *it + pad;
    hr = line(xl, y, xr, y);
  }
  if (SUCCEEDED(hr)) hr = line(xl, y + ext, xl, y - total - ext);
  double x = xl;
  for (size_t k = 0; k < columns.size() && SUCCEEDED(hr); ++k) {
    x += s.GetColumnWidth(columns[k]) + pad;
    if (k + 1 < columns.size()) hr = line(x, y, x, y - total);
  }
  if (SUCCEEDED(hr)) hr = line(x, y + ext, x, y - total - ext);
  const HRESULT restored = w->RestoreState();
  return FAILED(hr) ? hr : (FAILED(restored) ? restored : S_OK);
}

}  // namespace gridpress
