// The table's geometry: column measuring and shrinking, one row at a time, and the grid lines of
// a page. All in points with the origin at the bottom left of the page.
#pragma once

#include "gridpress/table_codes.h"

#include <cstdint>
#include <string>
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

// Fills the settings' column widths from the first 50 rows. S_FALSE for an empty text, no
// column, or a stopped render progress.
HRESULT MeasureColumns(const LayoutContext& ctx, const WCHAR* text, int32_t length);

struct RowContext {
  const LayoutContext* layout = nullptr;
  double x = 0;
  double y = 0;
  double rowHeight = 0;
  bool previousDidNotFit = false;
  std::vector<double> rowHeights;  // of the rows on the current page
};

// kRowDrawn (the cells are then cleared), kRowDoesNotFit (nothing drawn), or a failure.
HRESULT DrawRow(RowContext& row, std::vector<std::u16string>& cells);

// Rules the page whose rows are in `row`; S_FALSE when it holds none.
HRESULT DrawPageGrid(const RowContext& row);

}  // namespace gridpress
