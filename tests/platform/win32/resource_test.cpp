// Resources are found in the module that embeds them, and only there.
#include "win32/resource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/test_paths.h"
#include "win32/error.h"
#include "win32/module.h"
#include "win32/string.h"

namespace {

// Binary mode keeps the bytes as they are on disk, since they are compared with the embedded ones.
// A file that cannot be opened gives an empty string, not an error of its own.
std::string Fixture(const char* name) {
  std::ifstream in(vl::test::SourceDir() + "/tests/platform/win32/fixtures/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Bytes(HMODULE module, HRSRC r) {
  HGLOBAL g = LoadResource(module, r);
  auto* p = static_cast<const char*>(LockResource(g));
  return p ? std::string(p, SizeofResource(module, r)) : std::string("<none>");
}

class ResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(vl::win32::Utf8ToUtf16(vl::test::BinDir() + "/VlTestRes.dll").c_str());
    // Stops the test before its body runs, so the tables below can use module_ directly.
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override { FreeLibrary(module_); }
  HMODULE module_ = nullptr;
};

TEST_F(ResourceTest, EachModuleFindsItsOwnResources) {
  struct Row {
    const char* name;
    HMODULE module;
    LPCWSTR id;
    LPCWSTR type;
    std::string expected;
  } rows[] = {
      {"module 101", module_, MAKEINTRESOURCEW(101), u"XML", Fixture("module_101.xml")},
      {"module 102", module_, MAKEINTRESOURCEW(102), u"XML", Fixture("module_102.xml")},
      {"program 101", GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101), u"XML", Fixture("program_101.xml")},
      {"null module is the program", nullptr, MAKEINTRESOURCEW(101), u"XML", Fixture("program_101.xml")},
      {"\"#101\" and a lower-case type", module_, u"#101", u"xml", Fixture("module_101.xml")},
  };
  // An id can be given as an integer or as the text "#101", and the type matches whatever its
  // case. Id 101 exists in both the module and the program with different fixtures, so a lookup in
  // the wrong one shows up as wrong bytes.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    HRSRC res = FindResourceW(r.module, r.id, r.type);
    ASSERT_NE(res, nullptr) << GetLastError();
    // The bytes are read through the same module value that found the resource, null included, so
    // null has to mean the program in all these calls.
    EXPECT_EQ(Bytes(r.module, res), r.expected);
  }
}

TEST_F(ResourceTest, MissingResourcesNameTheirError) {
  struct Row {
    const char* name;
    HMODULE module;
    LPCWSTR id;
    LPCWSTR type;
    DWORD error;
  } rows[] = {
      {"unknown id", module_, MAKEINTRESOURCEW(103), u"XML", ERROR_RESOURCE_NAME_NOT_FOUND},
      {"unknown type", module_, MAKEINTRESOURCEW(101), u"HTML", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"the program has no 102", GetModuleHandleW(nullptr), MAKEINTRESOURCEW(102), u"XML",
       ERROR_RESOURCE_NAME_NOT_FOUND},
      {"a module without resources", GetModuleHandleW(u"libvlwin32.so"), MAKEINTRESOURCEW(101), u"XML",
       ERROR_RESOURCE_DATA_NOT_FOUND},
      {"not a module", reinterpret_cast<HMODULE>(uintptr_t{0x1234}), MAKEINTRESOURCEW(101), u"XML",
       ERROR_INVALID_HANDLE},
  };
  // The error tells how far the lookup got: a bad handle, a module with no resources, a type it
  // lacks, or a known type without that id. Id 101 exists under XML, yet asking for it as HTML
  // reports the type.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetLastError(0);
    EXPECT_EQ(FindResourceW(r.module, r.id, r.type), nullptr);
    EXPECT_EQ(GetLastError(), r.error);
  }
}

TEST_F(ResourceTest, AResourceIsOnlyLoadedThroughItsOwnModule) {
  HRSRC res = FindResourceW(module_, MAKEINTRESOURCEW(101), u"XML");
  ASSERT_NE(res, nullptr);
  // The program has a resource 101 of its own, so the refusal is due to the handle belonging to
  // another module and not to an unknown id.
  EXPECT_EQ(LoadResource(GetModuleHandleW(nullptr), res), nullptr);
  EXPECT_EQ(SizeofResource(GetModuleHandleW(nullptr), res), 0u);
  EXPECT_EQ(SizeofResource(module_, res), Fixture("module_101.xml").size());
}

TEST(IsIntResource, TellsIdsFromTexts) {
  EXPECT_TRUE(IS_INTRESOURCE(MAKEINTRESOURCEW(101)));
  // 0xFFFF is the largest id: a value counts as an id when nothing above its low 16 bits is set.
  EXPECT_TRUE(IS_INTRESOURCE(MAKEINTRESOURCEW(0xFFFF)));
  EXPECT_FALSE(IS_INTRESOURCE(u"XML"));
}

}  // namespace
