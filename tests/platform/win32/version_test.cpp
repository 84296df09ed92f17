// The version block embedded with vl_add_resources(... VERSION 5.2.1.7), read back as Windows code does.
#include "win32/version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_paths.h"
#include "win32/error.h"
#include "win32/module.h"
#include "win32/string.h"

namespace {

// Builds the path of the test module with forward slashes, or, when asked, turns each slash into a
// backslash, so that one file can be named in two spellings. The version test loads the module by
// the first and reads its block by the second.
std::u16string ModulePath(bool backslashes) {
  std::u16string p = vl::win32::Utf8ToUtf16(vl::test::BinDir() + "/VlTestRes.dll");
  if (backslashes)
    for (auto& c : p)
      if (c == u'/') c = u'\\';
  return p;
}

std::vector<unsigned char> ReadBlock(const std::u16string& path) {
  // The handle starts non-zero, so the check for 0 below shows that the call really wrote to it.
  DWORD handle = 0xdeadbeef;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  std::vector<unsigned char> block(size);
  // A size of 0 means that the file gave no block. The second call is then skipped and the caller
  // receives an empty vector, which it must test before querying it.
  if (size) {
    EXPECT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  }
  return block;
}

TEST(VersionBlock, ReadsBackFixedInfoTranslationAndStrings) {
  // The first pass reads the block without loading the module here; the second holds a module
  // handle during the read. Both must give the same answers.
  for (bool loaded : {false, true}) {
    SCOPED_TRACE(loaded ? "module loaded by the test" : "module as other tests left it");
    HMODULE module = loaded ? LoadLibraryW(ModulePath(false).c_str()) : nullptr;
    std::vector<unsigned char> block = ReadBlock(ModulePath(true));
    ASSERT_FALSE(block.empty()) << GetLastError();

    void* p = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &p, &len));
    ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
    auto* fixed = static_cast<VS_FIXEDFILEINFO*>(p);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two 16-bit parts, the higher one first: 5.2 becomes 0x00050002 here and 1.7
    // becomes 0x00010007 in the next check.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00050002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00010007u);
    EXPECT_EQ(fixed->dwFileType, VFT_DLL);

    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &p, &len));
    // One translation is two WORDs, the language and then the code page, hence four bytes.
    ASSERT_EQ(len, 4u);
    auto* translation = static_cast<WORD*>(p);
    // Printed as four hex digits each, the two words name the string table. The trailing backslash
    // lets the loop below append a key directly.
    std::u16string table = vl::win32::FormatW(u"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
    EXPECT_EQ(table, u"\\StringFileInfo\\040904b0\\");

    struct Row {
      std::u16string key;
      std::u16string value;
    } rows[] = {{u"FileVersion", u"5.2.1.7"},
                {u"fileversion", u"5.2.1.7"},
                {u"FileDescription", u"Win32 layer test module"}};
    for (const Row& r : rows) {
      SCOPED_TRACE(vl::win32::Utf16ToUtf8(r.key));
      ASSERT_TRUE(VerQueryValueW(block.data(), (table + r.key).c_str(), &p, &len));
      EXPECT_EQ(std::u16string(static_cast<WCHAR*>(p)), r.value);
      EXPECT_EQ(len, r.value.size() + 1);
    }
    // The three paths miss at different depths: a key absent from an existing table, a table for
    // another language, and an unknown name beside Translation.
    for (const char16_t* missing : {u"\\StringFileInfo\\040904b0\\CompanyName", u"\\StringFileInfo\\04070000\\FileVersion",
                                    u"\\VarFileInfo\\Other"}) {
      SCOPED_TRACE(vl::win32::Utf16ToUtf8(missing));
      EXPECT_FALSE(VerQueryValueW(block.data(), missing, &p, &len));
    }
    if (module) FreeLibrary(module);
  }
}

TEST(VersionBlock, FilesWithoutOneFailWithTheirReason) {
  struct Row {
    const char* name;
    std::u16string path;
    DWORD error;
  } rows[] = {
      {"missing file", vl::win32::Utf8ToUtf16(vl::test::BinDir() + "/NoSuch.dll"), ERROR_FILE_NOT_FOUND},
      {"module without a version block", vl::win32::Utf8ToUtf16(vl::test::BinDir() + "/libvlwin32.so"),
       ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Clearing the last error keeps a value left by an earlier call from satisfying the check.
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(r.path.c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), r.error);
  }
  std::vector<unsigned char> block = ReadBlock(ModulePath(false));
  ASSERT_FALSE(block.empty());
  SetLastError(0);
  // The size passed is one byte short while the buffer itself has full length, so the refusal
  // comes from the argument alone.
  EXPECT_FALSE(GetFileVersionInfoW(ModulePath(false).c_str(), 0, static_cast<DWORD>(block.size() - 1), block.data()));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace
