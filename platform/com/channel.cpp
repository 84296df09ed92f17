// Calls between processes: local servers on Unix-domain sockets in a per-user runtime folder,
// one connection per pair of processes carrying length-prefixed messages both ways, the object
// exporter (stubs per exported object and IID), proxy managers per imported object, and the
// apartment pump that serves incoming calls while the thread waits for a reply.
// The channel serves the apartment thread that connected or registered (the pool's STAs).
#include "com/marshal.h"

#include "com/apartment.h"
#include "com/classobj.h"
#include "com/guid_text.h"
#include "com/local_object_internal.h"
#include "com/wire.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Identifies a proxy manager among interface pointers.
struct IProxyManagerId : IUnknown {};
// ProxyManager::Find answers this IID locally with the manager itself and never sends it to the
// peer. A successful QueryInterface for it is what permits the static_cast to ProxyManager in
// MarshalInterface.
VL_DECLARE_IID(IProxyManagerId, "6F1D3A52-9C0B-4E57-8D0A-2B6C1E7F4A90");

namespace vl::com::internal {
namespace {

constexpr HRESULT RPC_E_INVALID_OBJECT = VL_HR(0x80010114);
constexpr uint32_t kMagic = 0x50524C56;  // "VLRP"
// 256 MiB. Send refuses a larger body, and Receive drops a connection whose header announces one,
// so both ends must agree on the limit.
constexpr uint32_t kMaxBody = 256u << 20;

// Receive accepts the range from kCall to kCreate, so the values must stay contiguous; a new kind
// needs that upper bound moved and a case in Handle.
enum Kind : uint32_t { kCall = 1, kReply = 2, kRelease = 3, kQuery = 4, kCreate = 5 };
// Says whose object a marshalled reference names, seen from the message: the process that wrote it
// (the reader needs a proxy) or the process that reads it (the reader looks in its own exports).
enum RefKind : uint32_t { kRefNull = 0, kRefSenders = 1, kRefReceivers = 2 };

// Sent as raw memory, so the layout is the wire format: 16 bytes of 32-bit fields, 8 of objectId,
// 16 of GUID and 8 for the last two fields make 48. The reserved field fills what would otherwise
// be indeterminate padding.
struct Header {
  uint32_t magic;
  uint32_t kind;
  uint32_t callId;
  uint32_t slot;
  uint64_t objectId;
  GUID iid;
  uint32_t bodyLen;
  uint32_t reserved;
};
static_assert(sizeof(Header) == 48);


// Keeps a local object alive for the peer. remoteRefs goes up by one for each reference marshalled
// out, and the entry goes away when the peer has given them all back or the connection dies.
struct Export {
  IUnknown* identity;  // owned
  uint64_t remoteRefs = 0;
  std::vector<std::pair<IID, IRpcStubBuffer*>> stubs;  // owned
};

class ProxyManager;

// Shared by the runtime's list, the proxy managers, the channels and the remote class factories.
// After Kill it leaves the list but the struct lives on for the others, which check dead before
// they send.
struct Connection {
  int fd = -1;
  bool dead = false;
  std::vector<uint8_t> in;
  // Offset of the first byte in `in` that has not been parsed yet.
  size_t inAt = 0;
  std::map<uint64_t, Export> exports;
  // Starts at 1 because 0 means "not exported yet" in MarshalInterface and is rejected in
  // UnmarshalInterface.
  uint64_t nextExport = 1;
  std::map<uint64_t, ProxyManager*> imports;  // back-pointers; a manager removes itself
  // Keyed by call id, since a nested wait may receive the reply that an outer wait on the same
  // connection is after.
  std::map<uint32_t, std::vector<uint8_t>> replies;
  uint32_t nextCall = 1;
  std::string path;  // the server socket this client connection went to
  std::chrono::steady_clock::time_point lastHeard = std::chrono::steady_clock::now();
};
using ConnPtr = std::shared_ptr<Connection>;

struct Listener {
  int fd;
  std::string path;
  CLSID clsid;
  IUnknown* classObject;  // owned
};

struct Runtime {
  std::vector<ConnPtr> conns;
  std::map<DWORD, Listener> listeners;
};

Runtime& Rt() {
  static Runtime* r = new Runtime;  // lives to the end of the process, past static destructors
  return *r;
}

// Releases the stubs before the object they were created on. Clearing both fields makes a second
// call harmless.
void ReleaseExport(Export& e) {
  for (auto& [iid, stub] : e.stubs) stub->Release();
  e.stubs.clear();
  if (e.identity) e.identity->Release();
  e.identity = nullptr;
}

// Ends a connection once; later calls return at the top. The flag is set and the exports are moved
// out before the releases, because releasing an object can run its destructor, which may come back
// to this connection. Proxy managers stay registered, and their calls then fail with
// RPC_E_DISCONNECTED.
void Kill(const ConnPtr& c) {
  if (c->dead) return;
  c->dead = true;
  if (c->fd >= 0) close(c->fd);
  c->fd = -1;
  auto exports = std::move(c->exports);
  c->exports.clear();
  for (auto& [id, e] : exports) ReleaseExport(e);
  auto& conns = Rt().conns;
  for (auto it = conns.begin(); it != conns.end(); ++it)
    if (*it == c) {
      conns.erase(it);
      break;
    }
}

bool SendAll(const ConnPtr& c, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  while (n) {
    // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would by default
    // end the process.
    ssize_t w = send(c->fd, b, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    b += w;
    n -= size_t(w);
  }
  return true;
}

HRESULT Send(const ConnPtr& c, uint32_t kind, uint32_t callId, uint64_t objectId, REFIID iid, uint32_t slot,
             const std::vector<uint8_t>& body) {
  if (c->dead) return RPC_E_DISCONNECTED;
  if (body.size() > kMaxBody) return E_OUTOFMEMORY;
  Header h{kMagic, kind, callId, slot, objectId, iid, uint32_t(body.size()), 0};
  if (!SendAll(c, &h, sizeof h) || !SendAll(c, body.data(), body.size())) {
    // Part of the message may already be out, and the peer could no longer find the next header,
    // so the stream cannot be used further.
    Kill(c);
    return RPC_S_SERVER_UNAVAILABLE;
  }
  return S_OK;
}

// Returns the export's stub for the IID, creating it on first use through the proxy/stub class
// registered for that IID. The pointer is borrowed from the export; a caller that runs other code
// while using it must add its own reference.
HRESULT GetStub(Export& e, REFIID iid, IRpcStubBuffer** out) {
  for (auto& [i, s] : e.stubs)
    if (IsEqualIID(i, iid)) {
      *out = s;
      return S_OK;
    }
  CLSID ps;
  HRESULT hr = CoGetPSClsid(iid, &ps);
  if (FAILED(hr)) return hr;
  IPSFactoryBuffer* f = nullptr;
  hr = CoGetClassObject(ps, CLSCTX_INPROC_SERVER, nullptr, __uuidof(IPSFactoryBuffer), reinterpret_cast<void**>(&f));
  if (FAILED(hr)) return hr;
  IRpcStubBuffer* stub = nullptr;
  hr = f->CreateStub(iid, e.identity, &stub);
  f->Release();
  if (FAILED(hr)) return hr;
  e.stubs.emplace_back(iid, stub);
  *out = stub;
  return S_OK;
}

HRESULT WaitReply(const ConnPtr& c, uint32_t callId, WireReader* reply);

// The channel a proxy or stub of one remote object uses.
class ObjectChannel final : public internal::LocalObject<IRpcChannelBuffer> {
 public:
  // The id is the target of SendReceive. Channels made only to marshal or unmarshal pass 0, since
  // those two methods use the connection alone.
  ObjectChannel(ConnPtr c, uint64_t id) : conn_(std::move(c)), id_(id) {}
  HRESULT STDMETHODCALLTYPE SendReceive(REFIID iid, ULONG slot, WireWriter* request, WireReader* reply) override {
    if (conn_->dead) return RPC_E_DISCONNECTED;
    const uint32_t callId = conn_->nextCall++;
    HRESULT hr = Send(conn_, kCall, callId, id_, iid, slot, request->data());
    if (FAILED(hr)) return hr;
    return WaitReply(conn_, callId, reply);
  }
  HRESULT STDMETHODCALLTYPE MarshalInterface(WireWriter* out, REFIID iid, IUnknown* object) override;
  HRESULT STDMETHODCALLTYPE UnmarshalInterface(WireReader* in, REFIID iid, void** ppv) override;

 private:
  ConnPtr conn_;
  uint64_t id_;
};

// One per imported object: the identity callers see, holding one proxy per IID.
class ProxyManager final : public IProxyManagerId {
 public:
  // Registers itself so that a later reference to the same id finds this manager, which keeps one
  // identity per remote object and connection.
  ProxyManager(ConnPtr c, uint64_t id) : conn_(std::move(c)), id_(id) { conn_->imports[id] = this; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return Find(riid, ppv, true);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) Destroy();
    return n;
  }
  // Without `ask`, the peer already vouched for the IID (it marshalled the pointer as it).
  HRESULT Find(REFIID riid, void** ppv, bool ask) {
    if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IProxyManagerId))) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    for (auto& p : proxies_)
      if (IsEqualIID(p.iid, riid)) {
        *ppv = p.face;
        AddRef();
        return S_OK;
      }
    if (ask) {
      if (conn_->dead) return RPC_E_DISCONNECTED;
      const uint32_t callId = conn_->nextCall++;
      // The peer runs the real QueryInterface and answers with its HRESULT as the body. The wait
      // serves incoming calls meanwhile.
      HRESULT hr = Send(conn_, kQuery, callId, id_, riid, 0, {});
      if (FAILED(hr)) return hr;
      WireReader rep;
      hr = WaitReply(conn_, callId, &rep);
      if (FAILED(hr)) return hr;
      HRESULT qhr;
      if (!rep.Get(&qhr)) return RPC_X_BAD_STUB_DATA;
      if (FAILED(qhr)) return qhr;
    }
    CLSID ps;
    HRESULT hr = CoGetPSClsid(riid, &ps);
    if (FAILED(hr)) return E_NOINTERFACE;
    IPSFactoryBuffer* f = nullptr;
    hr = CoGetClassObject(ps, CLSCTX_INPROC_SERVER, nullptr, __uuidof(IPSFactoryBuffer), reinterpret_cast<void**>(&f));
    if (FAILED(hr)) return hr;
    IRpcProxyBuffer* buffer = nullptr;
    void* face = nullptr;
    hr = f->CreateProxy(this, riid, &buffer, &face);
    f->Release();
    if (FAILED(hr)) return hr;
    auto* ch = new ObjectChannel(conn_, id_);
    buffer->Connect(ch);
    ch->Release();
    // No AddRef follows here, unlike on the cached path: the face must come out of CreateProxy
    // already carrying the caller's reference.
    proxies_.push_back({riid, buffer, face});
    *ppv = face;
    return S_OK;
  }
  uint64_t id() const { return id_; }
  const Connection* conn() const { return conn_.get(); }
  void AddRemoteRef() { ++remoteRefs_; }

 private:
  struct Proxy {
    IID iid;
    IRpcProxyBuffer* buffer;
    void* face;
  };
  // Gives back in one message every reference the peer counted for this object: a pointer received
  // three times sends 3. The import entry goes first, so the same id arriving later gets a new
  // manager.
  void Destroy() {
    refs_ = 1;  // proxies' teardown must not come back here
    for (auto& p : proxies_) p.buffer->Release();
    proxies_.clear();
    conn_->imports.erase(id_);
    if (!conn_->dead) {
      WireWriter w;
      w.Put<uint64_t>(remoteRefs_);
      Send(conn_, kRelease, 0, id_, GUID_NULL, 0, w.data());
    }
    delete this;
  }
  ConnPtr conn_;
  uint64_t id_;
  ULONG refs_ = 1;
  // Starts at 1 for the marshalled reference that caused this manager to be created;
  // UnmarshalInterface adds one for each further arrival.
  uint64_t remoteRefs_ = 1;
  std::vector<Proxy> proxies_;
};

HRESULT ObjectChannel::MarshalInterface(WireWriter* out, REFIID iid, IUnknown* object) {
  if (conn_->dead) return RPC_E_DISCONNECTED;
  if (!object) {
    out->Put<uint32_t>(kRefNull);
    return S_OK;
  }
  // COM identity is the IUnknown pointer, so the search through the exports below compares this
  // one and not the interface passed in.
  IUnknown* identity = nullptr;
  HRESULT hr = object->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&identity));
  if (FAILED(hr)) return hr;
  // A proxy of this connection goes back as the peer's own object.
  IProxyManagerId* pm = nullptr;
  if (SUCCEEDED(identity->QueryInterface(__uuidof(IProxyManagerId), reinterpret_cast<void**>(&pm)))) {
    auto* mgr = static_cast<ProxyManager*>(pm);
    // A proxy that belongs to another connection is not turned back; it falls through and is
    // exported like a local object, so calls are relayed through this process.
    const bool ours = mgr->conn() == conn_.get();
    const uint64_t id = mgr->id();
    pm->Release();
    if (ours) {
      identity->Release();
      out->Put<uint32_t>(kRefReceivers);
      out->Put<uint64_t>(id);
      return S_OK;
    }
  }
  uint64_t id = 0;
  for (auto& [k, e] : conn_->exports)
    if (e.identity == identity) id = k;
  const bool fresh = id == 0;
  if (fresh) {
    id = conn_->nextExport++;
    // The export takes over the reference from QueryInterface. When the object is already
    // exported, the extra reference is released instead.
    conn_->exports[id] = Export{identity, 0, {}};
  } else {
    identity->Release();
  }
  Export& e = conn_->exports[id];
  if (!IsEqualIID(iid, __uuidof(IUnknown))) {
    IRpcStubBuffer* stub;
    // Creating the stub now reports a missing proxy/stub class to the sender, before any reference
    // is written. On failure a fresh export is undone, while an existing one is left as it was.
    hr = GetStub(e, iid, &stub);
    if (FAILED(hr)) {
      if (fresh) {
        ReleaseExport(e);
        conn_->exports.erase(id);
      }
      return hr;
    }
  }
  ++e.remoteRefs;
  out->Put<uint32_t>(kRefSenders);
  out->Put<uint64_t>(id);
  return S_OK;
}

HRESULT ObjectChannel::UnmarshalInterface(WireReader* in, REFIID iid, void** ppv) {
  *ppv = nullptr;
  uint32_t kind;
  if (!in->Get(&kind)) return RPC_X_BAD_STUB_DATA;
  if (kind == kRefNull) return S_OK;
  uint64_t id;
  if (!in->Get(&id)) return RPC_X_BAD_STUB_DATA;
  if (kind == kRefReceivers) {
    auto it = conn_->exports.find(id);
    if (it == conn_->exports.end()) return RPC_X_BAD_STUB_DATA;
    // The peer sent back one of our own objects, so the caller gets the real pointer without a
    // proxy. The sender counted nothing for this kind, so remoteRefs stays unchanged.
    return it->second.identity->QueryInterface(iid, ppv);
  }
  if (kind != kRefSenders || id == 0) return RPC_X_BAD_STUB_DATA;
  ProxyManager* mgr;
  auto it = conn_->imports.find(id);
  if (it != conn_->imports.end()) {
    mgr = it->second;
    mgr->AddRef();
    mgr->AddRemoteRef();
  } else {
    mgr = new ProxyManager(conn_, id);
  }
  HRESULT hr = mgr->Find(iid, ppv, false);
  // Drops the reference taken above; on success the one held through *ppv remains. If Find failed
  // on a new manager, this destroys it, which also returns the peer's reference.
  mgr->Release();
  return hr;
}

// ---- receiving ----

void ReplyTo(const ConnPtr& c, uint32_t callId, const std::vector<uint8_t>& body) {
  Send(c, kReply, callId, 0, GUID_NULL, 0, body);
}

std::vector<uint8_t> HrBody(HRESULT hr) {
  WireWriter w;
  w.Put<HRESULT>(hr);
  return std::move(w.data());
}

IUnknown* FindClassObject(REFCLSID clsid) {
  for (auto& [cookie, l] : Rt().listeners)
    if (IsEqualCLSID(l.clsid, clsid)) return l.classObject;
  return nullptr;
}

// Runs one complete message. Calls, queries and creations are answered with a reply under the same
// call id; a release gets no answer, and malformed bodies of kRelease and kCreate end the
// connection.
void Handle(const ConnPtr& c, const Header& h, std::vector<uint8_t>&& body) {
  switch (h.kind) {
    case kReply:
      c->replies[h.callId] = std::move(body);
      return;
    case kRelease: {
      WireReader r(body.data(), body.size());
      uint64_t n = 0;
      if (!r.Get(&n)) return Kill(c);
      auto it = c->exports.find(h.objectId);
      if (it == c->exports.end()) return;
      // Subtracting a count keeps an export alive when a new reference crosses the release on its
      // way: 3 marshalled and 2 given back leaves 1. A count above what is held stops at 0 instead
      // of wrapping.
      it->second.remoteRefs = n >= it->second.remoteRefs ? 0 : it->second.remoteRefs - n;
      if (it->second.remoteRefs == 0) {
        // Taken out of the map before the release, because the object's destructor may run code
        // that uses the exports.
        Export e = std::move(it->second);
        c->exports.erase(it);
        ReleaseExport(e);
      }
      return;
    }
    case kQuery: {
      auto it = c->exports.find(h.objectId);
      if (it == c->exports.end()) return ReplyTo(c, h.callId, HrBody(RPC_E_INVALID_OBJECT));
      IUnknown* itf = nullptr;
      HRESULT hr = it->second.identity->QueryInterface(h.iid, reinterpret_cast<void**>(&itf));
      if (SUCCEEDED(hr)) {
        // Only the answer matters, as the export already holds the object. The stub is made now so
        // that a successful query means calls on that IID can be served.
        itf->Release();
        IRpcStubBuffer* stub;
        if (!IsEqualIID(h.iid, __uuidof(IUnknown)) && FAILED(GetStub(it->second, h.iid, &stub))) hr = E_NOINTERFACE;
      }
      return ReplyTo(c, h.callId, HrBody(hr));
    }
    case kCreate: {
      WireReader r(body.data(), body.size());
      CLSID clsid;
      const uint8_t* p = r.Take(sizeof clsid);
      // The body must be exactly one CLSID with nothing after it.
      if (!p || r.left()) return Kill(c);
      std::memcpy(&clsid, p, sizeof clsid);
      IUnknown* co = FindClassObject(clsid);
      IClassFactory* f = nullptr;
      HRESULT hr = co ? co->QueryInterface(__uuidof(IClassFactory), reinterpret_cast<void**>(&f)) : REGDB_E_CLASSNOTREG;
      IUnknown* obj = nullptr;
      if (SUCCEEDED(hr)) {
        hr = f->CreateInstance(nullptr, h.iid, reinterpret_cast<void**>(&obj));
        f->Release();
      }
      WireWriter w;
      w.Put<HRESULT>(hr);
      if (SUCCEEDED(hr)) {
        ObjectChannel ch(c, 0);
        // The channel is on the stack; this extra reference is never given back, so paired AddRef
        // and Release calls cannot bring it to deletion.
        ch.AddRef();
        HRESULT mh = ch.MarshalInterface(&w, h.iid, obj);
        if (FAILED(mh)) {
          // The success code is already written, so the body is restarted: a failure reply holds
          // the HRESULT alone.
          w.data().clear();
          w.Put<HRESULT>(mh);
        }
      }
      // The export has its own reference by now. If marshalling failed, this gives up the
      // reference from CreateInstance.
      if (obj) obj->Release();
      return ReplyTo(c, h.callId, w.data());
    }
    case kCall: {
      WireWriter w;
      auto it = c->exports.find(h.objectId);
      HRESULT hr = RPC_E_INVALID_OBJECT;
      IRpcStubBuffer* stub = nullptr;
      if (it != c->exports.end()) hr = GetStub(it->second, h.iid, &stub);
      if (SUCCEEDED(hr)) {
        stub->AddRef();  // a nested release of the object must not pull the stub away mid-call
        WireReader r(body.data(), body.size());
        auto* ch = new ObjectChannel(c, 0);
        hr = stub->Invoke(h.slot, &r, &w, ch);
        ch->Release();
        stub->Release();
      }
      if (FAILED(hr)) {
        // Throws away whatever the stub wrote before it failed, so the caller does not read half a
        // result.
        w.data().clear();
        w.Put<HRESULT>(hr);
      }
      return ReplyTo(c, h.callId, w.data());
    }
    default:
      return Kill(c);
  }
}

// Reads what the socket has and handles every complete message.
void Receive(const ConnPtr& c) {
  uint8_t buf[65536];
  ssize_t n = recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // Zero bytes means the peer closed its end.
  if (n <= 0) return Kill(c);
  c->lastHeard = std::chrono::steady_clock::now();
  c->in.insert(c->in.end(), buf, buf + n);
  while (!c->dead) {
    const size_t have = c->in.size() - c->inAt;
    if (have < sizeof(Header)) break;
    Header h;
    std::memcpy(&h, c->in.data() + c->inAt, sizeof h);
    if (h.magic != kMagic || h.bodyLen > kMaxBody || h.kind < kCall || h.kind > kCreate) return Kill(c);
    // With a 100-byte body a message needs 148 bytes; if 60 are here, room for the rest is
    // reserved and parsing resumes on a later call.
    if (have < sizeof h + h.bodyLen) {
      c->in.reserve(c->inAt + sizeof h + h.bodyLen);
      break;
    }
    const uint8_t* b = c->in.data() + c->inAt + sizeof h;
    std::vector<uint8_t> body(b, b + h.bodyLen);
    // The body is copied and the offset moved on before Handle runs, because Handle may wait for a
    // reply and re-enter Receive on this connection. Otherwise the nested call would handle the
    // same message again or move the buffer under it.
    c->inAt += sizeof h + h.bodyLen;
    if (c->inAt == c->in.size()) {
      c->in.clear();
      c->inAt = 0;
    }
    Handle(c, h, std::move(body));
  }
}

// The kernel reports the user id of the process at the other end; a failed lookup counts as a
// different user.
bool SameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// Takes over the descriptor, which Kill closes.
ConnPtr Adopt(int fd) {
  auto c = std::make_shared<Connection>();
  c->fd = fd;
  Rt().conns.push_back(c);
  return c;
}

class Pump final : public ApartmentPump {
 public:
  HRESULT PumpOnce(DWORD timeoutMs, int wakeFd) override {
    std::vector<pollfd> fds;
    // A copy, because handling a message can kill or add connections. It keeps them alive and
    // keeps the indexes in step with fds, whose order is listeners, connections, then wakeFd.
    std::vector<ConnPtr> conns = Rt().conns;
    std::vector<int> listenFds;
    for (auto& [cookie, l] : Rt().listeners) listenFds.push_back(l.fd);
    for (int fd : listenFds) fds.push_back({fd, POLLIN, 0});
    for (auto& c : conns) fds.push_back({c->fd, POLLIN, 0});
    // poll takes an int, so long timeouts are cut to 2^30 ms, about 12 days, and INFINITE becomes
    // -1.
    const int wait = timeoutMs == INFINITE ? -1 : int(std::min<DWORD>(timeoutMs, 1u << 30));
    if (wakeFd >= 0) fds.push_back({wakeFd, POLLIN, 0});
    if (fds.empty()) {
      // With nothing to poll, a short sleep keeps the caller's loop from spinning.
      if (wait != 0) usleep(1000);
      return S_FALSE;
    }
    int r = poll(fds.data(), nfds_t(fds.size()), wait);
    // An interrupting signal counts as a wake-up, so the waiter asks its condition again.
    if (r < 0) return errno == EINTR ? S_OK : E_FAIL;
    if (r == 0) return S_FALSE;
    for (size_t i = 0; i < listenFds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      int fd = accept4(listenFds[i], nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      if (!SameUser(fd)) {
        close(fd);
        continue;
      }
      Adopt(fd);
    }
    // Hang-ups and errors also go to Receive, whose recv then sees the end of the stream. A
    // connection killed while an earlier one was served is skipped, since its descriptor is
    // closed.
    for (size_t i = 0; i < conns.size(); ++i)
      if (fds[listenFds.size() + i].revents && !conns[i]->dead) Receive(conns[i]);
    return S_OK;
  }
  void Wake() override {}
};

Pump& ThePump() {
  static Pump* p = new Pump;
  return *p;
}

void InstallPump() {
  // Leaves a pump that the thread already has.
  if (!FindApartmentPump()) SetApartmentPump(&ThePump());
}

thread_local DWORD t_callSilenceTimeout = INFINITE;

// Waits for one reply while serving incoming calls, so a peer that calls back before answering
// does not deadlock with us. Returns the reply if it arrived, else the wait's failure or
// RPC_S_SERVER_UNAVAILABLE when the connection died.
HRESULT WaitReply(const ConnPtr& c, uint32_t callId, WireReader* reply) {
  InstallPump();
  auto done = [&] { return c->dead || c->replies.count(callId) != 0; };
  HRESULT hr = S_OK;
  const DWORD limit = t_callSilenceTimeout;
  if (limit == INFINITE) {
    hr = WaitInApartment(INFINITE, done);
  } else {
    // Silence counts from the call's start or from the last bytes the peer sent, whichever is later.
    const auto sent = std::chrono::steady_clock::now();
    const auto allowed = std::chrono::milliseconds(limit);
    for (;;) {
      const auto heard = std::max(sent, c->lastHeard);
      const auto now = std::chrono::steady_clock::now();
      if (now - heard >= allowed) {
        Kill(c);
        return RPC_E_TIMEOUT;
      }
      // With a limit of 30000 ms and the peer last heard 29600 ms ago, 400 ms are left. The lower
      // bound of 1 covers a remainder that rounds down to 0; after each slice the loop measures
      // the silence anew.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(allowed - (now - heard)).count();
      hr = WaitInApartment(DWORD(std::clamp<long long>(left, 1, 1000)), done);
      if (hr != S_FALSE) break;
    }
  }
  // Checked before the error: a reply that came in just before the connection died is still
  // delivered.
  auto it = c->replies.find(callId);
  if (it != c->replies.end()) {
    reply->Adopt(std::move(it->second));
    c->replies.erase(it);
    return S_OK;
  }
  return FAILED(hr) ? hr : RPC_S_SERVER_UNAVAILABLE;
}

}  // namespace
}  // namespace vl::com::internal

namespace vl::com {
// Applies to the calling thread only. Zero becomes 1 ms, and INFINITE turns the limit off.
void SetCallSilenceTimeout(DWORD milliseconds) { internal::t_callSilenceTimeout = milliseconds ? milliseconds : 1; }
DWORD CallSilenceTimeout() { return internal::t_callSilenceTimeout; }
}  // namespace vl::com

namespace vl::com::internal {
namespace {

// $XDG_RUNTIME_DIR/vl-com, else a folder of the user's under the temporary folder; it must be
// the user's own with no access for others.
HRESULT RuntimeDir(std::string* out) {
  std::string base;
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) {
    base = std::string(x) + "/vl-com";
  } else {
    const char* t = std::getenv("TMPDIR");
    base = std::string(t && *t ? t : "/tmp") + "/vl-com-" + std::to_string(getuid());
  }
  // A folder that already exists is accepted here and judged by the checks below.
  if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  struct stat st{};
  // lstat does not follow a symbolic link, so a link fails the directory test. Any group or other
  // permission bit refuses the folder: 0700 passes, 0750 does not.
  if (lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077))
    return E_ACCESSDENIED;
  *out = base;
  return S_OK;
}

HRESULT SocketPath(REFCLSID clsid, sockaddr_un* addr, std::string* path) {
  std::string dir;
  HRESULT hr = RuntimeDir(&dir);
  if (FAILED(hr)) return hr;
  // The braced GUID text is 38 characters plus the NUL. They are all ASCII, so the narrowing below
  // loses nothing.
  WCHAR text[39];
  StringFromGUID2(clsid, text, 39);
  std::string name;
  for (int i = 0; i < 38; ++i) name.push_back(char(text[i]));
  *path = dir + "/" + name;
  // Equality is refused too, because the terminating NUL has to fit in sun_path.
  if (path->size() >= sizeof addr->sun_path) return E_INVALIDARG;
  *addr = {};
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path->c_str(), path->size() + 1);
  return S_OK;
}

// A class object of another process: CreateInstance travels, LockServer is kept here.
class RemoteClassFactory final : public internal::LocalObject<IClassFactory> {
 public:
  RemoteClassFactory(ConnPtr c, REFCLSID clsid) : conn_(std::move(c)), clsid_(clsid) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (conn_->dead) return RPC_E_DISCONNECTED;
    const uint32_t callId = conn_->nextCall++;
    WireWriter w;
    w.PutBytes(&clsid_, sizeof clsid_);
    HRESULT hr = Send(conn_, kCreate, callId, 0, riid, 0, w.data());
    if (FAILED(hr)) return hr;
    WireReader rep;
    hr = WaitReply(conn_, callId, &rep);
    if (FAILED(hr)) return hr;
    HRESULT chr;
    if (!rep.Get(&chr)) return RPC_X_BAD_STUB_DATA;
    if (FAILED(chr)) return chr;
    ObjectChannel ch(conn_, 0);
    ch.AddRef();
    hr = ch.UnmarshalInterface(&rep, riid, ppv);
    // A good reply is one non-null reference and nothing more; otherwise the pointer is released
    // and the caller gets null with an error.
    if (SUCCEEDED(hr) && (rep.left() || !*ppv)) {
      if (*ppv) static_cast<IUnknown*>(*ppv)->Release();
      *ppv = nullptr;
      hr = RPC_X_BAD_STUB_DATA;
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  ConnPtr conn_;
  CLSID clsid_;
};

class Bridge final : public LocalServerBridge {
 public:
  // Binds a socket named after the CLSID and files it under the cookie, with a reference on the
  // class object that Unpublish gives back. The pump installed here accepts the clients whenever
  // this thread waits.
  HRESULT Publish(REFCLSID clsid, IUnknown* classObject, DWORD cookie) override {
    sockaddr_un addr;
    std::string path;
    HRESULT hr = SocketPath(clsid, &addr, &path);
    if (FAILED(hr)) return hr;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return E_OUTOFMEMORY;
    unlink(path.c_str());  // a server that died left its socket behind
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
      close(fd);
      return E_ACCESSDENIED;
    }
    classObject->AddRef();
    Rt().listeners[cookie] = Listener{fd, path, clsid, classObject};
    InstallPump();
    return S_OK;
  }
  void Unpublish(DWORD cookie) override {
    auto it = Rt().listeners.find(cookie);
    if (it == Rt().listeners.end()) return;
    Listener l = it->second;
    // The entry is gone before the class object is released, so code run by that release no longer
    // finds it.
    Rt().listeners.erase(it);
    close(l.fd);
    unlink(l.path.c_str());
    l.classObject->Release();
  }
  HRESULT GetRemoteClassObject(REFCLSID clsid, REFIID riid, void** ppv) override {
    // The factory returned below is handed out as IClassFactory, which serves for these two IIDs
    // only.
    if (!IsEqualIID(riid, __uuidof(IUnknown)) && !IsEqualIID(riid, __uuidof(IClassFactory))) return E_NOINTERFACE;
    sockaddr_un addr;
    std::string path;
    if (FAILED(SocketPath(clsid, &addr, &path))) return REGDB_E_CLASSNOTREG;
    ConnPtr conn;
    // Reuses the connection to the same server socket. Accepted connections have an empty path and
    // so never match.
    for (auto& c : Rt().conns)
      if (c->path == path && !c->dead) conn = c;
    if (!conn) {
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return E_OUTOFMEMORY;
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return REGDB_E_CLASSNOTREG;
      }
      if (!SameUser(fd)) {
        close(fd);
        return E_ACCESSDENIED;
      }
      conn = Adopt(fd);
      conn->path = path;
    }
    InstallPump();
    *ppv = static_cast<IClassFactory*>(new RemoteClassFactory(conn, clsid));
    return S_OK;
  }
};

// The constructor of the global below installs the bridge during static initialisation. The bridge
// itself is never deleted, so the installed pointer stays valid through process exit.
struct BridgeInstaller {
  BridgeInstaller() {
    static Bridge* b = new Bridge;
    SetLocalServerBridge(b);
  }
} g_installBridge;

}  // namespace
}  // namespace vl::com::internal
