// What a broken or hostile peer can send to a local server: the server checks every header,
// length and object id, closes the connection on nonsense and keeps serving.
#include "com/com.h"
#include "com/marshal.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using vl::test::HrIs;

// The wire header as the channel writes it.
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
constexpr uint32_t kMagic = 0x50524C56;

class NullFactory : public vl::ComObject<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

std::string SocketPath(REFCLSID clsid) {
  const char* x = std::getenv("XDG_RUNTIME_DIR");
  std::string dir;
  if (x && *x) {
    dir = std::string(x) + "/vl-com";
  } else {
    const char* t = std::getenv("TMPDIR");
    dir = std::string(t && *t ? t : "/tmp") + "/vl-com-" + std::to_string(getuid());
  }
  WCHAR text[39];
  StringFromGUID2(clsid, text, 39);
  return dir + "/" + std::string(text, text + 38);
}

// A socket connected to a local server's rendezvous (*connected tells whether it is).
int Connect(const std::string& path, bool* connected) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  *connected = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  return fd;
}

struct Row {
  const char* name;
  Header header;
  std::vector<uint8_t> body;
  bool expectReply;  // else the server closes the connection
};

TEST(MarshalChannel, HostilePeerMessagesAreRefused) {
  vl::com::ScopedCoInit coinit;
  CLSID clsid;
  ASSERT_THAT(CoCreateGuid(&clsid), HrIs(S_OK));
  DWORD cookie = 0;
  auto factory = vl::MakeCom<NullFactory>();
  ASSERT_THAT(CoRegisterClassObject(clsid, factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              HrIs(S_OK));
  const std::string path = SocketPath(clsid);

  const Row rows[] = {
      {"bad magic", {0x12345678, 1, 1, 3, 1, GUID_NULL, 0, 0}, {}, false},
      {"body over the cap", {kMagic, 1, 1, 3, 1, GUID_NULL, 0xFFFFFFF0u, 0}, {}, false},
      {"unknown kind", {kMagic, 99, 1, 3, 1, GUID_NULL, 0, 0}, {}, false},
      {"release with a short body", {kMagic, 3, 0, 0, 1, GUID_NULL, 2, 0}, {1, 2}, false},
      {"create with a short body", {kMagic, 5, 1, 0, 0, GUID_NULL, 4, 0}, {1, 2, 3, 4}, false},
      {"call on an object never exported", {kMagic, 1, 7, 3, 0xFFFFFFFFu, GUID_NULL, 0, 0}, {}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::atomic<bool> done{false};
    bool connected = false, closed = false, replied = false;
    int32_t replyHr = 0;
    std::thread peer([&] {
      const int fd = Connect(path, &connected);
      if (connected) {
        send(fd, &row.header, sizeof row.header, MSG_NOSIGNAL);
        if (!row.body.empty()) send(fd, row.body.data(), row.body.size(), MSG_NOSIGNAL);
        Header h{};
        ssize_t n = recv(fd, &h, sizeof h, MSG_WAITALL);
        if (n == 0) closed = true;
        if (n == ssize_t(sizeof h) && h.kind == 2 && h.callId == row.header.callId && h.bodyLen >= 4) {
          replied = recv(fd, &replyHr, 4, MSG_WAITALL) == 4;
        }
      }
      close(fd);
      done = true;
    });
    while (!done) vl::com::internal::WaitInApartment(20, [&] { return done.load(); });
    peer.join();
    ASSERT_TRUE(connected);
    if (row.expectReply) {
      EXPECT_TRUE(replied);
      EXPECT_THAT(HRESULT(replyHr), HrIs(HRESULT(0x80010114)));
    } else {
      EXPECT_TRUE(closed);
    }
  }
  EXPECT_THAT(CoRevokeClassObject(cookie), HrIs(S_OK));
  // Revoking takes the rendezvous away.
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

// A serving apartment whose wait names a descriptor re-asks its condition as soon as the
// descriptor is ready, though no call arrives: the pool learns of a worker's end this way.
TEST(MarshalChannel, AWaitEndsWhenItsDescriptorIsReadyWithoutACall) {
  vl::com::ScopedCoInit coinit;
  CLSID clsid;
  ASSERT_THAT(CoCreateGuid(&clsid), HrIs(S_OK));
  DWORD cookie = 0;
  auto factory = vl::MakeCom<NullFactory>();
  ASSERT_THAT(CoRegisterClassObject(clsid, factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              HrIs(S_OK));
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  std::atomic<bool> ready{false}, rescued{false}, finished{false};
  std::thread signaller([&] {
    usleep(200000);  // so that the wait is blocked by then
    ready = true;
    const char byte = 1;
    EXPECT_EQ(write(pipeFds[1], &byte, 1), 1);
  });
  // Should the descriptor not wake the wait, a connection to the listener ends it after a while,
  // so that the fault shows as a failure rather than a hang.
  std::thread watchdog([&] {
    for (int i = 0; i < 300 && !finished; ++i) usleep(100000);
    if (finished) return;
    rescued = true;
    bool connected = false;
    close(Connect(SocketPath(clsid), &connected));
  });
  EXPECT_THAT(vl::com::internal::WaitInApartment(INFINITE, [&] { return ready.load(); }, pipeFds[0]), HrIs(S_OK));
  finished = true;
  signaller.join();
  watchdog.join();
  EXPECT_FALSE(rescued);
  close(pipeFds[0]);
  close(pipeFds[1]);
  EXPECT_THAT(CoRevokeClassObject(cookie), HrIs(S_OK));
}

}  // namespace
