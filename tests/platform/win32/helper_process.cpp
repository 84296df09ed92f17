// Helper modes of the test program, chosen by VL_WIN32_HELPER before the tests start.
#include "helper_process.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "win32/error.h"
#include "win32/mapping.h"
#include "win32/string.h"
#include "win32/sync.h"

namespace vl::test::win32 {
namespace {

std::u16string Wide(const char* s) { return vl::win32::Utf8ToUtf16(s); }

// "hold": take the named mutex and end without releasing it.
int Hold(const char* name) {
  HANDLE m = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
  if (!m || GetLastError() != ERROR_ALREADY_EXISTS) return kHelperFailed;
  return WaitForSingleObject(m, INFINITE) == WAIT_OBJECT_0 ? kHelperOk : kHelperFailed;
}

// "try": poll the named mutex once.
int Try(const char* name) {
  HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, Wide(name).c_str());
  if (!m) return kHelperFailed;
  DWORD r = WaitForSingleObject(m, 0);
  if (r == WAIT_TIMEOUT) return kHelperTimedOut;
  if (r == WAIT_OBJECT_0) ReleaseMutex(m);
  return r == WAIT_OBJECT_0 ? kHelperGotIt : kHelperFailed;
}

// "count": increment the counter in mapping "<name>.counter" under mutex "<name>", read and write
// apart so that unserialised updates would be lost.
int Count(const char* name) {
  HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, Wide(name).c_str());
  HANDLE f = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, (Wide(name) + u".counter").c_str());
  if (!m || !f) return kHelperFailed;
  auto* counter = static_cast<volatile long*>(MapViewOfFile(f, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (!counter) return kHelperFailed;
  for (int i = 0; i < kCountIterations; ++i) {
    if (WaitForSingleObject(m, INFINITE) != WAIT_OBJECT_0) return kHelperFailed;
    long v = *counter;
    sched_yield();
    *counter = v + 1;
    if (!ReleaseMutex(m)) return kHelperFailed;
  }
  return kHelperOk;
}

// "write": fill the named mapping with the test pattern.
int Write(const char* name) {
  HANDLE f = OpenFileMappingW(FILE_MAP_WRITE, FALSE, Wide(name).c_str());
  if (!f) return kHelperFailed;
  auto* p = static_cast<unsigned char*>(MapViewOfFile(f, FILE_MAP_WRITE, 0, 0, 0));
  if (!p) return kHelperFailed;
  for (size_t i = 0; i < 200000; ++i) p[i] = static_cast<unsigned char>(i * 7);
  UnmapViewOfFile(p);
  CloseHandle(f);
  return kHelperOk;
}

// "abandon-mapping": create a mapping and end without closing it.
int AbandonMapping(const char* name) {
  HANDLE f = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, Wide(name).c_str());
  return f ? kHelperOk : kHelperFailed;
}

int Dispatch(const char* mode, const char* name) {
  if (!std::strcmp(mode, "hold")) return Hold(name);
  if (!std::strcmp(mode, "try")) return Try(name);
  if (!std::strcmp(mode, "count")) return Count(name);
  if (!std::strcmp(mode, "write")) return Write(name);
  if (!std::strcmp(mode, "abandon-mapping")) return AbandonMapping(name);
  return kHelperFailed;
}

[[maybe_unused]] const int g_helperMode = [] {
  const char* mode = std::getenv("VL_WIN32_HELPER");
  if (mode) _exit(Dispatch(mode, std::getenv("VL_WIN32_HELPER_NAME")));
  return 0;
}();

}  // namespace

int StartHelper(const std::string& mode, const std::string& name) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("VL_WIN32_HELPER", mode.c_str(), 1);
    setenv("VL_WIN32_HELPER_NAME", name.c_str(), 1);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    execv(self, argv);
    _exit(127);
  }
  return pid;
}

int WaitHelper(int pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int RunHelper(const std::string& mode, const std::string& name) { return WaitHelper(StartHelper(mode, name)); }

}  // namespace vl::test::win32
