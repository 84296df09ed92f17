// Named file mappings shared between processes, their views and their errors.
#include "win32/mapping.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "helper_process.h"
#include "win32/error.h"
#include "win32/handle.h"
#include "win32/memory.h"
#include "win32/string.h"

namespace {

using namespace vl::test::win32;

// The process id keeps test programs running at the same time from sharing objects. Helpers have
// other ids, so they are handed the finished name instead of building it.
std::string UniqueName(const char* what) { return "vl-test-" + std::to_string(getpid()) + "-" + what; }
std::u16string Wide(const std::string& s) { return vl::win32::Utf8ToUtf16(s); }

TEST(FileMapping, WrittenByOneProcessReadByAnother) {
  const std::string name = "Local\\" + UniqueName("image");
  HANDLE f = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 200000, Wide(name).c_str());
  ASSERT_NE(f, nullptr);
  // A successful creation also sets the last error: ERROR_SUCCESS for a new object,
  // ERROR_ALREADY_EXISTS for one that was found.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // The helper has closed its view and handle and ended by the time this returns; the handle held
  // here keeps the object and its bytes alive.
  ASSERT_EQ(RunHelper("write", name), kHelperOk);

  auto* p = static_cast<const unsigned char*>(MapViewOfFile(f, FILE_MAP_READ, 0, 0, 200000));
  ASSERT_NE(p, nullptr);
  size_t wrong = 0;
  // The pattern is the one the "write" helper stores, i * 7 cut to a byte, so index 100 holds 700
  // - 512 = 188. Mismatches are counted so that a broken mapping gives one failure instead of
  // thousands.
  for (size_t i = 0; i < 200000; ++i) wrong += p[i] != static_cast<unsigned char>(i * 7);
  EXPECT_EQ(wrong, 0u);

  MEMORY_BASIC_INFORMATION info;
  // The queried address lies inside the second page, yet the allocation base must still be the
  // start of the view. The region ends at 49 pages of 4096 bytes, the 200000 bytes rounded up.
  ASSERT_EQ(VirtualQuery(p + 5000, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.AllocationBase, p);
  EXPECT_EQ(info.Type, MEM_MAPPED);
  EXPECT_EQ(info.State, MEM_COMMIT);
  EXPECT_EQ(static_cast<const unsigned char*>(info.BaseAddress) + info.RegionSize, p + 200704);  // whole pages

  EXPECT_TRUE(UnmapViewOfFile(p));
  EXPECT_TRUE(CloseHandle(f));
  SetLastError(0);
  // With the last view and the last handle gone, the name must be gone too.
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, Wide(name).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FileMapping, CreatingAnExistingNameGivesThatObject) {
  const std::u16string name = Wide(UniqueName("again"));
  HANDLE a = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4272, name.c_str());
  ASSERT_NE(a, nullptr);
  auto* pa = static_cast<unsigned char*>(MapViewOfFile(a, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(pa, nullptr);
  EXPECT_EQ(pa[0], 0);  // zero-filled when new
  pa[0] = 0x5A;

  // The narrow call takes the same name as UTF-8 and must reach the object made by the wide one.
  HANDLE b = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192,
                                vl::win32::Utf16ToUtf8(name).c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  auto* pb = static_cast<unsigned char*>(MapViewOfFile(b, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(pb[0], 0x5A);
  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(VirtualQuery(pb, &info, sizeof info), sizeof info);
  // 4272 bytes need two pages of 4096.
  EXPECT_EQ(info.RegionSize, 8192u);  // the existing 4272 bytes, in whole pages

  // A view outlives its handle.
  EXPECT_TRUE(CloseHandle(a));
  EXPECT_TRUE(CloseHandle(b));
  // Both handles are closed here, so only the views keep the memory, and a write through one must
  // still show in the other.
  pa[1] = 0x33;
  EXPECT_EQ(pb[1], 0x33);
  EXPECT_TRUE(UnmapViewOfFile(pa));
  EXPECT_TRUE(UnmapViewOfFile(pb));
}

TEST(FileMapping, AnObjectWhoseHoldersDiedIsGone) {
  const std::string name = UniqueName("left");
  // The helper ends with its handle open, so the object loses its only holder without any
  // CloseHandle call.
  ASSERT_EQ(RunHelper("abandon-mapping", name), kHelperOk);
  SetLastError(0);
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, Wide(name).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  HANDLE f = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, Wide(name).c_str());
  ASSERT_NE(f, nullptr);
  // ERROR_SUCCESS instead of ERROR_ALREADY_EXISTS shows that a new object was made and the dead
  // process's one was not picked up.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(f);
}

// A removed name leaves the system at once: other processes no longer find the object, nothing of it
// is in /dev/shm, and this process still opens it by the name while a handle or view lives.
TEST(FileMapping, ARemovedNameIsThisProcesssAlone) {
  const std::string name = UniqueName("hidden");
  const std::u16string wide = Wide(name);
  HANDLE f = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 200000, wide.c_str());
  ASSERT_NE(f, nullptr);
  // This run shows that another process can open the name before it is removed, which gives the
  // failing run below its meaning.
  ASSERT_EQ(RunHelper("write", name), kHelperOk);
  // The search accepts the name anywhere in an entry's file name, so it does not depend on what
  // else the entry's name contains.
  auto onDisk = [&] {
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm"))
      if (entry.path().filename().string().find(name) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(onDisk());
  EXPECT_TRUE(VlRemoveObjectName(f));
  EXPECT_FALSE(onDisk());
  // The helper has to open the mapping by name, and reports kHelperFailed when it can't.
  EXPECT_EQ(RunHelper("write", name), kHelperFailed);

  HANDLE again = OpenFileMappingW(FILE_MAP_READ, FALSE, wide.c_str());
  ASSERT_NE(again, nullptr);
  // The requested 4096 bytes don't matter, as the existing object of 200000 bytes is returned.
  HANDLE created = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, wide.c_str());
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The object itself was created writable, but this handle was opened for reading only.
  EXPECT_EQ(MapViewOfFile(again, FILE_MAP_WRITE, 0, 0, 0), nullptr);  // the handle's own access holds
  auto* p = static_cast<const unsigned char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(p, nullptr);
  // The last byte proves that the reopened object kept its full size and what the helper wrote:
  // 199999 * 7 leaves 185 in a byte.
  EXPECT_EQ(p[199999], static_cast<unsigned char>(199999 * 7));
  EXPECT_TRUE(VlRemoveObjectName(again));  // once is enough; again changes nothing
  EXPECT_FALSE(onDisk());
  // All three handles go, the creating one included, which leaves the view as the only holder.
  for (HANDLE h : {f, again, created}) CloseHandle(h);
  EXPECT_EQ(p[5], static_cast<unsigned char>(5 * 7));  // the view holds the object
  UnmapViewOfFile(p);
  SetLastError(0);
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, wide.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The handle was closed above, so it no longer names an object.
  EXPECT_FALSE(VlRemoveObjectName(f));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(FileMapping, RefusesWhatWindowsRefuses) {
  HANDLE ro = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 70000, nullptr);
  ASSERT_NE(ro, nullptr);
  struct Row {
    const char* name;
    DWORD access;
    DWORD offset;
    SIZE_T bytes;
    DWORD error;
  } rows[] = {
      {"write view of a read-only mapping", FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},
      {"offset not on 64 KiB", FILE_MAP_READ, 4096, 0, ERROR_MAPPED_ALIGNMENT},
      {"view larger than the object", FILE_MAP_READ, 0, 70001, ERROR_ACCESS_DENIED},
      {"offset past the end", FILE_MAP_READ, 131072, 0, ERROR_ACCESS_DENIED},
  };
  // Each row breaks one rule. Offset 4096 is inside the 70000 bytes but not a multiple of 65536,
  // while 131072 is a multiple but past the end. A length of 70001 is one byte too many, and a
  // length of 0 asks for everything from the offset to the end.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetLastError(0);
    EXPECT_EQ(MapViewOfFile(ro, r.access, 0, r.offset, r.bytes), nullptr);
    EXPECT_EQ(GetLastError(), r.error);
  }
  void* tail = MapViewOfFile(ro, FILE_MAP_READ, 0, 65536, 0);  // the last 4464 bytes
  EXPECT_NE(tail, nullptr);
  UnmapViewOfFile(tail);
  CloseHandle(ro);

  struct Create {
    const char* name;
    HANDLE file;
    DWORD protect;
    DWORD size;
    std::u16string mappingName;
    DWORD error;
  } creates[] = {
      {"size 0", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, u"", ERROR_INVALID_PARAMETER},
      {"a file handle", reinterpret_cast<HANDLE>(uintptr_t{0x40}), PAGE_READWRITE, 16, u"", ERROR_INVALID_HANDLE},
      {"bad protection", INVALID_HANDLE_VALUE, 0x1234, 16, u"", ERROR_INVALID_PARAMETER},
      {"bad name", INVALID_HANDLE_VALUE, PAGE_READWRITE, 16, u"a\\b", ERROR_INVALID_NAME},
  };
  // An empty mappingName is passed as null, meaning an unnamed mapping, so those rows can fail
  // only for their own reason. The backslash in the last row is refused because it is not part of
  // a prefix such as the "Local\" used above.
  for (const Create& c : creates) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(CreateFileMappingW(c.file, nullptr, c.protect, 0, c.size,
                                 c.mappingName.empty() ? nullptr : c.mappingName.c_str()),
              nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // The address of a local variable is valid memory but not the start of a view.
  int local = 0;
  SetLastError(0);
  EXPECT_FALSE(UnmapViewOfFile(&local));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

}  // namespace
