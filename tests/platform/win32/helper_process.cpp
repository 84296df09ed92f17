// Helper modes of the test program, chosen by VL_WIN32_HELPER before the tests start.
#include "helper_process.h"

#include <sched.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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

// The named mapping "<name>.flag": helpers raise its first long to tell the test where they are.
volatile long* Flag(const char* name) {
  HANDLE f = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, (Wide(name) + u".flag").c_str());
  return f ? static_cast<volatile long*>(MapViewOfFile(f, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
}

// "hold-stay" / "hold-unlisted": take the named mutex, raise the flag and stay until killed.
// "hold-unlisted" first hides its held robust mutexes from the kernel, as a holder whose list was
// lost would, so that only the waiter can see it die.
int HoldAndStay(const char* name, bool unlisted) {
  volatile long* flag = Flag(name);
  HANDLE m = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
  if (!flag || !m || WaitForSingleObject(m, INFINITE) != WAIT_OBJECT_0) return kHelperFailed;
  if (unlisted) {
    static robust_list_head empty;
    empty.list.next = &empty.list;
    empty.futex_offset = 0;
    empty.list_op_pending = nullptr;
    if (syscall(SYS_set_robust_list, &empty, sizeof empty) != 0) return kHelperFailed;
  }
  *flag = 1;
  for (;;) pause();
}

// "close-held": take the named mutex, close its only handle while holding it, raise the flag and
// end after a while, still holding it.
int CloseHeld(const char* name) {
  volatile long* flag = Flag(name);
  HANDLE m = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
  if (!flag || !m || WaitForSingleObject(m, INFINITE) != WAIT_OBJECT_0 || !CloseHandle(m)) return kHelperFailed;
  *flag = 1;
  while (*flag != 2) Sleep(5);
  return kHelperOk;
}

// "churn": create, take, release and close the named mutex over and over (so that it is made and
// let go of many times), counting in "<name>.flag" (counter, then a holder count that must stay 1).
int Churn(const char* name) {
  volatile long* flag = Flag(name);
  if (!flag) return kHelperFailed;
  for (int i = 0; i < kChurnIterations; ++i) {
    HANDLE m = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
    if (!m) return kHelperFailed;
    DWORD r = WaitForSingleObject(m, INFINITE);
    if (r != WAIT_OBJECT_0) return kHelperFailed;
    const long inside = flag[1] + 1;
    flag[1] = inside;
    if (inside != 1) return kHelperFailed;
    long v = flag[0];
    sched_yield();
    flag[0] = v + 1;
    flag[1] = inside - 1;
    if (!ReleaseMutex(m) || !CloseHandle(m)) return kHelperFailed;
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
  if (!std::strcmp(mode, "hold-stay")) return HoldAndStay(name, false);
  if (!std::strcmp(mode, "hold-unlisted")) return HoldAndStay(name, true);
  if (!std::strcmp(mode, "close-held")) return CloseHeld(name);
  if (!std::strcmp(mode, "churn")) return Churn(name);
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

bool KillHelper(int pid) {
  int status = 0;
  return pid > 0 && kill(pid, SIGKILL) == 0 && waitpid(pid, &status, 0) == pid && WIFSIGNALED(status);
}

int RunHelper(const std::string& mode, const std::string& name) { return WaitHelper(StartHelper(mode, name)); }

}  // namespace vl::test::win32
