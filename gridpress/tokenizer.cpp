// Quote-aware field reader and the statistical delimiter detection.
#include "gridpress/tokenizer.h"

#include "gridpress/table_settings.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace gridpress {
namespace {

constexpr float kQualifyThreshold = 1.0f;  // T
constexpr float kStartScore = 1.0e9f;      // S0
constexpr float kNoValue = -1.0f;          // negative marker of an empty mode or median
constexpr float kMedianFactor = 0.5f;
constexpr WCHAR kFallbackDelimiter = u',';

// With the comma as the quote character the comma cannot also split the fields.
WCHAR FallbackFor(WCHAR quote) { return quote == kFallbackDelimiter ? u';' : kFallbackDelimiter; }

}  // namespace

HRESULT ReadField(const TableSettings& settings, const WCHAR*& cursor, int32_t& remaining,
                  std::u16string& field) {
  field.clear();
  const WCHAR delimiter = settings.delimiter;
  const WCHAR quote = settings.quote;
  // A delimiter of 0 is only ever met on an empty text; a NUL in the data is then text.
  auto isTerminator = [&](WCHAR c) { return c == kCR || c == kLF || (delimiter != 0 && c == delimiter); };
  auto consume = [&] {
    ++cursor;
    --remaining;
  };
  auto terminate = [&](WCHAR c) {
    consume();
    if (c == kCR && remaining > 0 && *cursor == kLF) consume();
    const bool lineBreak = c == kCR || c == kLF;
    // A line break at the very end yields no further empty row; a trailing delimiter does.
    if (lineBreak && remaining == 0) remaining = -1;
    return lineBreak ? kRowEnd : kFieldEnd;
  };

  bool quoteAllowed = true;
  bool blankSoFar = true;
  for (;;) {
    if (remaining < 0) return kNoData;
    if (remaining == 0) {
      remaining = -1;
      return kRowEnd;
    }
    const WCHAR c = *cursor;
    if (isTerminator(c)) return terminate(c);
    if (c == quote && quoteAllowed) {
      if (blankSoFar) field.clear();
      consume();
      bool closed = false;
      for (;;) {
        if (remaining == 0) {
          remaining = -1;
          return kRowEnd;
        }
        const WCHAR q = *cursor;
        if (q == quote && !closed) {
          consume();
          if (remaining == 0) {
            remaining = -1;
            return kRowEnd;
          }
          if (*cursor == quote) {
            field.push_back(quote);
            consume();
            continue;
          }
          closed = true;
          continue;
        }
        if (closed && isTerminator(q)) return terminate(q);
        if (!closed) field.push_back(q);
        consume();
      }
    }
    if (c != u' ') blankSoFar = false;
    field.push_back(c);
    consume();
    quoteAllowed = c == u' ';
  }
}

void DelimiterDetector::Count(WCHAR c, int32_t line, bool betweenDigits) {
  if (line >= lineLimit_) return;
  auto [it, inserted] = stats_.try_emplace(c);
  if (inserted) it->second.perLine.assign(static_cast<size_t>(lineLimit_), 0);
  ++it->second.perLine[static_cast<size_t>(line)];
  ++it->second.total;
  if (betweenDigits) ++it->second.betweenDigits;
}

namespace {

// Whether a quote at position i opens a quoted section: at the start of a line or after a space
// or punctuation (where a field starts for any delimiter); after a letter or digit it is text.
bool OpensQuote(const WCHAR* text, int32_t i) {
  if (i == 0) return true;
  const WCHAR p = text[i - 1];
  return p == kCR || p == kLF || !(u_isalnum(p) || u_charType(p) == U_NON_SPACING_MARK);
}

bool IsAsciiDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

// A digit on both sides: the character joins the parts of a date, a time or a number.
bool BetweenDigits(const WCHAR* text, int32_t length, int32_t i) {
  return i > 0 && i + 1 < length && IsAsciiDigit(text[i - 1]) && IsAsciiDigit(text[i + 1]);
}

}  // namespace

bool DelimiterDetector::Scan(const WCHAR* text, int32_t length, WCHAR quote) {
  try {
    int32_t line = 0;
    int32_t i = 0;
    bool quoted = false;
    while (i < length) {
      const WCHAR c = text[i];
      // Inside a quoted section nothing counts, line breaks included: they belong to the field.
      if (quote != 0 && c == quote) {
        if (quoted) {
          if (i + 1 < length && text[i + 1] == quote) {
            i += 2;  // a doubled quote stays inside
            continue;
          }
          quoted = false;
        } else if (OpensQuote(text, i)) {
          quoted = true;
        }
        ++i;
        continue;
      }
      if (quoted) {
        ++i;
        continue;
      }
      if (c == kCR || c == kLF) {
        if (i == length - 1) break;
        if (c == kCR && text[i + 1] == kLF && i + 2 < length) ++i;
        ++line;
        lastLine_ = line;
        if (line > lineLimit_) break;
        ++i;
        // The character right after a break belongs to the new line even when it is a break.
        if (!(quote != 0 && text[i] == quote)) {
          Count(text[i], line, BetweenDigits(text, length, i));
          ++i;
        }
        continue;
      }
      Count(c, line, BetweenDigits(text, length, i));
      ++i;
    }
    lastLine_ = line;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

float DelimiterDetector::Median(const std::vector<int32_t>& counts, int32_t n) const {
  const bool all = n < 1 || n > lineLimit_;
  std::vector<int32_t> taken;
  for (int32_t v : counts) {
    if (!all && static_cast<int32_t>(taken.size()) >= n) break;
    if (v >= 0) taken.push_back(v);
  }
  if (taken.empty()) return kNoValue;
  std::sort(taken.begin(), taken.end());
  const size_t m = taken.size();
  if (m % 2 == 1) return static_cast<float>(taken[m / 2]);
  return static_cast<float>(taken[m / 2 - 1] + taken[m / 2]) * kMedianFactor;
}

float DelimiterDetector::Mode(const std::vector<int32_t>& counts, int32_t n) const {
  const bool all = n < 1 || n > lineLimit_;
  std::map<int32_t, int32_t> frequency;
  int32_t seen = 0;
  for (int32_t v : counts) {
    if (!all && seen >= n) break;
    ++seen;
    if (v >= 0) ++frequency[v];
  }
  if (frequency.empty()) return kNoValue;
  int32_t top = 0;
  for (const auto& [value, f] : frequency) top = std::max(top, f);
  std::vector<int32_t> modes;
  for (const auto& [value, f] : frequency)
    if (f == top) modes.push_back(value);
  if (modes.size() == 1) return static_cast<float>(modes.front());
  return Median(modes, 0);
}

namespace {

// The delimiters of nearly every real file; among qualifying characters they come first.
bool IsUsualDelimiter(WCHAR c) { return c == u',' || c == u';' || c == u'\t' || c == u'|'; }

// Other characters that real files use as delimiters. Everything else (letters and digits of
// every script, the full stop and the signs of numbers, dates and paths, brackets, symbols) is
// data.
bool IsOtherDelimiter(WCHAR c) {
  switch (c) {
    case u' ': case u':': case u'^': case u'~': case u'#': case u'!': case u'*': case u'&': case u'=':
    case u'"': case u'\'': case 0x01: case 0x1E: case 0x1F:
      return true;
    default:
      return false;
  }
}

// Characters that delimit a few files but mostly stand inside values (paths, words joined by a
// hyphen, prices): they are taken only when nothing else qualifies.
bool IsRareDelimiter(WCHAR c) { return c == u'/' || c == u'-' || c == u'$'; }

// Characters that also join the parts of dates, times and numbers ("2026-01-02", "1/2/99",
// "12:30"): one or two of them per line, each between digits, are data.
bool JoinsNumbers(WCHAR c) { return c == u'-' || c == u'/' || c == u':'; }

// The colon alone among the other delimiters splits lines into two fields ("key: value").
bool SplitsPairs(WCHAR c) { return c == u':'; }

}  // namespace

WCHAR DelimiterDetector::Evaluate(WCHAR quote) const {
  const int32_t j = lastLine_;
  const int32_t lines = j + 1;
  // The usual delimiters and other punctuation are ranked apart: another character takes over
  // only when no usual delimiter qualifies, and it must split lines into three or more fields,
  // so that a '#' or a space once per line of a one-column file does not make two columns.
  const WCHAR fallback = FallbackFor(quote);
  WCHAR answer[3] = {fallback, fallback, fallback};
  float best[3] = {kStartScore, kStartScore, kStartScore};
  for (const auto& [c, st] : stats_) {
    if (c == kCR || c == kLF || c == quote) continue;
    if (!IsUsualDelimiter(c) && !IsOtherDelimiter(c) && !IsRareDelimiter(c)) continue;
    const float d = Mode(st.perLine, lines);
    const float e = Median(st.perLine, lines);
    const int32_t meanLines = (j >= 1 && j <= lineLimit_) ? j : lineLimit_;
    int64_t sum = 0;
    for (int32_t k = 0; k < meanLines; ++k) sum += st.perLine[static_cast<size_t>(k)];
    const float a = static_cast<float>(sum) / static_cast<float>(meanLines);
    if (d < 0 || e < 0 || a < 0) return fallback;
    if (JoinsNumbers(c) && st.betweenDigits == st.total && d <= 2) continue;
    const int tier = IsUsualDelimiter(c) ? 0 : IsOtherDelimiter(c) ? 1 : 2;
    const float least = tier == 0 || SplitsPairs(c) ? kQualifyThreshold : 2 * kQualifyThreshold;
    const bool qualifies = d >= least && e >= least && std::fabs(d - e) <= kQualifyThreshold;
    const float score = std::fabs(std::max(d, e) - a);
    if (qualifies && score < best[tier] && st.perLine[0] > 0) {
      answer[tier] = c;
      best[tier] = score;
    }
  }
  for (int tier = 0; tier < 2; ++tier)
    if (best[tier] < kStartScore) return answer[tier];
  return answer[2];
}

WCHAR DetectDelimiter(const WCHAR* text, int32_t length, WCHAR quote) {
  if (!text || length <= 0) return 0;
  try {
    DelimiterDetector detector(kScanRows);
    if (!detector.Scan(text, length, quote)) return FallbackFor(quote);
    return detector.Evaluate(quote);
  } catch (const std::bad_alloc&) {
    return FallbackFor(quote);
  }
}

}  // namespace gridpress
