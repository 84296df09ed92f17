// Splits decoded delimited text into fields and rows, and picks a delimiter when none is set.
#pragma once

#include "gridpress/table_codes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace gridpress {

class TableSettings;

// Reads one field at the cursor into `field` (cleared first); advances cursor and remaining.
// A remaining count of -1 marks the data as exhausted. Returns kFieldEnd, kRowEnd or kNoData.
HRESULT ReadField(const TableSettings& settings, const WCHAR*& cursor, int32_t& remaining,
                  std::u16string& field);

// Per-character statistics over the first lines of a text.
class DelimiterDetector {
 public:
  explicit DelimiterDetector(int32_t lineLimit = kScanRows) : lineLimit_(lineLimit) {}

  // False when memory ran out. Characters inside sections quoted with `quote` (0: none) are
  // not counted, and line breaks there do not end a line.
  bool Scan(const WCHAR* text, int32_t length, WCHAR quote = 0);
  // The best-scoring delimiter; ',' when nothing qualifies. `quote` is never chosen: a quote
  // character taken as the delimiter would switch quoting off and split quoted fields. Neither
  // are letters or digits of any script, nor the full stop; comma, semicolon, tab and pipe
  // win over other punctuation.
  WCHAR Evaluate(WCHAR quote) const;

  // Statistics over the first n entries (all of them when n < 1 or n > the limit); a negative
  // result marks that there was no value.
  float Mode(const std::vector<int32_t>& counts, int32_t n) const;
  float Median(const std::vector<int32_t>& counts, int32_t n) const;

 private:
  struct Stats {
    std::vector<int32_t> perLine;
    int32_t total = 0;
    int32_t betweenDigits = 0;  // occurrences with a digit on either side
  };
  void Count(WCHAR c, int32_t line, bool betweenDigits);

  int32_t lineLimit_;
  int32_t lastLine_ = 0;
  std::map<WCHAR, Stats> stats_;
};

// 0 for an empty text, otherwise the detected delimiter (never `quote`).
WCHAR DetectDelimiter(const WCHAR* text, int32_t length, WCHAR quote);

}  // namespace gridpress
