// The text of an XML element as written by pdftotext -bbox: its five named entities and numeric
// character references decoded to UTF-8.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

namespace vl::bench {

// Turns character references back into the characters they stand for. DecodeXmlText walks its
// input from left to right and at each ampersand tries the name table, then the numeric form.
// Numeric values go to AppendUtf8, which writes one to four bytes by the size of the value.
inline void AppendUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// An ampersand that starts no known reference is kept as it stands.
inline std::string DecodeXmlText(const std::string& text) {
  static const struct {
    const char* name;
    char c;
  } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t end = text[i] == '&' ? text.find(';', i) : std::string::npos;
    // A reference may span at most 10 characters up to its semicolon: &#x10FFFF; has it at
    // distance 9 and fits, while an ampersand far from the next semicolon stays text.
    if (end == std::string::npos || end - i > 10) {
      out += text[i];
      continue;
    }
    const std::string ref = text.substr(i + 1, end - i - 1);
    bool done = false;
    for (const auto& n : kNamed)
      if (ref == n.name) out += n.c, done = true;
    if (!done && ref.size() > 1 && ref[0] == '#') {
      const bool hex = ref[1] == 'x' || ref[1] == 'X';
      const std::string digits = ref.substr(hex ? 2 : 1);
      char* stop = nullptr;
      const unsigned long c = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
      // &#233; gives 233 and so the bytes C3 A9. An overflowing number comes back from strtoul as
      // ULONG_MAX and fails the upper limit.
      if (!digits.empty() && *stop == '\0' && c > 0 && c <= 0x10FFFF) {
        AppendUtf8(static_cast<uint32_t>(c), &out);
        done = true;
      }
    }
    if (!done) {
      out += text[i];
      continue;
    }
    // Jumping to the semicolon keeps decoded output from being decoded again: &amp;lt; becomes
    // &lt; and not a less-than sign.
    i = end;
  }
  return out;
}

}  // namespace vl::bench
