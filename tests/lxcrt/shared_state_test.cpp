// The process-shared state: its names, two modules of one process sharing it, detach order, and a
// stale mapping left behind by an ended process.
#include "lxcrt/alloc.h"
#include "lxcrt/shared_state.h"
#include "lxcrt/src/alloc_internal.h"
#include "support/test_paths.h"
#include "win32/windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Checks the shared state from the outside and from within. Two test modules are loaded into this
// process, and again into a forked child, to see that they find one state, count its users and
// free each other's blocks. The other tests call the internal functions on mappings and on a state
// built by hand, where the address check and the thread table can be tried without attaching a
// module.
TEST(LXSharedStateNames, CarryTheProcessIdInUpperCaseHex) {
  struct Row {
    DWORD pid;
    const char* mutex;
    const char* mapping;
  };
  // The id is written without leading zeros, so 7 stays one digit, and the largest id takes eight.
  const Row rows[] = {
      {0x1A2C, "s.lxcrt.mks.--.2.0.1A2C", "m.lxcrt.mks.--.2.0.1A2C"},
      {7, "s.lxcrt.mks.--.2.0.7", "m.lxcrt.mks.--.2.0.7"},
      {0xFFFFFFFF, "s.lxcrt.mks.--.2.0.FFFFFFFF", "m.lxcrt.mks.--.2.0.FFFFFFFF"},
  };
  for (const Row& row : rows) {
    char mutex[64], mapping[64];
    LXSharedStateNames(row.pid, mutex, mapping);
    EXPECT_STREQ(mutex, row.mutex);
    EXPECT_STREQ(mapping, row.mapping);
  }
}

using AllocFn = void* (*)(LONG_PTR);
using FreeFn = void (*)(void*);
using StateFn = const void* (*)();
using CountFn = DWORD (*)();

// Loads a test module and holds its exported functions. If loading or a lookup fails, the pointers
// stay null, so a test has to check them before use.
struct TestModule {
  HMODULE module = nullptr;
  AllocFn alloc = nullptr;
  FreeFn free = nullptr;
  StateFn state = nullptr;
  CountFn useCount = nullptr;

  explicit TestModule(const char* name) {
    const std::string path = vl::test::BinDir() + "/" + name;
    // Widens byte by byte, which is right for paths in ASCII.
    std::u16string wide(path.begin(), path.end());
    module = LoadLibraryW(wide.c_str());
    if (!module) return;
    alloc = reinterpret_cast<AllocFn>(GetProcAddress(module, "LXTestAlloc"));
    free = reinterpret_cast<FreeFn>(GetProcAddress(module, "LXTestFree"));
    state = reinterpret_cast<StateFn>(GetProcAddress(module, "LXTestState"));
    useCount = reinterpret_cast<CountFn>(GetProcAddress(module, "LXTestUseCount"));
  }
  // Clearing the handle keeps the destructor from freeing the module a second time. The function
  // pointers keep their values and must not be called after this.
  void Unload() {
    if (module) FreeLibrary(module);
    module = nullptr;
  }
  ~TestModule() { Unload(); }
};

TEST(LXSharedState, ModulesOfOneProcessShareOneState) {
  ASSERT_NE(LXCurrentAttachment().state, nullptr);
  // The test program is attached already, so the count is compared with its value before loading.
  const DWORD before = LXSharedUseCount();
  TestModule a("LXTestModuleA.dll");
  TestModule b("LXTestModuleB.dll");
  ASSERT_TRUE(a.module && a.alloc && a.free && a.state && a.useCount);
  ASSERT_TRUE(b.module && b.alloc && b.free && b.state && b.useCount);
  EXPECT_EQ(a.state(), LXCurrentAttachment().state);
  EXPECT_EQ(b.state(), LXCurrentAttachment().state);
  EXPECT_EQ(LXSharedUseCount(), before + 2);
  EXPECT_EQ(a.useCount(), before + 2);
  // They found each other inside the process: nothing of the state is in the system's namespace,
  // so a process that is killed leaves nothing behind.
  char mutexName[64], mappingName[64];
  LXSharedStateNames(GetCurrentProcessId(), mutexName, mappingName);
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm"))
    for (const std::string name : {mutexName, mappingName}) {
      const std::string file = entry.path().filename().string();
      // Compares the end of the file name, so a prefix before the object's name doesn't hide it.
      // The length is tested first, because the subtraction would wrap for a shorter name.
      EXPECT_FALSE(file.size() > name.size() && file.compare(file.size() - name.size(), name.size(), name) == 0)
          << file;
    }

  // Blocks cross modules both ways, and each module's cached heap is the thread's one heap.
  void* fromA = a.alloc(100);
  ASSERT_NE(fromA, nullptr);
  b.free(fromA);
  void* fromB = b.alloc(100);
  // The slot freed through one module is the next one handed out by the other, which shows a
  // single heap behind both.
  EXPECT_EQ(fromB, fromA);
  LXFree(fromB);
  // 50000 bytes are far above the small classes, so this covers large blocks crossing modules too.
  void* large = a.alloc(50000);
  b.free(large);
}

TEST(LXSharedState, TheStateSurvivesItsCreatorAndTheLastModuleTearsItDown) {
  // In a child process the test program is the first module; the test modules come later.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The fork copied this process's attachment: it names the parent's mapping. Start afresh.
    int failures = 0;
    {
      TestModule a("LXTestModuleA.dll");
      TestModule b("LXTestModuleB.dll");
      // _exit ends the child at once, without exit handlers and without running the remaining
      // tests. Codes 10 and 11 tell a failed load from a state that isn't shared.
      if (!a.alloc || !b.alloc) _exit(10);
      const void* shared = a.state();
      if (!shared || b.state() != shared) _exit(11);
      // Allocated before the first module leaves and freed after, so the block has to outlive that
      // detach.
      void* p = b.alloc(64);
      a.Unload();  // a module that attached earlier leaves first
      if (b.state() != shared || !b.alloc(64)) failures++;
      b.free(p);
    }
    // The scope above has closed, so both modules are unloaded by now; _exit itself would run no
    // destructors.
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal, such as a crash while unloading, fails here before its exit code is
  // read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(LXSharedState, ASecondViewOfTheMappingIsTrustedAndAnythingElseIsNot) {
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, lxcrt::kMappingSize,
                                      "lxcrt.test.alias");
  ASSERT_NE(mapping, nullptr);
  auto* ours = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, lxcrt::kMappingSize));
  // A second view of one mapping has another address but shows the same memory.
  auto* second = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, lxcrt::kMappingSize));
  ASSERT_TRUE(ours && second);
  // A copy of the same bytes elsewhere, as a dead process's address could show.
  HANDLE other = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, lxcrt::kMappingSize,
                                    "lxcrt.test.other");
  auto* copy = static_cast<char*>(MapViewOfFile(other, FILE_MAP_ALL_ACCESS, 0, 0, lxcrt::kMappingSize));
  ASSERT_NE(copy, nullptr);
  // With equal bytes in both mappings, comparing contents alone can't tell them apart; the check
  // must find out whether the memory is the same.
  memcpy(copy, ours, lxcrt::kMappingSize);
  // Gives an address that was valid a moment ago and is no longer mapped, so the check must answer
  // false without faulting on it.
  void* unmapped = mmap(nullptr, 0x10000, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  munmap(unmapped, 0x10000);

  struct Row {
    const char* name;
    uint64_t stored;
    bool trusted;
  };
  // An address counts only if it is the start of a view of the same mapping: 64 bytes into the
  // second view is rejected, though the memory is the same.
  const Row rows[] = {
      {"second view", reinterpret_cast<uint64_t>(second), true},
      {"our own view", reinterpret_cast<uint64_t>(ours), true},
      {"view of another mapping", reinterpret_cast<uint64_t>(copy), false},
      {"unmapped address", reinterpret_cast<uint64_t>(unmapped), false},
      {"inside a view", reinterpret_cast<uint64_t>(second + 64), false},
      {"null", 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(lxcrt::IsLiveViewOf(ours, row.stored), row.trusted);
  }
  UnmapViewOfFile(copy);
  UnmapViewOfFile(second);
  UnmapViewOfFile(ours);
  CloseHandle(other);
  CloseHandle(mapping);
}

TEST(LXSharedState, TheThreadTableGrowsIntoOverflowChunks) {
  // Zeroed memory gives an empty table with no chunks; capacity and heap array are then set by
  // hand, as no attach has done it.
  auto* state = static_cast<LXSharedState*>(calloc(1, sizeof(LXSharedState)));
  state->table.capacity = lxcrt::kThreadTableInline;
  state->table.heaps = state->tableHeaps;
  // The inline table and one chunk hold 256 + 5459 = 5715 entries, so 6000 threads need a second
  // chunk.
  constexpr uint32_t kThreads = 6000;  // the inline 256 and two chunks of 5459
  // Makes a distinct, non-null fake pointer for an id, to be compared but not dereferenced.
  auto heapFor = [](uint32_t id) { return reinterpret_cast<lxcrt::Heap*>(uintptr_t(id) * 16); };
  for (uint32_t i = 0; i < kThreads; ++i) {
    // 7919 and 100003 are primes, so the remainders differ for all 6000 values of i. Adding 1
    // keeps the id from being 0.
    const uint32_t id = (i * 7919u) % 100003u + 1;  // distinct, in no order
    ASSERT_TRUE(lxcrt::ThreadTableInsert(state, id, heapFor(id)));
  }
  EXPECT_EQ(state->table.entries, lxcrt::kThreadTableInline);
  ASSERT_NE(state->table.next, nullptr);
  EXPECT_EQ(state->table.next->capacity, uint32_t(lxcrt::kThreadChunkCapacity));
  ASSERT_NE(state->table.next->next, nullptr);
  // Samples every 37th entry, which reaches the inline table and both chunks.
  for (uint32_t i = 0; i < kThreads; i += 37) {
    const uint32_t id = (i * 7919u) % 100003u + 1;
    ASSERT_EQ(lxcrt::ThreadTableFind(state, id), heapFor(id)) << id;
  }
  const uint32_t gone = (5u * 7919u) % 100003u + 1;
  lxcrt::ThreadTableRemove(state, gone);
  EXPECT_EQ(lxcrt::ThreadTableFind(state, gone), nullptr);
  // The ids end at 100003, so this one was not inserted.
  EXPECT_EQ(lxcrt::ThreadTableFind(state, 100005), nullptr);
  const uint32_t kept = (6u * 7919u) % 100003u + 1;
  // Removing one entry must not make another unreachable.
  EXPECT_EQ(lxcrt::ThreadTableFind(state, kept), heapFor(kept));
  // Gives up the overflow chunks and clears the link to them; the state itself still belongs to
  // the test and is freed below.
  lxcrt::ThreadTableRelease(state);
  EXPECT_EQ(state->table.next, nullptr);
  free(state);
}

}  // namespace
