// Apartments per thread: model and count, the thread's initialise spies, the process-wide
// IID -> proxy/stub CLSID map, and the one wait every apartment blocks in.
#include "com/apartment.h"

#include "com/apartment_internal.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vl::com::internal {
namespace {

// Tracks which COM apartment each thread is in and lets a thread wait without leaving it.
// Per-thread state holds the nesting count, mode and spies; process-wide state, guarded by one
// mutex, holds the shared MTA, the main STA claim and the proxy/stub map. CoInitializeEx and
// CoUninitialize wrap Enter and Leave between spy callbacks, and only the outermost pair joins or
// ends an apartment. A wait repeats a caller's test, running the thread's pump between tests if
// one is set.
struct Spy {
  uint32_t id;
  IInitializeSpy* spy;  // owned reference
};

struct ThreadState {
  // Initialisations not yet undone; the other apartment fields have meaning only while this is
  // above zero.
  DWORD count = 0;
  bool mta = false;
  bool mainSta = false;
  // Zero outside an apartment. Threads of the MTA all hold the same id, each STA its own.
  uint64_t apartment = 0;
  std::vector<Spy> spies;
  uint32_t nextSpyId = 1;
  ApartmentPump* pump = nullptr;

  // Spies outlive CoUninitialize, so those never revoked are released when the thread ends.
  ~ThreadState() {
    for (Spy& s : spies) s.spy->Release();
  }
};

ThreadState& State() {
  static thread_local ThreadState state;
  return state;
}

// Numbers threads from 1 on first use. The tag goes into spy cookies, which ties each cookie to
// its thread.
uint32_t ThreadTag() {
  static std::atomic<uint32_t> next{1};
  static thread_local uint32_t tag = next++;
  return tag;
}

struct Process {
  std::mutex m;
  DWORD mtaThreads = 0;
  uint64_t mtaId = 0;
  bool mainStaTaken = false;
  // Starts at 1 because 0 stands for no apartment.
  uint64_t nextApartment = 1;
  std::map<IID, CLSID> psClsids;
  void (*teardown)(uint64_t) = nullptr;
};

Process& Proc() {
  static Process p;
  return p;
}

// Spies are called on a snapshot (with references held) so that one may revoke itself.
std::vector<IInitializeSpy*> SnapshotSpies() {
  std::vector<IInitializeSpy*> out;
  for (Spy& s : State().spies) {
    s.spy->AddRef();
    out.push_back(s.spy);
  }
  return out;
}

void ReleaseAll(std::vector<IInitializeSpy*>& spies) {
  for (IInitializeSpy* s : spies) s->Release();
  spies.clear();
}

// The first call joins an apartment and returns S_OK; a nested call in the same mode only counts
// and returns S_FALSE, but still needs its own Leave. Nested calls in the other mode are refused
// without counting.
HRESULT Enter(DWORD coinit) {
  ThreadState& t = State();
  const bool wantMta = (coinit & COINIT_APARTMENTTHREADED) == 0;
  if (t.count > 0) {
    if (t.mta != wantMta) return RPC_E_CHANGED_MODE;
    ++t.count;
    return S_FALSE;
  }
  Process& p = Proc();
  std::lock_guard lock(p.m);
  t.mta = wantMta;
  if (wantMta) {
    // The first MTA thread creates the id and later ones share it. After the last has left, the
    // next MTA gets a new id.
    if (p.mtaThreads++ == 0) p.mtaId = p.nextApartment++;
    t.apartment = p.mtaId;
  } else {
    t.apartment = p.nextApartment++;
    // An STA becomes the main one when no other holds that place; Leave frees it for the next new
    // STA.
    t.mainSta = !p.mainStaTaken;
    p.mainStaTaken = true;
  }
  t.count = 1;
  return S_OK;
}

void Leave() {
  ThreadState& t = State();
  if (t.count == 0) return;
  if (--t.count > 0) return;
  Process& p = Proc();
  uint64_t ended = 0;
  void (*hook)(uint64_t) = nullptr;
  {
    std::lock_guard lock(p.m);
    if (t.mta) {
      // Ended stays 0 while other threads remain in the MTA, so the hook runs only for an
      // apartment that is really gone.
      if (--p.mtaThreads == 0) {
        ended = p.mtaId;
        p.mtaId = 0;
      }
    } else {
      ended = t.apartment;
      if (t.mainSta) p.mainStaTaken = false;
    }
    hook = p.teardown;
  }
  t.apartment = 0;
  t.mainSta = false;
  t.mta = false;
  // Called after the lock is released: the thread no longer counts as initialised, so a hook
  // asking for the current apartment would take the same non-recursive mutex.
  if (ended && hook) hook(ended);
}

}  // namespace

// A thread that never initialised reports the MTA's id, or 0 when there is no MTA.
uint64_t CurrentApartmentId() {
  if (State().count > 0) return State().apartment;
  Process& p = Proc();
  std::lock_guard lock(p.m);
  return p.mtaId;
}

bool CanCallCom() {
  if (State().count > 0) return true;
  Process& p = Proc();
  std::lock_guard lock(p.m);
  return p.mtaThreads > 0;
}

void SetApartmentTeardownHook(void (*hook)(uint64_t)) {
  Process& p = Proc();
  std::lock_guard lock(p.m);
  p.teardown = hook;
}

bool IsThreadInitialized() { return State().count > 0; }

// The pointer is per thread and not owned, so the pump must stay alive until it is replaced or set
// to null.
void SetApartmentPump(ApartmentPump* pump) { State().pump = pump; }

ApartmentPump* FindApartmentPump() { return State().pump; }

// Returns S_OK once done reports true, S_FALSE on timeout, or the pump's failure code. The test
// comes before the clock, so a zero timeout still checks once and a finished wait never reports a
// timeout.
HRESULT WaitInApartmentRaw(DWORD timeoutMs, int wakeFd, bool (*done)(void*), void* ctx) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (;;) {
    if (done(ctx)) return S_OK;
    DWORD left = INFINITE;
    if (timeoutMs != INFINITE) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      if (spent >= timeoutMs) return S_FALSE;
      // Each round passes on only the remaining time: with a timeout of 50 and 20 spent, left is
      // 30.
      left = DWORD(timeoutMs - spent);
    }
    if (ApartmentPump* pump = FindApartmentPump()) {
      HRESULT hr = pump->PumpOnce(left, wakeFd);
      if (FAILED(hr)) return hr;
    } else if (wakeFd >= 0) {
      pollfd p{wakeFd, POLLIN, 0};
      // Capped at 1 ms so that done is tested again even when nothing signals wakeFd.
      poll(&p, 1, int(std::min<DWORD>(left, 1)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

}  // namespace vl::com::internal

using namespace vl::com::internal;

extern "C" {

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
  const DWORD known = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
  // Unknown flags are refused before any spy is told.
  if (dwCoInit & ~known) return E_INVALIDARG;
  // The same snapshot serves both rounds, so a spy revoked in between still gets its second call
  // and stays alive for it.
  auto spies = SnapshotSpies();
  for (IInitializeSpy* s : spies) s->PreInitialize(dwCoInit, State().count);
  HRESULT hr = Enter(dwCoInit);
  // A spy's PostInitialize result becomes the result the next spy and the caller see.
  for (IInitializeSpy* s : spies) hr = s->PostInitialize(hr, dwCoInit, State().count);
  ReleaseAll(spies);
  return hr;
}

void CoUninitialize() {
  // An unmatched call is ignored and no spy hears of it.
  if (State().count == 0) return;
  auto spies = SnapshotSpies();
  for (IInitializeSpy* s : spies) s->PreUninitialize(State().count);
  Leave();
  for (IInitializeSpy* s : spies) s->PostUninitialize(State().count);
  ReleaseAll(spies);
}

HRESULT CoGetApartmentType(APTTYPE* pAptType, APTTYPEQUALIFIER* pAptQualifier) {
  if (!pAptType || !pAptQualifier) return E_INVALIDARG;
  *pAptType = APTTYPE_CURRENT;
  *pAptQualifier = APTTYPEQUALIFIER_NONE;
  auto& t = State();
  if (t.count > 0) {
    *pAptType = t.mta ? APTTYPE_MTA : (t.mainSta ? APTTYPE_MAINSTA : APTTYPE_STA);
    return S_OK;
  }
  if (CanCallCom()) {
    // A thread that never initialised belongs to the process's MTA while it exists.
    *pAptType = APTTYPE_MTA;
    *pAptQualifier = APTTYPEQUALIFIER_IMPLICIT_MTA;
    return S_OK;
  }
  return CO_E_NOTINITIALIZED;
}

HRESULT CoRegisterInitializeSpy(IInitializeSpy* pSpy, ULARGE_INTEGER* puliCookie) {
  if (!pSpy || !puliCookie) return E_INVALIDARG;
  IInitializeSpy* held = nullptr;
  // QueryInterface returns a counted reference, which the list keeps until revocation or thread
  // end.
  HRESULT hr = pSpy->QueryInterface(__uuidof(IInitializeSpy), reinterpret_cast<void**>(&held));
  if (FAILED(hr)) return hr;
  auto& t = State();
  const uint32_t id = t.nextSpyId++;
  t.spies.push_back({id, held});
  puliCookie->u.LowPart = id;
  puliCookie->u.HighPart = ThreadTag();
  return S_OK;
}

HRESULT CoRevokeInitializeSpy(ULARGE_INTEGER uliCookie) {
  auto& t = State();
  if (uliCookie.u.HighPart != ThreadTag()) return E_INVALIDARG;
  for (auto it = t.spies.begin(); it != t.spies.end(); ++it) {
    if (it->id == uliCookie.u.LowPart) {
      IInitializeSpy* s = it->spy;
      // The entry leaves the list before Release, since releasing may run the spy's own code,
      // which could change the list.
      t.spies.erase(it);
      s->Release();
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT CoRegisterPSClsid(REFIID riid, REFCLSID rclsid) {
  if (!CanCallCom()) return CO_E_NOTINITIALIZED;
  auto& p = Proc();
  std::lock_guard lock(p.m);
  // A null CLSID removes the mapping; removing an absent one also succeeds.
  if (IsEqualGUID(rclsid, GUID_NULL)) {
    p.psClsids.erase(riid);
  } else {
    p.psClsids[riid] = rclsid;
  }
  return S_OK;
}

HRESULT CoGetPSClsid(REFIID riid, CLSID* pClsid) {
  if (!pClsid) return E_INVALIDARG;
  if (!CanCallCom()) return CO_E_NOTINITIALIZED;
  auto& p = Proc();
  std::lock_guard lock(p.m);
  auto it = p.psClsids.find(riid);
  // An unknown interface leaves *pClsid unchanged.
  if (it == p.psClsids.end()) return REGDB_E_IIDNOTREG;
  *pClsid = it->second;
  return S_OK;
}

}  // extern "C"
