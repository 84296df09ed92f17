// Kernel object handles, the names of named objects and the shared-memory objects behind them.
#include "win32/handle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "win32/error.h"
#include "win32/internal.h"

namespace vl::win32::internal {

namespace {
std::mutex g_handleLock;
uintptr_t g_nextHandle = 0x100;

std::unordered_map<HANDLE, std::shared_ptr<KernelObject>>& Handles() {
  static auto* handles = new std::unordered_map<HANDLE, std::shared_ptr<KernelObject>>;
  return *handles;
}

bool KeepAsIs(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Does the name still lead to the object we hold open? (It may have been unlinked meanwhile.)
bool StillLinked(int fd, const std::string& shmName) {
  struct stat a, b;
  std::string path = "/dev/shm" + shmName;
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

DWORD FromErrno(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
    case EINVAL: return ERROR_INVALID_NAME;
    case ENOMEM:
    case ENOSPC: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INVALID_FUNCTION;
  }
}
}  // namespace

HANDLE AddHandle(std::unique_ptr<KernelObject> object) {
  std::lock_guard lock(g_handleLock);
  auto h = reinterpret_cast<HANDLE>(g_nextHandle);
  g_nextHandle += 4;
  Handles().emplace(h, std::shared_ptr<KernelObject>(std::move(object)));
  return h;
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle, KernelObject::Kind kind) {
  std::lock_guard lock(g_handleLock);
  auto it = Handles().find(handle);
  if (it == Handles().end() || it->second->kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

DWORD SharedObjectName(const WCHAR* name, char kind, std::string& shmName) {
  if (!name) return ERROR_INVALID_PARAMETER;
  std::u16string_view n(name);
  // One session here: both namespaces are the user's.
  for (std::u16string_view prefix : {std::u16string_view(u"Global\\"), std::u16string_view(u"Local\\")})
    if (n.substr(0, prefix.size()) == prefix) {
      n.remove_prefix(prefix.size());
      break;
    }
  if (n.empty() || n.size() > 200) return ERROR_INVALID_NAME;
  std::string encoded;
  for (char16_t c : n) {
    if (c < 0x20 || c == '\\') return ERROR_INVALID_NAME;
    if (KeepAsIs(c)) {
      encoded.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "_%04X", static_cast<unsigned>(c));
      encoded += buf;
    }
  }
  shmName = "/vl." + std::to_string(geteuid()) + "." + kind + "." + encoded;
  if (shmName.size() > 250) return ERROR_INVALID_NAME;
  return ERROR_SUCCESS;
}

DWORD OpenSharedSegment(const std::string& shmName, size_t createSize, void (*init)(void*), SharedSegment& out) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    bool fresh = false;
    int fd = -1;
    if (createSize) {
      fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      fresh = fd >= 0;
      if (fd < 0 && errno != EEXIST) return FromErrno(errno);
    }
    if (fd < 0) {
      fd = shm_open(shmName.c_str(), O_RDWR | O_CLOEXEC, 0);
      if (fd < 0 && errno == ENOENT && createSize) continue;  // unlinked meanwhile: create it
      if (fd < 0) return FromErrno(errno);
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
      // Only the user's own objects are trusted.
      close(fd);
      return ERROR_ACCESS_DENIED;
    }
    // An exclusive lock means nobody holds the object: it is new, or left over by dead processes.
    // Even a creator only tries: whoever got the lock first initialises, the others wait below.
    bool exclusive = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!exclusive) fresh = false;
    if (exclusive) {
      if (!StillLinked(fd, shmName)) {
        close(fd);
        continue;
      }
      if (!createSize) {
        shm_unlink(shmName.c_str());
        close(fd);
        return ERROR_FILE_NOT_FOUND;
      }
      if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(createSize)) != 0) {
        shm_unlink(shmName.c_str());
        close(fd);
        return ERROR_NOT_ENOUGH_MEMORY;
      }
      if (init) {
        void* a = mmap(nullptr, createSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (a == MAP_FAILED) {
          shm_unlink(shmName.c_str());
          close(fd);
          return ERROR_NOT_ENOUGH_MEMORY;
        }
        init(a);
        munmap(a, createSize);
      }
      fresh = true;
    }
    if (flock(fd, LOCK_SH) != 0 || !StillLinked(fd, shmName) || fstat(fd, &st) != 0 || st.st_size <= 0) {
      close(fd);
      continue;
    }
    auto size = static_cast<size_t>(st.st_size);
    void* addr = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (addr == MAP_FAILED) {
      close(fd);
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    out.fd = fd;
    out.addr = addr;
    out.size = size;
    out.created = fresh;
    out.shmName = shmName;
    return ERROR_SUCCESS;
  }
  return ERROR_ACCESS_DENIED;
}

void CloseSharedSegment(SharedSegment& segment, bool keepMapped) {
  if (segment.fd < 0) return;
  // Memory still in use here also keeps the object held open: let go, another process finding
  // nobody holding it would make it anew under the user of that memory.
  if (keepMapped) return;
  if (segment.addr) munmap(segment.addr, segment.size);
  flock(segment.fd, LOCK_UN);
  if (flock(segment.fd, LOCK_EX | LOCK_NB) == 0 && StillLinked(segment.fd, segment.shmName))
    shm_unlink(segment.shmName.c_str());
  close(segment.fd);
  segment.fd = -1;
  segment.addr = nullptr;
}

}  // namespace vl::win32::internal

extern "C" BOOL WINAPI VlRemoveObjectName(HANDLE handle) {
  std::shared_ptr<vl::win32::internal::KernelObject> object;
  {
    std::lock_guard lock(vl::win32::internal::g_handleLock);
    auto& handles = vl::win32::internal::Handles();
    auto it = handles.find(handle);
    if (it == handles.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object = it->second;
  }
  vl::win32::internal::SharedSegment* segment = object->NamedSegment();
  if (!segment) return TRUE;
  // Only the object this handle holds: the name may lead to another one by now.
  if (vl::win32::internal::StillLinked(segment->fd, segment->shmName)) shm_unlink(segment->shmName.c_str());
  object->NameRemoved();
  return TRUE;
}

extern "C" BOOL WINAPI CloseHandle(HANDLE handle) {
  std::shared_ptr<vl::win32::internal::KernelObject> object;
  {
    std::lock_guard lock(vl::win32::internal::g_handleLock);
    auto& handles = vl::win32::internal::Handles();
    auto it = handles.find(handle);
    if (it == handles.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object = std::move(it->second);
    handles.erase(it);
  }
  return TRUE;  // the object goes when its last user lets go of it
}
