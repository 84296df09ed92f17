// Modules: loading, lookup, exports, file names and the error codes of failures.
#include "win32/module.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_paths.h"
#include "win32/error.h"
#include "win32/string.h"

namespace {

using vl::win32::Utf8ToUtf16;

// The result has forward slashes only where BinDir() does, plus the one added here; a test that
// wants the Windows form passes it through Backslashed.
std::u16string BinPath(const char* file) { return Utf8ToUtf16(vl::test::BinDir() + "/" + file); }

// Works on its own by-value copy, so the caller's path keeps its slashes.
std::u16string Backslashed(std::u16string p) {
  for (auto& c : p)
    if (c == u'/') c = u'\\';
  return p;
}

// What the module's exported `int name()` returns; -1 when it exports no such function.
int CallExport(HMODULE module, const char* name) {
  // The cast fixes the signature, so name must be an export that takes nothing and returns int. An
  // export that itself returns -1 looks the same as a missing one.
  auto function = reinterpret_cast<int (*)()>(GetProcAddress(module, name));
  return function ? function() : -1;
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(BinPath("VlTestRes.dll").c_str());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use module_
    // without checking it.
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  // Undoes the one load made in SetUp; a test that loads the module again has to free that load
  // itself.
  void TearDown() override { FreeLibrary(module_); }
  HMODULE module_ = nullptr;
};

TEST(LoadLibraryW, MissingModuleGivesNullAnd126) {
  struct Row {
    const char* name;
    std::u16string file;
  } rows[] = {
      {"missing path", BinPath("NoSuchModule.dll")},
      {"missing path with backslashes", Backslashed(BinPath("NoSuchModule.dll"))},
      {"missing bare name", u"NoSuchModule.dll"},
      {"empty name (never the main program)", u""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Cleared on each round, so the code read below must come from this call and not from the row
    // before.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(r.file.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // The error 126 is 0x7E, which lands in the low 16 bits of 0x80070000 and gives 0x8007007E.
    EXPECT_EQ(HRESULT_FROM_WIN32(GetLastError()), static_cast<HRESULT>(0x8007007Eu));
  }
}

TEST_F(ModuleTest, OneHandleWhicheverWayTheModuleIsFound) {
  using SelfFn = HMODULE (*)();
  // The export returns VL_THIS_MODULE() as evaluated inside the module, so its row compares the
  // module's own view with the loader's handle.
  auto self = reinterpret_cast<SelfFn>(GetProcAddress(module_, "VlTestRes_Self"));
  ASSERT_NE(self, nullptr);
  HMODULE again = LoadLibraryW(Backslashed(BinPath("VlTestRes.dll")).c_str());
  struct Row {
    const char* name;
    HMODULE got;
  } rows[] = {
      {"backslash path", again},
      {"the module's own macro", self()},
      {"GetModuleHandleW by file name", GetModuleHandleW(u"VlTestRes.dll")},
      {"GetModuleHandleW ignores case and adds .dll", GetModuleHandleW(u"vltestres")},
      {"GetModuleHandleW by path", GetModuleHandleW(BinPath("VlTestRes.dll").c_str())},
      {"address inside", vl::win32::ModuleFromAddress(reinterpret_cast<const void*>(self))},
      {"bare name is the loaded one", LoadLibraryW(u"VLTESTRES.DLL")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.got, module_);
  }
  // Two loads were added on top of the one in SetUp: the backslash path, and the bare name inside
  // the table. These two calls undo them, while TearDown undoes the first. The GetModuleHandleW
  // rows take no reference and need no free.
  FreeLibrary(again);
  FreeLibrary(module_);
}

TEST(GetModuleHandleW, NullIsTheProgramEmptyIsNothing) {
  // A null name means the main program, while an empty one is a name that matches nothing and
  // fails like any module that is not loaded.
  EXPECT_EQ(GetModuleHandleW(nullptr), VL_THIS_MODULE());
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleW(u""), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleW(u"NotLoaded.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(ModuleTest, GetProcAddressFindsOnlyTheModulesOwnExports) {
  using AddFn = int (*)(int, int);
  auto add = reinterpret_cast<AddFn>(GetProcAddress(module_, "VlTestRes_Add"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  struct Row {
    const char* name;
    const char* proc;
  } rows[] = {{"missing export", "VlTestRes_Missing"},
              {"a dependency's symbol", "malloc"},
              {"ordinal", reinterpret_cast<const char*>(uintptr_t{3})}};
  // The ordinal row carries the number 3 in place of a pointer, so r.proc is not always readable
  // text. The trace therefore prints r.name.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module_, r.proc), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(HRESULT_FROM_WIN32(GetLastError()), static_cast<HRESULT>(0x8007007Fu));
  }
}

TEST_F(ModuleTest, GetModuleFileNameWTruncatesLikeWindows) {
  const std::u16string full = BinPath("VlTestRes.dll");
  const auto len = static_cast<DWORD>(full.size());
  // The size counts the terminating NUL, so a path of len units needs len + 1. With a size of len,
  // the call writes len - 1 units and the NUL, returns len and sets the error.
  struct Row {
    const char* name;
    DWORD size;
    DWORD result;
    DWORD error;  // 0: unchanged
    std::u16string text;
  } rows[] = {
      {"room to spare", len + 10, len, 0, full},
      {"exact fit", len + 1, len, 0, full},
      {"one short", len, len, ERROR_INSUFFICIENT_BUFFER, full.substr(0, len - 1)},
      {"one unit", 1, 1, ERROR_INSUFFICIENT_BUFFER, u""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The 0xFFFF fill exposes a missing terminator: the text read back through c_str() would run
    // on into the fill and differ from r.text.
    std::u16string buf(len + 10, u'\xffff');
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(module_, buf.data(), r.size), r.result);
    EXPECT_EQ(GetLastError(), r.error);
    EXPECT_EQ(std::u16string(buf.c_str()), r.text);
  }
  // With a size of zero there is no room even for the NUL, so the call must leave the buffer alone
  // and return 0.
  WCHAR untouched = u'x';
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameW(module_, &untouched, 0), 0u);
  EXPECT_EQ(untouched, u'x');
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(GetModuleFileNameW, NullIsTheProgram) {
  WCHAR buf[4096];
  DWORD n = GetModuleFileNameW(nullptr, buf, 4096);
  ASSERT_GT(n, 0u);
  // "/vl_win32_test" is 14 characters long, so finding it at size - 14 means that the path ends
  // with it.
  EXPECT_EQ(vl::win32::Utf16ToUtf8(buf).rfind("/vl_win32_test"), vl::win32::Utf16ToUtf8(buf).size() - 14);
}

TEST(FreeLibrary, BalancesLoadsAndRefusesExtraFrees) {
  HMODULE a = LoadLibraryW(BinPath("VlTestRes.dll").c_str());
  HMODULE b = LoadLibraryW(BinPath("VlTestRes.dll").c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(FreeLibrary(a));
  // The lookup takes no reference, so the count is still one here and the next free brings it to
  // zero. The refusal after that holds only if nothing else in the process has the module loaded.
  EXPECT_EQ(GetModuleHandleW(u"VlTestRes.dll"), a);  // still loaded once
  EXPECT_TRUE(FreeLibrary(b));
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(b));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(FreeLibrary(GetModuleHandleW(nullptr)));
}

TEST(LoadLibraryExW, AlteredSearchPathTakesDependenciesFromTheModulesFolder) {
  const std::u16string path = Backslashed(Utf8ToUtf16(VL_WIN32_ALT_DIR "/VlTestAlt.dll"));
  SetLastError(0);
  // The plain load comes first to show that the dependency is not found by the normal search;
  // otherwise the success below would prove nothing about the flag.
  EXPECT_EQ(LoadLibraryW(path.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  HMODULE alt = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(alt, nullptr) << GetLastError();
  EXPECT_EQ(CallExport(alt, "VlTestAlt_Value"), 42);
  EXPECT_EQ(GetProcAddress(alt, "VlTestDep_Value"), nullptr);  // the dependency's, not the module's
  FreeLibrary(alt);
}

// A library the module brings in may import what nothing provides for a feature the module never
// uses (a program linked with it starts all the same); a module's own import must be there.
TEST(LoadLibraryExW, OnlyTheModulesOwnImportsMustBeThere) {
  const std::u16string lazy = Utf8ToUtf16(VL_WIN32_ALT_DIR "/VlTestLazy.dll");
  HMODULE module = LoadLibraryExW(lazy.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_EQ(CallExport(module, "VlTestLazy_Value"), 7);
  FreeLibrary(module);

  const std::u16string missing = Utf8ToUtf16(VL_WIN32_ALT_DIR "/VlTestNoImport.dll");
  SetLastError(0);
  EXPECT_EQ(LoadLibraryExW(missing.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), nullptr);
  // Only a nonzero code is required here, not a particular one.
  EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS));
}

TEST(LoadLibraryExW, RefusesFlagsItCannotHonour) {
  SetLastError(0);
  // The same file loads without flags in other tests, so the null result comes from the flag.
  EXPECT_EQ(LoadLibraryExW(BinPath("VlTestRes.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
