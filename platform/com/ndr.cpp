// The generic proxy/stub engine: one libffi closure per interface slot turns a call on a proxy
// into a request built from the method's parameter descriptors; the stub decodes the request and
// calls the object's slot through libffi. NdrDllGetClassObject hands out the factory over a list
// of proxy files.
#include "com/marshal.h"

#include "com/bstr.h"
#include "com/guid.h"
#include "com/local_object_internal.h"
#include "com/wire.h"

#include <ffi.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace vl::com {
namespace {

// Size of the fixed array in which the stub collects a LongsOut structure; Invoke refuses a
// descriptor with a larger count.
constexpr uint16_t kMaxLongs = 16;

// Walks down the base chain to the table that covers the slot. With a base covering slots 3 to 6
// and a derived table starting at 7, slot 5 goes to the base and gives its methods[2]. IUnknown's
// slots 0 to 2 have no descriptor and give null.
const NdrMethod* FindMethod(const NdrInterface* info, ULONG slot) {
  if (slot < 3) return nullptr;
  while (info && slot < info->firstSlot) info = info->base;
  if (!info || slot >= ULONG(info->firstSlot) + info->methodCount) return nullptr;
  return &info->methods[slot - info->firstSlot];
}

// Counts from slot 0, inherited slots included: firstSlot 7 with 2 methods gives 9.
ULONG SlotCount(const NdrInterface* info) { return ULONG(info->firstSlot) + info->methodCount; }

// The kinds whose argument points at storage of the caller that the reply fills. ProxyCall demands
// a non-null pointer for them before it touches anything.
bool IsOut(NdrKind k) {
  switch (k) {
    case NdrKind::Int32Out:
    case NdrKind::UInt64Out:
    case NdrKind::Int16Out:
    case NdrKind::BstrOut:
    case NdrKind::LongsOut:
    case NdrKind::InterfaceOut:
      return true;
    default:
      return false;
  }
}

// The type of the argument as it is passed, not of what it points to: out parameters, strings,
// GUID references, byte arrays and interfaces all go as pointers.
ffi_type* FfiType(NdrKind k) {
  switch (k) {
    case NdrKind::Int32In:
      return &ffi_type_sint32;
    case NdrKind::UInt64In:
      return &ffi_type_uint64;
    case NdrKind::DoubleIn:
      return &ffi_type_double;
    case NdrKind::Int16In:
      return &ffi_type_sint16;
    default:
      return &ffi_type_pointer;
  }
}

// A slot's call interface, shared by its proxy closure and its stub call.
struct SlotCall {
  const NdrInterface* iface;
  ULONG slot;
  const NdrMethod* method;
  // libffi keeps the pointer to the argument types given at preparation, so `types` must not grow
  // or be replaced afterwards.
  ffi_cif cif;
  std::vector<ffi_type*> types;
};

// `slots` is the vtable memory, with two header words before slot 0. `calls` owns the SlotCall
// objects that the closures hold as raw user data, so both must live as long as a proxy may be
// called.
struct ProxyVtbl {
  std::vector<void*> slots;
  std::vector<std::unique_ptr<SlotCall>> calls;
};

std::unique_ptr<SlotCall> MakeSlotCall(const NdrInterface* iface, ULONG slot, const NdrMethod* m) {
  auto c = std::make_unique<SlotCall>();
  c->iface = iface;
  c->slot = slot;
  c->method = m;
  // The object pointer is a hidden first argument, which is why parameter i is found at index i +
  // 1 throughout this engine.
  c->types.push_back(&ffi_type_pointer);
  for (uint16_t i = 0; i < m->paramCount; ++i) c->types.push_back(FfiType(m->params[i].kind));
  if (ffi_prep_cif(&c->cif, FFI_DEFAULT_ABI, unsigned(c->types.size()), &ffi_type_sint32, c->types.data()) != FFI_OK)
    return nullptr;
  return c;
}

// ---- proxy side ----

struct ProxyCore;

// The face a caller holds: its vtable pointer first, as every interface pointer.
struct ProxyFace {
  // Must stay the first member: a caller treats the address of the face as an interface pointer
  // and reads the vtable from its first word.
  void** vtbl;
  ProxyCore* core;
};

// One proxy with two identities. As IRpcProxyBuffer it has its own reference count and
// QueryInterface; its face, the pointer callers use, sends IUnknown calls to `outer`. CreateProxy
// fills in the face after construction.
struct ProxyCore final : IRpcProxyBuffer {
  ProxyFace face{};
  // Held here without a reference of the core's own. The one CreateProxy adds belongs to the face
  // pointer it returns and is dropped through FaceRelease.
  IUnknown* outer;  // the proxy manager that owns this buffer
  IRpcChannelBuffer* channel = nullptr;
  const NdrInterface* iface;
  std::atomic<ULONG> refs{1};

  ProxyCore(IUnknown* o, const NdrInterface* i) : outer(o), iface(i) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IRpcProxyBuffer))) {
      *ppv = static_cast<IRpcProxyBuffer*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs;
    if (n == 0) {
      // Gives back the channel reference before the core goes away.
      Disconnect();
      delete this;
    }
    return n;
  }
  HRESULT STDMETHODCALLTYPE Connect(IRpcChannelBuffer* ch) override {
    if (!ch) return E_INVALIDARG;
    // The new channel is referenced before the old one is released, so connecting the same channel
    // again cannot drop its last reference in between.
    ch->AddRef();
    if (channel) channel->Release();
    channel = ch;
    return S_OK;
  }
  // May be called repeatedly, since the pointer is cleared. Calls on the face then fail with
  // RPC_E_DISCONNECTED until Connect is called again.
  void STDMETHODCALLTYPE Disconnect() override {
    if (channel) channel->Release();
    channel = nullptr;
  }
};

// Asking the outer object keeps one COM identity across the proxies it owns; the core's own
// QueryInterface would expose IRpcProxyBuffer instead.
HRESULT STDMETHODCALLTYPE FaceQueryInterface(ProxyFace* self, REFIID riid, void** ppv) {
  return self->core->outer->QueryInterface(riid, ppv);
}
ULONG STDMETHODCALLTYPE FaceAddRef(ProxyFace* self) { return self->core->outer->AddRef(); }
ULONG STDMETHODCALLTYPE FaceRelease(ProxyFace* self) { return self->core->outer->Release(); }

// Drops what a partly decoded reply already stored in the caller's variables. An args entry is the
// address of the argument, so an out pointer takes one dereference to reach and a second to reach
// the caller's variable.
void FreeOuts(const NdrMethod* m, void** args) {
  for (uint16_t i = 0; i < m->paramCount; ++i) {
    void* p = *static_cast<void**>(args[i + 1]);
    if (!p) continue;
    switch (m->params[i].kind) {
      case NdrKind::BstrOut:
        SysFreeString(*static_cast<BSTR*>(p));
        *static_cast<BSTR*>(p) = nullptr;
        break;
      case NdrKind::InterfaceOut:
        if (auto* u = *static_cast<IUnknown**>(p)) u->Release();
        *static_cast<IUnknown**>(p) = nullptr;
        break;
      default:
        break;
    }
  }
}

// Frees nothing, so owned values must go through FreeOuts first. The out pointers must be
// non-null, which ProxyCall checks beforehand.
void ZeroOuts(const NdrMethod* m, void** args) {
  for (uint16_t i = 0; i < m->paramCount; ++i) {
    void* p = *static_cast<void**>(args[i + 1]);
    switch (m->params[i].kind) {
      case NdrKind::Int32Out:
        *static_cast<int32_t*>(p) = 0;
        break;
      case NdrKind::UInt64Out:
        *static_cast<uint64_t*>(p) = 0;
        break;
      case NdrKind::Int16Out:
        *static_cast<int16_t*>(p) = 0;
        break;
      case NdrKind::BstrOut:
        *static_cast<BSTR*>(p) = nullptr;
        break;
      case NdrKind::InterfaceOut:
        *static_cast<IUnknown**>(p) = nullptr;
        break;
      case NdrKind::LongsOut:
        std::memset(p, 0, size_t(m->params[i].count) * 4);
        break;
      default:
        break;
    }
  }
}

// A signed count of UTF-16 units comes first, with -1 for null and 0 for empty. "abc" travels as 3
// followed by 6 bytes, without a terminator.
void PutBstr(WireWriter& w, BSTR b) {
  if (!b) {
    w.Put<int32_t>(-1);
    return;
  }
  const UINT n = SysStringLen(b);
  w.Put<int32_t>(int32_t(n));
  w.PutBytes(b, size_t(n) * 2);
}

// Reverses PutBstr. *out is null on failure as well as for a null string, so the return value
// tells them apart.
bool GetBstr(WireReader& r, BSTR* out) {
  *out = nullptr;
  int32_t n;
  if (!r.Get(&n)) return false;
  if (n == -1) return true;
  // The count comes from the other process, so it is held against the bytes left before any
  // allocation: a count of 3 needs 6 bytes.
  if (n < 0 || size_t(n) * 2 > r.left()) return r.Fail();
  const uint8_t* p = r.Take(size_t(n) * 2);
  BSTR b = SysAllocStringLen(nullptr, UINT(n));
  if (!b) return r.Fail();
  std::memcpy(b, p, size_t(n) * 2);
  *out = b;
  return true;
}

// Checks and zeroes the out parameters, writes the in parameters in declaration order, sends the
// request, then reads the HRESULT and the outs in the same order. Stub::Invoke mirrors this
// layout, so a change to one side needs the same change in the other.
HRESULT ProxyCall(ProxyFace* self, const SlotCall* call, void** args) {
  const NdrMethod* m = call->method;
  if (m->local) return RPC_E_INVALIDMETHOD;
  // Comes before ZeroOuts, which writes through these pointers without a test.
  for (uint16_t i = 0; i < m->paramCount; ++i)
    if (IsOut(m->params[i].kind) && !*static_cast<void**>(args[i + 1])) return RPC_X_NULL_REF_POINTER;
  // From here on a failing return leaves the outs zero or null, so a caller that ignores the error
  // does not use stale values.
  ZeroOuts(m, args);
  IRpcChannelBuffer* ch = self->core->channel;
  if (!ch) return RPC_E_DISCONNECTED;
  WireWriter req;
  for (uint16_t i = 0; i < m->paramCount; ++i) {
    const NdrParam& p = m->params[i];
    void* a = args[i + 1];
    switch (p.kind) {
      case NdrKind::Int32In:
        req.Put(*static_cast<int32_t*>(a));
        break;
      case NdrKind::UInt64In:
        req.Put(*static_cast<uint64_t*>(a));
        break;
      case NdrKind::DoubleIn:
        req.Put(*static_cast<double*>(a));
        break;
      case NdrKind::Int16In:
        req.Put(*static_cast<int16_t*>(a));
        break;
      case NdrKind::BstrIn:
        PutBstr(req, *static_cast<BSTR*>(a));
        break;
      case NdrKind::WideStringIn: {
        const WCHAR* s = *static_cast<const WCHAR**>(a);
        if (!s) return RPC_X_NULL_REF_POINTER;
        // The length travels without the terminator; the stub restores it.
        size_t n = 0;
        while (s[n]) ++n;
        req.Put<uint32_t>(uint32_t(n));
        req.PutBytes(s, n * 2);
        break;
      }
      case NdrKind::GuidIn: {
        const GUID* g = *static_cast<const GUID**>(a);
        if (!g) return RPC_X_NULL_REF_POINTER;
        // The stub reads the GUID's first four bytes as an int32, so both sides must place it on a
        // 4-byte boundary.
        req.Align(4);
        req.PutBytes(g, sizeof(GUID));
        break;
      }
      case NdrKind::BytesIn: {
        // For BytesIn, `count` is the index of the parameter that holds the length, not the length
        // itself.
        if (p.count >= m->paramCount || m->params[p.count].kind != NdrKind::Int32In) return RPC_X_BAD_STUB_DATA;
        const int32_t len = *static_cast<int32_t*>(args[p.count + 1]);
        const BYTE* data = *static_cast<const BYTE**>(a);
        if (len < 0) return RPC_S_INVALID_BOUND;
        if (!data && len > 0) return RPC_X_NULL_REF_POINTER;
        // The length thus travels twice, here and as its own parameter, and the stub refuses the
        // request if the two differ.
        req.Put<uint32_t>(uint32_t(len));
        req.PutBytes(data, size_t(len));
        break;
      }
      case NdrKind::InterfaceIn: {
        HRESULT hr = ch->MarshalInterface(&req, *p.iid, *static_cast<IUnknown**>(a));
        if (FAILED(hr)) return hr;
        break;
      }
      default:
        break;
    }
  }
  WireReader rep;
  // This result tells whether the call got through; the object's own HRESULT is the first value in
  // the reply. The IID sent is that of the proxy's interface, even when a base table describes the
  // method.
  HRESULT hr = ch->SendReceive(*call->iface->iid, call->slot, &req, &rep);
  if (FAILED(hr)) return hr;
  HRESULT callHr;
  if (!rep.Get(&callHr)) return RPC_X_BAD_STUB_DATA;
  // The stub writes no outs after a failed HRESULT, so there is nothing more to read and the outs
  // stay zeroed.
  if (FAILED(callHr)) return callHr;
  for (uint16_t i = 0; i < m->paramCount && rep.ok(); ++i) {
    const NdrParam& p = m->params[i];
    void* out = *static_cast<void**>(args[i + 1]);
    switch (p.kind) {
      case NdrKind::Int32Out:
        rep.Get(static_cast<int32_t*>(out));
        break;
      case NdrKind::UInt64Out:
        rep.Get(static_cast<uint64_t*>(out));
        break;
      case NdrKind::Int16Out:
        rep.Get(static_cast<int16_t*>(out));
        break;
      case NdrKind::BstrOut:
        GetBstr(rep, static_cast<BSTR*>(out));
        break;
      case NdrKind::LongsOut:
        for (uint16_t k = 0; k < p.count; ++k) {
          int32_t v = 0;
          rep.Get(&v);
          std::memcpy(static_cast<uint8_t*>(out) + 4 * k, &v, 4);
        }
        break;
      case NdrKind::InterfaceOut:
        // The failure is recorded in the reader so that it ends the loop and shares the clean-up
        // below.
        if (FAILED(ch->UnmarshalInterface(&rep, *p.iid, static_cast<void**>(out)))) rep.Fail();
        break;
      default:
        break;
    }
  }
  // Leftover bytes mean the two sides disagree about the layout, so the values already read are
  // not kept. References and strings are freed before the zeroing would lose them.
  if (!rep.ok() || rep.left() != 0) {
    FreeOuts(m, args);
    ZeroOuts(m, args);
    return RPC_X_BAD_STUB_DATA;
  }
  // Passes on success codes other than S_OK, such as S_FALSE.
  return callHr;
}

// The common target of the closures in a proxy vtable. `user` is the SlotCall bound when the
// closure was prepared, and args[0] is the address of the face pointer the caller used.
void ClosureEntry(ffi_cif*, void* ret, void** args, void* user) {
  auto* call = static_cast<const SlotCall*>(user);
  auto* self = *static_cast<ProxyFace**>(args[0]);
  // libffi expects a small integer result widened to ffi_arg. Going through int64_t extends the
  // sign, so on a 64-bit target 0x80004005 is stored as 0xFFFFFFFF80004005.
  HRESULT hr = ProxyCall(self, call, args);
  *static_cast<ffi_arg*>(ret) = ffi_arg(int64_t(hr));
}

// Stands in slots that no descriptor covers, so calling one gives an error instead of jumping
// through a null entry.
HRESULT STDMETHODCALLTYPE MissingSlot(ProxyFace*) { return RPC_E_INVALIDMETHOD; }

// Vtables are made once per interface description and kept for the process, as code is.
const ProxyVtbl* FindProxyVtbl(const NdrInterface* iface) {
  static std::mutex m;
  static std::map<const NdrInterface*, std::unique_ptr<ProxyVtbl>> cache;
  // Held through the whole build, so two threads asking for the same interface cannot both make
  // its vtable.
  std::lock_guard lock(m);
  // A reference into the map. It is filled only at the end, so after a failed build it stays null
  // and the next call tries again.
  auto& slot = cache[iface];
  if (slot) return slot.get();
  auto v = std::make_unique<ProxyVtbl>();
  const ULONG n = SlotCount(iface);
  // Two words before the slots, as a compiled vtable has: offset to top, type information.
  v->slots.assign(n + 2, reinterpret_cast<void*>(&MissingSlot));
  v->slots[0] = nullptr;
  v->slots[1] = const_cast<void*>(iface->typeInfo);
  v->slots[2] = reinterpret_cast<void*>(&FaceQueryInterface);
  v->slots[3] = reinterpret_cast<void*>(&FaceAddRef);
  v->slots[4] = reinterpret_cast<void*>(&FaceRelease);
  // Slot s sits at index s + 2 because of the two header words: slot 3, the first after IUnknown,
  // is slots[5].
  for (ULONG s = 3; s < n; ++s) {
    const NdrMethod* method = FindMethod(iface, s);
    if (!method) continue;
    auto call = MakeSlotCall(iface, s, method);
    if (!call) return nullptr;
    void* code = nullptr;
    // libffi gives two addresses: `closure` for writing the closure and `code` for calling it. The
    // vtable must hold `code`.
    auto* closure = static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &code));
    if (!closure || ffi_prep_closure_loc(closure, &call->cif, &ClosureEntry, call.get(), code) != FFI_OK)
      return nullptr;
    v->slots[s + 2] = code;
    // Moving the unique_ptr leaves the SlotCall where it is, so the address bound into the closure
    // stays valid.
    v->calls.push_back(std::move(call));
  }
  slot = std::move(v);
  return slot.get();
}

// ---- stub side ----

class Stub final : public internal::LocalObject<IRpcStubBuffer> {
 public:
  // Takes over the caller's reference. `server` must be the pointer for iface's own IID, since
  // Invoke picks methods from its vtable by slot number.
  Stub(IUnknown* server, const NdrInterface* iface) : server_(server), iface_(iface) {}
  ~Stub() override { server_->Release(); }
  HRESULT STDMETHODCALLTYPE Invoke(ULONG slot, WireReader* rd, WireWriter* reply, IRpcChannelBuffer* ch) override;

 private:
  IUnknown* server_;  // the interface of iface_, owned
  const NdrInterface* iface_;
};

// Holds one argument while the stub calls the object. `value` is what libffi passes; the other
// members are the storage that value.ptr may point to, so an ArgStore must not move once its
// argument is decoded.
struct ArgStore {
  union {
    int32_t i32;
    uint64_t u64;
    double f64;
    int16_t i16;
    void* ptr;
  } value{};
  int32_t i32Out = 0;
  uint64_t u64Out = 0;
  int16_t i16Out = 0;
  BSTR bstr = nullptr;
  IUnknown* itf = nullptr;
  int32_t longs[kMaxLongs] = {};
  std::u16string text;
  GUID guid{};
  uint32_t byteCount = 0;
};

// Uses the same cached description as the proxy side, so both prepare a slot's arguments alike.
// The first stub call on an interface therefore builds the proxy vtable too.
const SlotCall* FindSlotCall(const NdrInterface* iface, ULONG slot) {
  const ProxyVtbl* v = FindProxyVtbl(iface);
  if (!v) return nullptr;
  for (const auto& c : v->calls)
    if (c->slot == slot) return c.get();
  return nullptr;
}

// Decodes the request, calls the object and encodes the reply. S_OK means only that a reply was
// written; the object's own HRESULT, failed or not, travels inside it.
HRESULT Stub::Invoke(ULONG slot, WireReader* rd, WireWriter* reply, IRpcChannelBuffer* ch) {
  const SlotCall* call = FindSlotCall(iface_, slot);
  if (!call || call->method->local) return RPC_E_INVALIDMETHOD;
  const NdrMethod* m = call->method;
  // Sized once and not resized later, because value.ptr and argv point into these elements.
  std::vector<ArgStore> st(m->paramCount);
  std::vector<void*> argv(m->paramCount + 1);
  void* self = server_;
  argv[0] = &self;
  // Gives the object a non-null pointer for an array of length zero.
  static const BYTE kEmpty = 0;
  // Clears what it frees, and the code below does the same, so a value released early is not
  // released again here.
  auto cleanup = [&] {
    for (uint16_t i = 0; i < m->paramCount; ++i) {
      SysFreeString(st[i].bstr);
      if (st[i].itf) st[i].itf->Release();
      st[i].bstr = nullptr;
      st[i].itf = nullptr;
    }
  };
  for (uint16_t i = 0; i < m->paramCount && rd->ok(); ++i) {
    const NdrParam& p = m->params[i];
    ArgStore& a = st[i];
    // libffi takes the address of an argument, not the argument, also for pointers: an out
    // parameter passes &value, and value.ptr holds the address of its storage.
    argv[i + 1] = &a.value;
    switch (p.kind) {
      case NdrKind::Int32In:
        rd->Get(&a.value.i32);
        break;
      case NdrKind::UInt64In:
        rd->Get(&a.value.u64);
        break;
      case NdrKind::DoubleIn:
        rd->Get(&a.value.f64);
        break;
      case NdrKind::Int16In:
        rd->Get(&a.value.i16);
        break;
      case NdrKind::Int32Out:
        a.value.ptr = &a.i32Out;
        break;
      case NdrKind::UInt64Out:
        a.value.ptr = &a.u64Out;
        break;
      case NdrKind::Int16Out:
        a.value.ptr = &a.i16Out;
        break;
      case NdrKind::BstrIn:
        GetBstr(*rd, &a.bstr);
        a.value.ptr = a.bstr;
        break;
      case NdrKind::BstrOut:
        a.value.ptr = &a.bstr;
        break;
      case NdrKind::WideStringIn: {
        uint32_t n = 0;
        if (!rd->Get(&n) || size_t(n) * 2 > rd->left()) {
          rd->Fail();
          break;
        }
        const uint8_t* s = rd->Take(size_t(n) * 2);
        // A u16string keeps a NUL after its last unit, so the object gets a terminated string
        // although none travelled.
        a.text.resize(n);
        if (n) std::memcpy(a.text.data(), s, size_t(n) * 2);
        a.value.ptr = a.text.data();
        break;
      }
      case NdrKind::GuidIn: {
        // The GUID travels at 4-byte alignment.
        int32_t first;
        if (!rd->Get(&first)) break;
        const uint8_t* rest = rd->Take(sizeof(GUID) - 4);
        if (!rest) break;
        std::memcpy(&a.guid, &first, 4);
        std::memcpy(reinterpret_cast<uint8_t*>(&a.guid) + 4, rest, sizeof(GUID) - 4);
        a.value.ptr = &a.guid;
        break;
      }
      case NdrKind::LongsOut:
        if (p.count > kMaxLongs) return RPC_X_BAD_STUB_DATA;
        a.value.ptr = a.longs;
        break;
      case NdrKind::BytesIn: {
        if (!rd->Get(&a.byteCount) || a.byteCount > rd->left()) {
          rd->Fail();
          break;
        }
        const uint8_t* data = rd->Take(a.byteCount);
        // Points at the request's bytes without copying them here, so the request must stay alive
        // until the object's method returns.
        a.value.ptr = a.byteCount ? const_cast<uint8_t*>(data) : const_cast<BYTE*>(&kEmpty);
        break;
      }
      case NdrKind::InterfaceIn:
        if (FAILED(ch->UnmarshalInterface(rd, *p.iid, reinterpret_cast<void**>(&a.itf)))) rd->Fail();
        a.value.ptr = a.itf;
        break;
      case NdrKind::InterfaceOut:
        a.value.ptr = &a.itf;
        break;
    }
  }
  // A sized array must carry exactly the count its length parameter gives.
  for (uint16_t i = 0; i < m->paramCount && rd->ok(); ++i) {
    // Done after the decode loop because the length parameter may come after the array it counts.
    // A length of 5 with 4 bytes sent fails the request.
    const NdrParam& p = m->params[i];
    if (p.kind != NdrKind::BytesIn) continue;
    if (p.count >= m->paramCount || m->params[p.count].kind != NdrKind::Int32In ||
        st[p.count].value.i32 < 0 || uint32_t(st[p.count].value.i32) != st[i].byteCount)
      rd->Fail();
  }
  // Nothing has reached the object yet, so a malformed or overlong request is dropped without side
  // effects on it.
  if (!rd->ok() || rd->left() != 0) {
    cleanup();
    return RPC_X_BAD_STUB_DATA;
  }
  // The first word of an interface pointer is its vtable, and `slot` counts from QueryInterface at
  // 0, so it indexes the table directly.
  void* fn = (*reinterpret_cast<void***>(server_))[slot];
  // Must be ffi_arg rather than HRESULT, as libffi may write a full register for a small integer
  // result; the low 32 bits are taken back below.
  ffi_arg ret = 0;
  ffi_call(const_cast<ffi_cif*>(&call->cif), reinterpret_cast<void (*)()>(fn), &ret, argv.data());
  const HRESULT hr = HRESULT(int32_t(ret));
  // [in] interfaces were the stub's own references.
  for (uint16_t i = 0; i < m->paramCount; ++i)
    if (m->params[i].kind == NdrKind::InterfaceIn && st[i].itf) {
      st[i].itf->Release();
      st[i].itf = nullptr;
    }
  for (uint16_t i = 0; i < m->paramCount; ++i)
    if (m->params[i].kind == NdrKind::BstrIn) {
      // Only BstrIn strings go here. A BstrOut string shares the same member but must last until
      // it has been written to the reply.
      SysFreeString(st[i].bstr);
      st[i].bstr = nullptr;
    }
  // Remembers where this reply starts, so that a failure halfway through the outs can cut it off
  // again.
  size_t mark = reply->data().size();
  reply->Put<HRESULT>(hr);
  // After a failed call the proxy expects no outs; whatever the object still stored in them is
  // freed by cleanup.
  if (SUCCEEDED(hr)) {
    for (uint16_t i = 0; i < m->paramCount; ++i) {
      const NdrParam& p = m->params[i];
      ArgStore& a = st[i];
      switch (p.kind) {
        case NdrKind::Int32Out:
          reply->Put(a.i32Out);
          break;
        case NdrKind::UInt64Out:
          reply->Put(a.u64Out);
          break;
        case NdrKind::Int16Out:
          reply->Put(a.i16Out);
          break;
        case NdrKind::BstrOut:
          PutBstr(*reply, a.bstr);
          break;
        case NdrKind::LongsOut:
          for (uint16_t k = 0; k < p.count; ++k) reply->Put(a.longs[k]);
          break;
        case NdrKind::InterfaceOut: {
          // Writes a reference for the peer; the one the object returned stays with the stub and
          // is released by cleanup.
          HRESULT mh = ch->MarshalInterface(reply, *p.iid, a.itf);
          if (FAILED(mh)) {
            cleanup();
            reply->data().resize(mark);
            return mh;
          }
          break;
        }
        default:
          break;
      }
    }
  }
  cleanup();
  return S_OK;
}

// ---- the class factory, kept in the caller's 32-byte buffer ----

const NdrInterface* FindInterface(const ProxyFileInfo* const* files, REFIID riid) {
  // Goes through two nested lists, files and their interfaces, each ended by a null pointer. The
  // first table with the IID wins.
  for (; files && *files; ++files)
    for (const NdrInterface* const* i = (*files)->interfaces; i && *i; ++i)
      if (IsEqualIID(*(*i)->iid, riid)) return *i;
  return nullptr;
}

// Makes proxies and stubs for the interfaces in the proxy file list. It keeps only the pointer to
// that list, so the list must outlive the factory.
class PSFactory final : public IPSFactoryBuffer {
 public:
  explicit PSFactory(const ProxyFileInfo* const* files) : files_(files) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IPSFactoryBuffer))) {
      *ppv = static_cast<IPSFactoryBuffer*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The buffer belongs to the caller: the count only tells it when the factory is unused.
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(__atomic_add_fetch(&refs_, 1, __ATOMIC_SEQ_CST)); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(__atomic_sub_fetch(&refs_, 1, __ATOMIC_SEQ_CST)); }
  // On success the caller owns two references of different kinds: *proxy counts on the core, *ppv
  // counts on `outer`. Both results are null on the failures after the pointer check.
  HRESULT STDMETHODCALLTYPE CreateProxy(IUnknown* outer, REFIID riid, IRpcProxyBuffer** proxy, void** ppv) override {
    if (!proxy || !ppv) return E_POINTER;
    *proxy = nullptr;
    *ppv = nullptr;
    if (!outer) return E_INVALIDARG;
    const NdrInterface* iface = FindInterface(files_, riid);
    if (!iface) return E_NOINTERFACE;
    const ProxyVtbl* v = FindProxyVtbl(iface);
    if (!v) return E_OUTOFMEMORY;
    auto* core = new (std::nothrow) ProxyCore(outer, iface);
    if (!core) return E_OUTOFMEMORY;
    // Steps over the two header words so that index 0 of the face's vtable is QueryInterface, as
    // callers expect.
    core->face.vtbl = const_cast<void**>(v->slots.data()) + 2;
    core->face.core = core;
    // Pays for the interface pointer handed out in *ppv, whose Release goes to `outer`.
    outer->AddRef();
    *proxy = core;
    *ppv = &core->face;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateStub(REFIID riid, IUnknown* server, IRpcStubBuffer** stub) override {
    if (!stub) return E_POINTER;
    *stub = nullptr;
    if (!server) return E_INVALIDARG;
    const NdrInterface* iface = FindInterface(files_, riid);
    if (!iface) return E_NOINTERFACE;
    void* itf = nullptr;
    // Asks for the exact interface, since `server` may be another interface of the object with a
    // different vtable. The reference gained passes to the Stub.
    HRESULT hr = server->QueryInterface(riid, &itf);
    if (FAILED(hr)) return hr;
    *stub = new Stub(static_cast<IUnknown*>(itf), iface);
    return S_OK;
  }

 private:
  // Starts at 0 because the QueryInterface that follows construction adds the first reference.
  // Reaching 0 again destroys nothing.
  LONG refs_ = 0;
  const ProxyFileInfo* const* files_;
};
// The factory is built inside the caller's buffer, so a new member must still fit there.
static_assert(sizeof(PSFactory) <= kPSFactoryBufferSize);

}  // namespace
}  // namespace vl::com

extern "C" HRESULT NdrDllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv,
                                        const ProxyFileInfo* const* proxyFileList, const CLSID* pclsid,
                                        void* factoryBuffer) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!pclsid || !factoryBuffer || !proxyFileList) return E_INVALIDARG;
  if (!IsEqualCLSID(rclsid, *pclsid)) return CLASS_E_CLASSNOTAVAILABLE;
  void* first;
  // A zeroed buffer means no factory has been built yet. Construction puts the vtable pointer in
  // the first word, so later calls find it non-null and reuse the same factory and count.
  std::memcpy(&first, factoryBuffer, sizeof(first));
  if (!first) new (factoryBuffer) vl::com::PSFactory(proxyFileList);
  return static_cast<vl::com::PSFactory*>(factoryBuffer)->QueryInterface(riid, ppv);
}
