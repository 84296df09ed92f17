// The table's geometry: column measuring and shrinking, one row at a time, and the grid lines of
// a page. All in points with the origin at the bottom left of the page.
#pragma once

#include "gridpress/table_codes.h"

#include <cstdint>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

struct IContentWriter;
struct IPdfFont;
struct ITextOptions;

namespace gridpress {

class TableSettings;

// What one render's measuring and drawing share; borrowed for the render's duration.
struct LayoutContext {
  TableSettings* settings = nullptr;
  IContentWriter* writer = nullptr;
  IPdfFont* regularFont = nullptr;
  IPdfFont* boldFont = nullptr;
  ITextOptions* textOptions = nullptr;
  double pageWidth = 0;
  double pageHeight = 0;
};

// The padding the layout uses: none when the grid is off.
double EffectivePadding(const TableSettings& settings);

// Fills the settings' column widths from the first 50 rows, none narrower than the widest word it
// holds anywhere in the text (up to what a page holds); when those widths do not fit across the
// page they are kept, and the table goes on in bands. S_FALSE for an empty text, no column, or a
// stopped render progress.
HRESULT MeasureColumns(const LayoutContext& ctx, const WCHAR* text, int32_t length);

struct RowContext {
  const LayoutContext* layout = nullptr;
  double x = 0;
  double y = 0;
  double rowHeight = 0;
  double measuredHeight = 0;  // of the last row DrawRow measured, drawn or not
  bool previousDidNotFit = false;
  std::vector<double> rowHeights;  // of the rows on the current page
  // The columns on this page: a table wider than the page is printed in bands of columns.
  size_t firstColumn = 0;
  size_t endColumn = SIZE_MAX;
  bool repeatKey = false;  // a band after the first starts with column 0
};

// kRowDrawn (the cells are then cleared), kRowDoesNotFit (nothing drawn), or a failure.
HRESULT DrawRow(RowContext& row, std::vector<std::u16string>& cells);

// Splits a row that is taller than the room left below the cursor: `cells` gets the text of each
// cell that fits (broken after a space where one is near) and `pending` moves on to what follows,
// for the next page. S_FALSE when the whole row fits (`pending` is then emptied); S_OK when
// something was split off; kRowDoesNotFit when not one line of any cell fits (`cells` empty).
HRESULT SplitRow(const RowContext& row, std::vector<std::u16string_view>& pending, std::vector<std::u16string>& cells);

// Column bands that each fit between the page's margins, as [first, end) pairs; with a key
// column, every band after the first leaves room for it.
std::vector<std::pair<size_t, size_t>> ColumnBands(const TableSettings& settings, double pageWidth);

// Rules the page whose rows are in `row`; S_FALSE when it holds none.
HRESULT DrawPageGrid(const RowContext& row);

}  // namespace gridpress
