// File-system queries.
#include "win32/file.h"

#include "win32/error.h"
#include "win32/internal.h"
#include "win32/string.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

// Answers an attribute query through stat and a temporary-folder query from the environment,
// converting between UTF-16 outside and UTF-8 inside.
extern "C" DWORD WINAPI GetFileAttributesW(LPCWSTR path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st;
  const std::string native = vl::win32::internal::NativePath(path);
  // stat follows links, so a link to a folder counts as a folder. Its failures all read as "not
  // found", even a denied search permission.
  if (native.empty() || stat(native.c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

extern "C" DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer) {
  const char* env = std::getenv("TMPDIR");
  // A relative or empty TMPDIR is ignored.
  std::string folder = env && *env == '/' ? env : "/tmp";
  if (folder.back() != '/') folder += '/';
  const std::u16string wide = vl::win32::Utf8ToUtf16(folder);
  // "/var/tmp/" has 9 characters: a size of 9 returns 10, and a size of 10 writes it and returns
  // 9.
  if (!buffer || size < wide.size() + 1) return DWORD(wide.size() + 1);
  wide.copy(buffer, wide.size());
  buffer[wide.size()] = 0;
  return DWORD(wide.size());
}
