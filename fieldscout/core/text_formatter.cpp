// Parsing and rendering of numbered-argument patterns.
#include "core/text_formatter.h"

namespace fieldscout {

// Splits a pattern once into literal slices and argument numbers, which Render later joins with
// the texts given to AddArgument. Slices are offsets into the formatter's own copy of the pattern.
// AddArgument only marks the result stale, so Render must run before the new text shows.
NumberedTextFormatter NumberedTextFormatter::create(std::u16string_view pattern) {
  NumberedTextFormatter f;
  f.pattern_ = pattern;
  const size_t size = pattern.size();
  size_t pos = 0;
  while (pos < size) {
    size_t start = pos;
    while (pos < size && pattern[pos] != u'%') ++pos;
    size_t before = pos - start;
    size_t run = 0;
    while (pos < size && pattern[pos] == u'%') ++pos, ++run;
    // Half of a percent run is literal: "50%% of" gives 2 + 2/2 = 3 characters, "50%".
    size_t literal = before + run / 2;
    if (literal) f.segments_.push_back({static_cast<int32_t>(start), static_cast<int32_t>(literal), -1});
    if (run % 2 == 0) continue;
    // The last '%' of an odd run opens a reference of up to 31 digits.
    int value = 0;
    for (int digits = 0; digits < 31 && pos < size && pattern[pos] >= u'0' && pattern[pos] <= u'9'; ++digits, ++pos)
      value = value > kMaxArgument ? kMaxArgument + 1 : value * 10 + (pattern[pos] - u'0');
    if (value != 0) {
      // "%1234" stops growing at 123 and is stored as 100, a slot AddArgument never fills.
      f.segments_.push_back({0, 0, value > kMaxArgument ? kMaxArgument + 1 : value});
      f.flags_ &= ~kLiteralOnly;
    }
  }
  return f;
}

void NumberedTextFormatter::AddArgument(int number, std::u16string_view text) {
  if (number <= 0 || number > kMaxArgument) return;
  if (arguments_.size() <= static_cast<size_t>(number)) arguments_.resize(number + 1);
  arguments_[number] = std::u16string(text);
  flags_ |= kStale;
}

void NumberedTextFormatter::Render() {
  flags_ &= ~kStale;
  result_.clear();
  if (flags_ & kLiteralOnly) return;
  for (const Segment& s : segments_) {
    if (s.argument < 0) {
      result_.append(pattern_, s.start, s.length);
    } else if (static_cast<size_t>(s.argument) < arguments_.size() && arguments_[s.argument]) {
      result_ += *arguments_[s.argument];
    }
  }
}

}  // namespace fieldscout
