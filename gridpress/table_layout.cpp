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
    const HRESULT hr = Measure(ctx, col.texts[i], col.candidate, &b);
    if (bold && i == 0) ctx.writer->SetFont(ctx.regularFont);
    double h = SUCCEEDED(hr) ? std::fabs(b.top - b.bottom) : 0;
    if (h == 0) h = col.base / static_cast<double>(col.texts.size());
    sum += h;
  }
  col.wrapped = sum;
  return true;
}

size_t ChooseColumnToShrink(const std::vector<Column>& cols, double minW) {
  size_t choice = 0;
  double xc = cols[0].wrapped - cols[0].base;
  for (size_t j = 1; j < cols.size(); ++j) {
    if (!(FuzzyLarger(cols[j].working, minW) && FuzzyLarger(cols[j].candidate, minW))) continue;
    const double xj = cols[j].wrapped - cols[j].base;
    if (!FuzzyLarger(cols[choice].candidate, minW)) {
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

HRESULT MeasureColumns(const LayoutContext& ctx, const WCHAR* text, int32_t length) {
  TableSettings& s = *ctx.settings;
  if (!text || length <= 0) return S_FALSE;
  s.ClearColumnWidths();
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
      const double width = std::max(std::fabs(b.left - b.right), kMinColumnWidth);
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
    const double d = (t - 3.0 * static_cast<double>(n)) * kFuzzyScale;
    auto store = [&](auto widthOf) -> HRESULT {
      for (const auto& c : cols)
        if (FAILED(s.AddColumnWidth(widthOf(c)))) return E_OUTOFMEMORY;
      return S_OK;
    };
    if (d < kFuzzyLower) {
      s.availableWidth = 3.0 * static_cast<double>(n);
      return store([](const Column&) { return kMinColumnWidth; });
    }
    if (d <= kLeftInset) return store([](const Column&) { return kMinColumnWidth; });

    double total = SumWorking(cols);
    if (!(t >= total || t < count)) {
      // No column gets more than the whole room: a column of long text starts shrinking there
      // rather than one sample width at a time from its unwrapped length.
      for (auto& c : cols) c.working = c.candidate = std::min(c.working, t);
      total = SumWorking(cols);
    }
    if (!(t >= total || t < count)) {
      for (auto& c : cols) {
        c.candidate -= step;
        if (!MeasureWrapped(ctx, c)) return S_FALSE;
      }
      const double minW = std::max(kMinColumnWidth, std::min(s.textStyle.fontSize, t / count));
      while (total > t) {
        Column& c = cols[ChooseColumnToShrink(cols, minW)];
        c.working = c.candidate;
        c.candidate -= step;
        if (FuzzySmaller(c.candidate, minW)) c.candidate = minW - minW / kFloorDivisor;
        if (!MeasureWrapped(ctx, c)) return S_FALSE;
        if (ProgressStopped(s)) return S_FALSE;
        const double narrower = SumWorking(cols);
        // Once no column can be narrowed any further the final scaling below makes the fit.
        if (!(narrower < total)) break;
        total = narrower;
      }
      total = SumWorking(cols);
    }
    return store([&](const Column& c) { return total > 0 ? c.working * t / total : t / count; });
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

namespace {

size_t ColumnCount(const TableSettings& s) { return s.columnCount > 0 ? static_cast<size_t>(s.columnCount) : 0; }

// The cells of the row's columns that the row has: [first, end).
std::pair<size_t, size_t> DrawnColumns(const RowContext& row, size_t cellCount) {
  const size_t end = std::min({ColumnCount(*row.layout->settings), cellCount, row.endColumn});
  return {std::min(row.firstColumn, end), end};
}

// The boxes of the drawn cells, in the order of their columns.
std::vector<ContentBox> CellBoxes(const RowContext& row, size_t cellCount) {
  const TableSettings& s = *row.layout->settings;
  const double pad = EffectivePadding(s);
  const auto [first, end] = DrawnColumns(row, cellCount);
  std::vector<ContentBox> boxes;
  boxes.reserve(end - first);
  double left = row.x + kLeftInset;
  for (size_t i = first; i < end; ++i) {
    const double wi = s.GetColumnWidth(i);
    boxes.push_back(ContentBox{left, s.bottomMargin, left + wi - kRightInset, row.y - kPadShare * pad});
    left += wi + pad;
  }
  return boxes;
}

bool IsBreakable(char16_t c) { return c == u' ' || c == u'\t' || c == kCR || c == kLF; }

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
  const size_t first = DrawnColumns(row, cells.size()).first;
  std::vector<ContentBox> boxes = CellBoxes(row, cells.size());
  double g = 0;
  for (size_t k = 0; k < boxes.size(); ++k) {
    ContentBox b{0, 0, 0, 0};
    hr = w->ShowText(cells[first + k].c_str(), &boxes[k], &boxes[k], TRUE, -1, ctx.textOptions, 0, 0, &b);
    if (FAILED(hr)) return hr;
    g = std::max(g, b.top - b.bottom);
  }
  if (g == 0) g = kEmptyRowHeight;

  if (!(s.bottomMargin <= row.y - (pad + g)) && !row.previousDidNotFit) {
    row.previousDidNotFit = true;
    return kRowDoesNotFit;
  }
  row.previousDidNotFit = false;
  row.x = s.leftMargin + kPadShare * pad;
  row.rowHeight = g;
  for (size_t k = 0; k < boxes.size(); ++k) {
    ContentBox b{0, 0, 0, 0};
    hr = w->ShowText(cells[first + k].c_str(), &boxes[k], &boxes[k], FALSE, -1, ctx.textOptions, 0, 0, &b);
    if (FAILED(hr)) return hr;
  }
  row.rowHeights.push_back(g);
  row.y -= pad + g;
  cells.clear();
  return kRowDrawn;
}

HRESULT SplitRow(const RowContext& row, std::vector<std::u16string>& cells, std::vector<std::u16string>& rest) {
  const LayoutContext& ctx = *row.layout;
  const TableSettings& s = *ctx.settings;
  rest.assign(cells.size(), std::u16string());
  const double room = row.y - EffectivePadding(s) - s.bottomMargin;
  const size_t first = DrawnColumns(row, cells.size()).first;
  const std::vector<ContentBox> boxes = CellBoxes(row, cells.size());
  auto height = [&](const ContentBox& box, const std::u16string& text, size_t count, double* h) {
    const std::u16string part = text.substr(0, count);
    ContentBox b{0, 0, 0, 0};
    const HRESULT hr = ctx.writer->ShowText(part.c_str(), &box, &box, TRUE, -1, ctx.textOptions, 0, 0, &b);
    *h = b.top - b.bottom;
    return hr;
  };
  bool split = false;
  for (size_t k = 0; k < boxes.size(); ++k) {
    std::u16string& text = cells[first + k];
    double h = 0;
    if (HRESULT hr = height(boxes[k], text, text.size(), &h); FAILED(hr)) return hr;
    if (h <= room) continue;
    // The longest prefix that fits: the height of a prefix never exceeds that of a longer one.
    size_t lo = 0, hi = text.size();
    while (hi - lo > 1) {
      size_t mid = lo + (hi - lo) / 2;
      if (mid < text.size() && text[mid] >= 0xDC00 && text[mid] < 0xE000) --mid;  // whole characters
      if (mid <= lo) break;
      if (HRESULT hr = height(boxes[k], text, mid, &h); FAILED(hr)) return hr;
      (h <= room ? lo : hi) = mid;
    }
    size_t cut = lo;
    // A word that ends the part moves to the next page whole when a break comes before it.
    if (cut > 0 && cut < text.size() && !IsBreakable(text[cut])) {
      size_t back = cut;
      while (back > 0 && !IsBreakable(text[back - 1])) --back;
      if (back > 0) cut = back;
    }
    size_t next = cut;
    while (next < text.size() && (text[next] == u' ' || text[next] == u'\t')) ++next;
    if (next < text.size() && text[next] == kCR) ++next;
    if (next < text.size() && text[next] == kLF) ++next;
    rest[first + k] = text.substr(next);
    text.resize(cut);
    split = true;
  }
  if (!split) {
    rest.clear();
    return S_FALSE;
  }
  for (size_t k = 0; k < boxes.size(); ++k)
    if (!cells[first + k].empty()) return S_OK;
  return kRowDoesNotFit;
}

std::vector<std::pair<size_t, size_t>> ColumnBands(const TableSettings& s, double pageWidth) {
  const size_t n = ColumnCount(s);
  const double pad = EffectivePadding(s);
  // Widths that fill the room exactly may exceed it by rounding.
  const double room = pageWidth - s.leftMargin - s.rightMargin + 1e-6 * (1.0 + static_cast<double>(n));
  std::vector<std::pair<size_t, size_t>> bands;
  size_t start = 0;
  double used = 0;
  for (size_t i = 0; i < n; ++i) {
    const double w = s.GetColumnWidth(i) + pad;
    if (i > start && used + w > room) {
      bands.emplace_back(start, i);
      start = i;
      used = 0;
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
  const size_t first = std::min(row.firstColumn, n);
  const size_t end = std::min(row.endColumn, n);
  const bool band = first > 0 || end < n;
  double tableRight = xl;
  for (size_t i = first; i < end; ++i) tableRight += s.GetColumnWidth(i) + pad;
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
  for (size_t i = first; i < end && SUCCEEDED(hr); ++i) {
    x += s.GetColumnWidth(i) + pad;
    if (i + 1 < end) hr = line(x, y, x, y - total);
  }
  if (SUCCEEDED(hr)) hr = line(x, y + ext, x, y - total - ext);
  const HRESULT restored = w->RestoreState();
  return FAILED(hr) ? hr : (FAILED(restored) ? restored : S_OK);
}

}  // namespace gridpress
