// NumberedTextFormatter: fills the numbered arguments (%1, %2, ...) of an editor text. The pattern
// is a localized text, outside input to the formatter: a long run of digits would overflow a
// 32-bit number, and a large number would size the argument array, so numbers are clamped and
// Render looks arguments up without growing the array.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fieldscout {

class NumberedTextFormatter {
 public:
  // Larger argument numbers in a pattern refer to no argument; AddArgument ignores them. No editor
  // text uses more than a handful of arguments.
  static constexpr int kMaxArgument = 99;

  static NumberedTextFormatter create(std::u16string_view pattern);

  // number 0 or below is ignored; the text is copied and the formatter becomes stale.
  void AddArgument(int number, std::u16string_view text);
  // Rebuilds the result; a pattern without references leaves it empty.
  void Render();

  bool stale() const { return flags_ & kStale; }
  bool literalOnly() const { return flags_ & kLiteralOnly; }
  const std::u16string& result() const { return result_; }
  // What to show: the result when it is not empty, otherwise the pattern.
  const std::u16string& text() const { return result_.empty() ? pattern_ : result_; }

 private:
  static constexpr uint32_t kLiteralOnly = 1, kStale = 2;
  struct Segment {
    int32_t start;
    int32_t length;
    int32_t argument;  // -1 for a literal segment
  };

  std::u16string pattern_;
  std::u16string result_;
  std::vector<std::optional<std::u16string>> arguments_;
  std::vector<Segment> segments_;
  uint32_t flags_ = kLiteralOnly | kStale;
};

}  // namespace fieldscout
