// Path text helpers.
#include "win32/path.h"

#include "win32/error.h"

#include <string>
#include <vector>

namespace {

// Canonicalizes a path purely as text, without touching the file system. One pass takes off the
// root, splits the rest into segments, resolves dots on a stack and joins what is left with the
// first separator found. An error leaves out untouched.
bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

extern "C" BOOL WINAPI PathCanonicalizeW(LPWSTR out, LPCWSTR path) {
  if (!out || !path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string_view in(path);
  char16_t separator = u'\\';
  for (char16_t c : in)
    if (IsSeparator(c)) {
      separator = c;
      break;
    }
  // A drive ("C:") or a leading separator roots the path: ".." never climbs above it.
  std::u16string root;
  size_t pos = 0;
  if (in.size() >= 2 && in[1] == u':') {
    root.assign(in.substr(0, 2));
    pos = 2;
  }
  if (pos < in.size() && IsSeparator(in[pos])) {
    root += separator;
    while (pos < in.size() && IsSeparator(in[pos])) ++pos;
  }
  std::vector<std::u16string_view> segments;
  while (pos < in.size()) {
    size_t end = pos;
    while (end < in.size() && !IsSeparator(in[end])) ++end;
    std::u16string_view segment = in.substr(pos, end - pos);
    if (segment == u"..") {
      // ".." removes the last real segment, is dropped at a root and is kept in a relative path:
      // C:\a\..\..\b gives C:\b, while a\..\..\b gives ..\b.
      if (!segments.empty() && segments.back() != u"..")
        segments.pop_back();
      else if (root.empty())
        segments.push_back(segment);
    } else if (!segment.empty() && segment != u".") {
      segments.push_back(segment);
    }
    pos = end;
    while (pos < in.size() && IsSeparator(in[pos])) ++pos;
  }
  std::u16string result = root;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) result += separator;
    result += segments[i];
  }
  if (!in.empty() && IsSeparator(in.back()) && !segments.empty()) result += separator;
  if (result.empty() && root.empty() && !in.empty()) result = u".";
  if (result.size() + 1 > MAX_PATH) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // All of path has been read by now, so out may be the same buffer.
  std::copy(result.begin(), result.end(), out);
  out[result.size()] = 0;
  return TRUE;
}
