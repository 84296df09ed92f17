// Critical sections, one-time initialisation, named mutexes between processes, waits and time.
#include "win32/sync.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "win32/error.h"
#include "win32/internal.h"
#include "win32/string.h"

using namespace vl::win32::internal;

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque));
static_assert(alignof(pthread_mutex_t) <= 8);

namespace {

pthread_mutex_t* Mutex(LPCRITICAL_SECTION cs) { return reinterpret_cast<pthread_mutex_t*>(cs->opaque); }

bool InitRecursive(LPCRITICAL_SECTION cs, DWORD spinCount) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  int rc = pthread_mutex_init(new (cs->opaque) pthread_mutex_t, &attr);
  pthread_mutexattr_destroy(&attr);
  cs->SpinCount = spinCount;
  cs->Initialised = rc == 0;
  return rc == 0;
}

// INIT_ONCE states kept in its pointer: 0 not run, 1 running, otherwise done (context | 2).
constexpr uintptr_t kRunning = 1;
constexpr uintptr_t kDone = 2;
std::mutex g_onceLock;
std::condition_variable g_onceDone;

// What a mutex's memory holds: a robust, recursive, process-shared pthread mutex, so that a holder's
// death shows as WAIT_ABANDONED to the next waiter, and who holds it. The kernel marks a dead holder's
// mutexes from that thread's list of held robust mutexes; the record lets a waiter see a dead holder
// the list missed (its memory was re-used or unmapped before it died) and mark it the same way.
struct SharedMutex {
  pthread_mutex_t mutex;
  std::atomic<pid_t> ownerProcess;
  std::atomic<pid_t> ownerThread;
};
static_assert(sizeof(SharedMutex) <= 4096);
// glibc keeps the owner's thread id in the mutex's first word, the robust futex the kernel marks.
static_assert(offsetof(pthread_mutex_t, __data.__lock) == 0);

// One named mutex as this process sees it.
struct NamedMutex {
  SharedSegment segment;
  // Holds by this process's threads. A held robust mutex sits on its thread's list of held mutexes,
  // so its page must stay mapped, and the object must stay held open (a process that sees nobody
  // holding it would make it anew); only a mutex nobody here holds is let go at the last close.
  std::atomic<long> localHolds{0};
  SharedMutex* shared() const { return static_cast<SharedMutex*>(segment.addr); }
  ~NamedMutex() { CloseSharedSegment(segment, localHolds.load() != 0); }
};

struct MutexObject : KernelObject {
  explicit MutexObject(std::shared_ptr<NamedMutex> m) : KernelObject(Kind::Mutex), named(std::move(m)) {}
  // This process's handles of one name share one NamedMutex (the table below), which keeps the name
  // usable here once it is out of the system.
  SharedSegment* NamedSegment() override { return named->segment.fd >= 0 ? &named->segment : nullptr; }
  std::shared_ptr<NamedMutex> named;
};

// Handles of one name in this process share one mapping.
std::mutex g_namedLock;
std::map<std::string, std::weak_ptr<NamedMutex>>& NamedMutexes() {
  static auto* m = new std::map<std::string, std::weak_ptr<NamedMutex>>;
  return *m;
}

void InitSharedMutex(void* addr) {
  auto* shared = new (addr) SharedMutex{};
  shared->ownerProcess = 0;
  shared->ownerThread = 0;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&shared->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

// A holder recorded as a thread that no longer exists, while the mutex still names it as owner, died
// without the kernel seeing the mutex: mark it as the kernel would (owner died, waiters kept) and wake
// a waiter, so that the next lock reports it abandoned. A live holder (also a stopped one) is waited
// for, as the owner of a Windows mutex is.
void MarkDeadHolder(SharedMutex& m) {
  const pid_t process = m.ownerProcess.load();
  const pid_t thread = m.ownerThread.load();
  if (thread <= 0 || process <= 0) return;
  auto* word = reinterpret_cast<std::atomic<uint32_t>*>(&m.mutex);
  uint32_t seen = word->load();
  if ((seen & FUTEX_TID_MASK) != static_cast<uint32_t>(thread) || (seen & FUTEX_OWNER_DIED)) return;
  if (syscall(SYS_tgkill, process, thread, 0) == 0 || errno != ESRCH) return;
  if (m.ownerThread.load() != thread) return;
  if (word->compare_exchange_strong(seen, (seen & FUTEX_WAITERS) | FUTEX_OWNER_DIED))
    syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

// How often a long wait looks for a holder that died unseen.
constexpr DWORD kDeadHolderCheckMs = 250;

int TimedLock(pthread_mutex_t* m, DWORD milliseconds) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += milliseconds / 1000;
  t.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) t.tv_sec += 1, t.tv_nsec -= 1000000000L;
  return pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &t);
}

DWORD Lock(SharedMutex& shared, DWORD milliseconds) {
  pthread_mutex_t* m = &shared.mutex;
  int rc = pthread_mutex_trylock(m);
  if (rc == EBUSY) {
    MarkDeadHolder(shared);
    rc = pthread_mutex_trylock(m);
  }
  if (rc == EBUSY && milliseconds != 0) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
      DWORD slice = kDeadHolderCheckMs;
      if (milliseconds != INFINITE) {
        const ULONGLONG spent = GetTickCount64() - start;
        if (spent >= milliseconds) break;
        slice = static_cast<DWORD>(std::min<ULONGLONG>(slice, milliseconds - spent));
      }
      rc = TimedLock(m, slice);
      if (rc != ETIMEDOUT) break;
      MarkDeadHolder(shared);
    }
  }
  DWORD result;
  switch (rc) {
    case 0: result = WAIT_OBJECT_0; break;
    case EOWNERDEAD: pthread_mutex_consistent(m); result = WAIT_ABANDONED; break;
    case EBUSY:
    case ETIMEDOUT: return WAIT_TIMEOUT;
    default: SetLastError(ERROR_INVALID_HANDLE); return WAIT_FAILED;
  }
  shared.ownerProcess = getpid();
  shared.ownerThread = static_cast<pid_t>(syscall(SYS_gettid));
  return result;
}

bool Unlock(SharedMutex& shared) {
  // A recursive hold stays recorded until the last release; the record is cleared before the mutex
  // is free, so a waiter never takes a new holder for the old one.
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  if (shared.ownerThread.load() != self || shared.ownerProcess.load() != getpid()) return pthread_mutex_unlock(&shared.mutex) == 0;
  const uint32_t count = shared.mutex.__data.__count;
  if (count <= 1) shared.ownerThread = 0;
  if (pthread_mutex_unlock(&shared.mutex) == 0) return true;
  shared.ownerThread = self;
  return false;
}

HANDLE OpenNamed(LPCWSTR name, bool create, BOOL initialOwner) {
  auto named = std::make_shared<NamedMutex>();
  bool existed = false;
  if (!name) {
    // An unnamed mutex is this process's alone. Like a named one's page, its memory is never given
    // back: a thread that died holding it may still list it.
    static std::mutex retainedLock;
    static auto* retained = new std::vector<SharedMutex*>;
    auto* m = static_cast<SharedMutex*>(::operator new(sizeof(SharedMutex), std::nothrow));
    if (!m) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    InitSharedMutex(m);
    named->segment.addr = m;
    std::lock_guard lock(retainedLock);
    retained->push_back(m);
  } else {
    std::string shmName;
    if (DWORD e = SharedObjectName(name, 'm', shmName)) {
      SetLastError(e);
      return nullptr;
    }
    std::lock_guard lock(g_namedLock);
    auto& table = NamedMutexes();
    if (auto known = table[shmName].lock()) {
      named = std::move(known);
      existed = true;
    } else {
      if (DWORD e = OpenSharedSegment(shmName, create ? 4096 : 0, InitSharedMutex, named->segment)) {
        SetLastError(e);
        return nullptr;
      }
      existed = !named->segment.created;
      table[shmName] = named;
    }
  }
  if (create && initialOwner && !existed && Lock(*named->shared(), INFINITE) != WAIT_FAILED) ++named->localHolds;
  HANDLE h = AddHandle(std::make_unique<MutexObject>(named));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

}  // namespace

extern "C" {

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) { InitRecursive(cs, 0); }

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount) {
  if (!InitRecursive(cs, spinCount)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI InitializeCriticalSectionEx(LPCRITICAL_SECTION cs, DWORD spinCount, DWORD flags) {
  return InitializeCriticalSectionAndSpinCount(cs, spinCount);
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_lock(Mutex(cs)); }
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return pthread_mutex_trylock(Mutex(cs)) == 0; }
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_unlock(Mutex(cs)); }

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  if (!cs->Initialised) return;
  pthread_mutex_destroy(Mutex(cs));
  cs->Initialised = 0;
}

BOOL WINAPI InitOnceExecuteOnce(PINIT_ONCE initOnce, PINIT_ONCE_FN fn, void* parameter, void** context) {
  auto* state = reinterpret_cast<uintptr_t*>(&initOnce->Ptr);
  uintptr_t s = __atomic_load_n(state, __ATOMIC_ACQUIRE);
  if (s >= kDone) {
    if (context) *context = reinterpret_cast<void*>(s & ~uintptr_t{3});
    return TRUE;
  }
  {
    std::unique_lock lock(g_onceLock);
    for (;;) {
      s = __atomic_load_n(state, __ATOMIC_ACQUIRE);
      if (s >= kDone) {
        if (context) *context = reinterpret_cast<void*>(s & ~uintptr_t{3});
        return TRUE;
      }
      if (s == 0) break;
      g_onceDone.wait(lock);
    }
    __atomic_store_n(state, kRunning, __ATOMIC_RELEASE);
  }
  void* ctx = nullptr;
  BOOL ok = fn(initOnce, parameter, &ctx);
  {
    std::lock_guard lock(g_onceLock);
    __atomic_store_n(state, ok ? ((reinterpret_cast<uintptr_t>(ctx) & ~uintptr_t{3}) | kDone) : 0, __ATOMIC_RELEASE);
  }
  g_onceDone.notify_all();
  if (ok && context) *context = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(ctx) & ~uintptr_t{3});
  if (!ok) SetLastError(ERROR_INVALID_FUNCTION);
  return ok ? TRUE : FALSE;
}

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name) {
  return OpenNamed(name, true, initialOwner);
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name) {
  if (!name) return OpenNamed(nullptr, true, initialOwner);
  return OpenNamed(vl::win32::Utf8ToUtf16(name).c_str(), true, initialOwner);
}

HANDLE WINAPI OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE h = OpenNamed(name, false, FALSE);
  if (h) SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL WINAPI ReleaseMutex(HANDLE mutex) {
  auto object = LookupHandle(mutex, KernelObject::Kind::Mutex);
  if (!object) return FALSE;
  NamedMutex& named = *static_cast<MutexObject&>(*object).named;
  if (!Unlock(*named.shared())) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  --named.localHolds;
  return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto object = LookupHandle(handle, KernelObject::Kind::Mutex);
  if (!object) return WAIT_FAILED;
  NamedMutex& named = *static_cast<MutexObject&>(*object).named;
  DWORD r = Lock(*named.shared(), milliseconds);
  if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ++named.localHolds;
  return r;
}

void WINAPI Sleep(DWORD milliseconds) {
  timespec t{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

ULONGLONG WINAPI GetTickCount64() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<ULONGLONG>(t.tv_sec) * 1000u + static_cast<ULONGLONG>(t.tv_nsec / 1000000L);
}

DWORD WINAPI GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

}  // extern "C"
