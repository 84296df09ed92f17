// TableSettings: engine state, column counting and the column-width accessors.
#include "gridpress/table_settings.h"

#include "gridpress/tokenizer.h"

#include <algorithm>
#include <new>
#include <utility>

namespace gridpress {

HRESULT TableSettings::CountColumns(const WCHAR* text, int32_t length, int32_t* count) {
  // The detected delimiter stays in the settings, so a later count skips detection once it is
  // nonzero.
  if (delimiter == 0) delimiter = DetectDelimiter(text, length, quote);
  const WCHAR* cursor = text;
  int32_t remaining = text ? length : 0;
  std::u16string field;
  int32_t fields = 0;
  int32_t widest = 0;
  int rows = 0;
  HRESULT status;
  while ((status = ReadField(*this, cursor, remaining, field)) != kNoData) {
    ++fields;
    if (status == kRowEnd) {
      // Only a closed row counts towards the maximum: rows of 3, 5 and 4 fields give 5.
      widest = std::max(widest, fields);
      fields = 0;
      if (++rows == kScanRows) break;
    }
  }
  if (count) *count = widest;
  // This is kRowEnd when the scan stopped at kScanRows rows, and kNoData when the text ran out
  // first.
  return status;
}

HRESULT TableSettings::ResizeColumnWidths(size_t n) {
  std::lock_guard lock(widthsMutex_);
  try {
    // Growing keeps the existing widths and adds zeros; shrinking drops the last ones.
    widths_.resize(n, 0.0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT TableSettings::SetColumnWidth(size_t index, double width) {
  std::lock_guard lock(widthsMutex_);
  if (index >= widths_.size()) return E_INVALIDARG;
  widths_[index] = width;
  return S_OK;
}

// MeasureColumns clears the list and then appends from left to right, so the order of calls
// decides each width's column index.
HRESULT TableSettings::AddColumnWidth(double width) {
  std::lock_guard lock(widthsMutex_);
  try {
    widths_.push_back(width);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

double TableSettings::GetColumnWidth(size_t index) const {
  std::lock_guard lock(widthsMutex_);
  // An index without a stored width reads as 0, so row and grid drawing need no bounds check.
  return index < widths_.size() ? widths_[index] : 0.0;
}

size_t TableSettings::ColumnWidthCount() const {
  std::lock_guard lock(widthsMutex_);
  return widths_.size();
}

void TableSettings::ClearColumnWidths() {
  std::lock_guard lock(widthsMutex_);
  widths_.clear();
}

void OrientPaper(bool landscape, double* width, double* height) {
  // Equal sides stay as they are; 595 by 842 becomes 842 by 595 in landscape.
  if (landscape ? *width < *height : *height < *width) std::swap(*width, *height);
}

}  // namespace gridpress
