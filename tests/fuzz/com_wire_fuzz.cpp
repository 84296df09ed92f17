// The COM wire between processes, with this harness as the other process. Two directions:
// - a message of any kind (call, reply, release, query, create) with any body sent to the pool
//   server's local server: the channel's reader, the object exporter, the stubs' unmarshalling
//   and the pool's own objects behind them (server, work item, progress);
// - any reply body to a call made through the pool interfaces' proxies: their unmarshalling of
//   [out] values and interface references.
// Input: a selector byte (its low bit picks the direction), two more bytes choosing object,
// interface and method, then the message body.
#include "fuzz_support.h"

#include "PoolInterfaces.h"
#include "com/com.h"
#include "com/guid_text.h"
#include "com/marshal.h"
#include "pool/pool_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// The message header every message between processes starts with (the peer's side of it).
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
constexpr uint32_t kMagic = 0x50524C56;
enum : uint32_t { kCall = 1, kReply = 2, kRelease = 3, kQuery = 4, kCreate = 5 };
constexpr uint64_t kPeerObject = 7;  // the one object the harness's server side exports

const IID kInterfaces[] = {__uuidof(IProcessPoolServer), __uuidof(IRecognizeImageWork), __uuidof(IGetLangsWork),
                           __uuidof(IWorkProgress),      __uuidof(IProcessPoolWork),    __uuidof(IProcessPoolWorker),
                           __uuidof(IProcessPoolClient), __uuidof(IUnknown)};
constexpr size_t kInterfaceCount = sizeof kInterfaces / sizeof kInterfaces[0];

std::vector<uint8_t> HrBody(HRESULT hr) {
  std::vector<uint8_t> b(4);
  std::memcpy(b.data(), &hr, 4);
  return b;
}

// One raw socket of the harness's side, read without blocking.
class Peer {
 public:
  explicit Peer(int fd) : fd_(fd) {}
  ~Peer() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool dead() const { return fd_ < 0; }
  void Send(uint32_t kind, uint32_t callId, uint64_t objectId, const IID& iid, uint32_t slot,
            const std::vector<uint8_t>& body) {
    if (fd_ < 0) return;
    Header h{kMagic, kind, callId, slot, objectId, iid, uint32_t(body.size()), 0};
    std::vector<uint8_t> bytes(sizeof h + body.size());
    std::memcpy(bytes.data(), &h, sizeof h);
    if (!body.empty()) std::memcpy(bytes.data() + sizeof h, body.data(), body.size());
    size_t done = 0;
    while (done < bytes.size()) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return Close();
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) return Close();
      done += size_t(n);
    }
  }
  // Reads what arrived; answers calls, queries and creates with `answer`, keeps replies.
  template <class Answer>
  void Serve(Answer&& answer) {
    if (fd_ < 0) return;
    uint8_t buf[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return Close();
      if (n < 0) break;
      in_.insert(in_.end(), buf, buf + n);
    }
    while (in_.size() >= sizeof(Header)) {
      Header h;
      std::memcpy(&h, in_.data(), sizeof h);
      if (in_.size() < sizeof h + h.bodyLen) break;
      std::vector<uint8_t> body(in_.begin() + sizeof h, in_.begin() + long(sizeof h + h.bodyLen));
      in_.erase(in_.begin(), in_.begin() + long(sizeof h + h.bodyLen));
      if (h.kind == kReply)
        replies_[h.callId] = std::move(body);
      else if (h.kind != kRelease)
        Send(kReply, h.callId, 0, GUID_NULL, 0, answer(h, body));
    }
  }
  bool TakeReply(uint32_t callId, std::vector<uint8_t>* body) {
    auto it = replies_.find(callId);
    if (it == replies_.end()) return false;
    if (body) *body = std::move(it->second);
    replies_.erase(it);
    return true;
  }

 private:
  int fd_;
  std::vector<uint8_t> in_;
  std::map<uint32_t, std::vector<uint8_t>> replies_;
};

std::string SocketPath(REFCLSID clsid) {
  WCHAR text[39];
  StringFromGUID2(clsid, text, 39);
  std::string name;
  for (int i = 0; i < 38; ++i) name.push_back(char(text[i]));
  return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/vl-com/" + name;
}

int Connect(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The harness's pump: serves its own raw sockets, then lets the channel serve the apartment's.
class HarnessPump final : public vl::com::internal::ApartmentPump {
 public:
  HRESULT PumpOnce(DWORD timeoutMs, int wakeFd) override;
  void Wake() override {}
  vl::com::internal::ApartmentPump* inner = nullptr;
};

struct State {
  HarnessPump pump;
  // Server direction: the harness as a client of the pool server.
  std::unique_ptr<Peer> client;
  uint32_t nextCall = 1;
  // Proxy direction: the harness as the server the proxies talk to.
  int listener = -1;
  std::unique_ptr<Peer> server;
  std::vector<uint8_t> nextReply;  // the body the next call through a proxy gets
  vl::ComPtr<IProcessPoolServer> poolServer;
  vl::ComPtr<IRecognizeImageWork> recognizeWork;
  vl::ComPtr<IGetLangsWork> langsWork;
  vl::ComPtr<IWorkProgress> progress;
  vl::ComPtr<IProcessPoolWorker> worker;
};
State* g = nullptr;

std::vector<uint8_t> ClientAnswer(const Header& h, const std::vector<uint8_t>&) {
  // The pool server calling back an object the message named: refuse, so nothing waits on it.
  return HrBody(h.kind == kQuery ? E_NOINTERFACE : E_FAIL);
}

std::vector<uint8_t> ServerAnswer(const Header& h, const std::vector<uint8_t>&) {
  if (h.kind == kQuery) return HrBody(S_OK);
  if (h.kind == kCreate) {
    std::vector<uint8_t> b(16, 0);
    const uint32_t refSenders = 1;
    std::memcpy(b.data() + 4, &refSenders, 4);
    std::memcpy(b.data() + 8, &kPeerObject, 8);
    return b;
  }
  return g->nextReply;
}

HRESULT HarnessPump::PumpOnce(DWORD timeoutMs, int wakeFd) {
  if (g->listener >= 0 && !g->server) {
    pollfd p{g->listener, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) {
      const int fd = ::accept4(g->listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) g->server = std::make_unique<Peer>(fd);
    }
  }
  if (g->client) g->client->Serve(ClientAnswer);
  if (g->server) g->server->Serve(ServerAnswer);
  return inner->PumpOnce(std::min<DWORD>(timeoutMs, 1), wakeFd);
}

// Pumps until the harness's client peer has the reply to callId (false: the connection died).
bool AwaitClientReply(uint32_t callId, std::vector<uint8_t>* body) {
  for (int i = 0; i < 20000; ++i) {
    if (g->client->TakeReply(callId, body)) return true;
    if (g->client->dead()) return false;
    g->pump.PumpOnce(1, -1);
  }
  vl::fuzz::Fail("the pool server did not answer");
}

bool ClientCall(uint32_t kind, uint64_t object, const IID& iid, uint32_t slot, std::vector<uint8_t> body = {}) {
  const uint32_t id = g->nextCall++;
  g->client->Send(kind, id, object, iid, slot, body);
  std::vector<uint8_t> reply;
  if (!AwaitClientReply(id, &reply)) return false;
  HRESULT hr = E_FAIL;
  if (reply.size() >= 4) std::memcpy(&hr, reply.data(), 4);
  return SUCCEEDED(hr);
}

// A message of any kind and body to a fresh pool server holding a server object (1), a work item
// (2) and its progress (3), as a worker holds them in the middle of a recognition.
void FuzzServer(uint8_t choice, uint8_t slot, const uint8_t* data, size_t size) {
  vl::pool::PoolServer server;
  server.AddWork(0, u"{8A1F2C3D-0000-4000-8000-000000000001}");
  auto input = std::make_shared<vl::pool::RecognizeInput>();
  input->languages = u"English";
  input->progress = [](int percent) { return percent > 100; };
  server.LastItem().recognize = input;
  VL_FUZZ_CHECK(SUCCEEDED(server.Start()));
  g->client = std::make_unique<Peer>(Connect(SocketPath(server.clsid())));
  g->nextCall = 1;
  const CLSID clsid = server.clsid();
  std::vector<uint8_t> create(sizeof clsid);
  std::memcpy(create.data(), &clsid, sizeof clsid);
  VL_FUZZ_CHECK(ClientCall(kCreate, 0, __uuidof(IProcessPoolServer), 0, create));
  VL_FUZZ_CHECK(ClientCall(kCall, 1, __uuidof(IProcessPoolServer), 3));   // GetWork: the item is 2
  VL_FUZZ_CHECK(ClientCall(kCall, 2, __uuidof(IRecognizeImageWork), 9));  // GetInputParams: progress 3

  static const uint32_t kKinds[] = {kCall, kCall, kCall, kCall, kQuery, kRelease, kCreate, kReply};
  const uint32_t kind = kKinds[(choice >> 1) & 7];
  const uint64_t object = (choice >> 4) & 3;
  const IID& iid = kInterfaces[((choice >> 6) | ((slot & 0x80) >> 5)) % kInterfaceCount];
  g->client->Send(kind, g->nextCall++, object, iid, slot & 0x0F, std::vector<uint8_t>(data, data + size));
  // Messages are handled in order: once the query after it is answered, the message was handled.
  const uint32_t barrier = g->nextCall++;
  g->client->Send(kQuery, barrier, 1, __uuidof(IUnknown), 0, {});
  AwaitClientReply(barrier, nullptr);
  g->client.reset();
  for (int i = 0; i < 3; ++i) g->pump.PumpOnce(0, -1);  // the server sees the connection end
}

template <class T>
vl::ComPtr<T> ProxyOf(REFCLSID clsid) {
  vl::ComPtr<T> p;
  VL_FUZZ_CHECK(SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, __uuidof(T), p.put_void())));
  return p;
}

// A local object handed to the peer as an [in] interface.
class LocalWorker : public vl::ComObject<IProcessPoolWorker> {
 public:
  HRESULT STDMETHODCALLTYPE GetProcessId(LONG* pid) override {
    *pid = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DoWork(IUnknown*, LONG, const WCHAR*) override { return S_OK; }
};

void SetUpProxies() {
  CLSID clsid;
  CoCreateGuid(&clsid);
  const std::string path = SocketPath(clsid);
  g->listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  VL_FUZZ_CHECK(::bind(g->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
  VL_FUZZ_CHECK(::listen(g->listener, 4) == 0);
  g->poolServer = ProxyOf<IProcessPoolServer>(clsid);
  g->recognizeWork = ProxyOf<IRecognizeImageWork>(clsid);
  g->langsWork = ProxyOf<IGetLangsWork>(clsid);
  g->progress = ProxyOf<IWorkProgress>(clsid);
  g->worker = ProxyOf<IProcessPoolWorker>(clsid);
}

void Free(BSTR& s) {
  SysFreeString(s);
  s = nullptr;
}

// One call through a proxy, answered with the body.
void FuzzProxy(uint8_t choice, const uint8_t* data, size_t size) {
  g->nextReply.assign(data, data + size);
  BSTR a = nullptr, b = nullptr, c = nullptr;
  LONG l = 0;
  VARIANT_BOOL cancel = VARIANT_FALSE;
  vl::ComPtr<IUnknown> unknown;
  vl::ComPtr<IWorkProgress> progress;
  switch ((choice >> 1) % 11) {
    case 0: g->poolServer->GetWork(unknown.put(), &l, &a); break;
    case 1: {
      // One object for the run: the peer never releases what it is handed.
      static LocalWorker* local = vl::MakeCom<LocalWorker>().detach();
      g->poolServer->RegisterWorker(local);
      break;
    }
    case 2: g->recognizeWork->GetExecutor(&l, &a); break;
    case 3: g->recognizeWork->GetInitParams(&a, &b, &c, &l); break;
    case 4: {
      RecognizeImageInputParams params{};
      UINT_PTR bytes = 0;
      g->recognizeWork->GetInputParams(&a, &params, &bytes, progress.put());
      break;
    }
    case 5: {
      RecognizeImageDescriptor descriptor{};
      g->recognizeWork->GetInputImage(u"vl-fuzz-mapping", &descriptor);
      break;
    }
    case 6: g->langsWork->GetInitParams(&a, &b, &c, &l); break;
    case 7: g->progress->SetProgress(42.5, &cancel); break;
    case 8: g->progress->IsCancelled(&cancel); break;
    case 9: g->worker->GetProcessId(&l); break;
    default: {
      const BYTE result[] = {1, 2, 3};
      g->langsWork->SetResult(result, sizeof result);
      break;
    }
  }
  Free(a);
  Free(b);
  Free(c);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::filesystem::path run = vl::fuzz::Scratch() / "run";
  std::filesystem::create_directories(run);
  ::chmod(run.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  g = new State;
  {
    // Publishing a class installs the channel's pump; the harness's pump wraps it.
    vl::pool::PoolServer first;
    VL_FUZZ_CHECK(SUCCEEDED(first.Start()));
  }
  g->pump.inner = vl::com::internal::FindApartmentPump();
  VL_FUZZ_CHECK(g->pump.inner);
  vl::com::internal::SetApartmentPump(&g->pump);
  SetUpProxies();
  // The apartment ends before the process does, as in a worker: its exit callbacks need the COM
  // runtime's tables alive.
  std::atexit([] {
    g->poolServer = nullptr;
    g->recognizeWork = nullptr;
    g->langsWork = nullptr;
    g->progress = nullptr;
    g->worker = nullptr;
    g->server.reset();
    if (g->listener >= 0) ::close(g->listener);
    g->listener = -1;
    vl::com::internal::SetApartmentPump(g->pump.inner);
    CoUninitialize();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vl::fuzz::Input in(data, size);
  const uint8_t choice = in.Byte();
  const uint8_t slot = in.Byte();
  if (choice & 1)
    FuzzProxy(choice, in.data(), in.size());
  else
    FuzzServer(choice, slot, in.data(), in.size());
  return 0;
}
