// File mappings backed by shared memory: named ones in POSIX shared memory (see SharedSegment),
// unnamed ones in a memfd. Views keep their object alive after its handle is closed.
#include "win32/mapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

#include "win32/error.h"
#include "win32/internal.h"
#include "win32/string.h"

using namespace vl::win32::internal;

namespace {

// Emulates Win32 file mappings on shared file descriptors. The create and open entry points end in
// Create or Open, which wrap a Section in a MappingObject handle; MapViewOfFile then maps a range
// of the section's descriptor and records it in the view table. Handles and views each hold a
// shared_ptr to the Section, so the memory goes when the last of them does. FindView lets other
// code look up the view around an address. The hidden-section table and the view table have a lock
// each.
constexpr uint64_t kGranularity = 64 * 1024;

// Owns the descriptor behind a mapping. `named` is set after OpenSharedSegment succeeds, so a
// section whose open failed is not passed to CloseSharedSegment.
struct Section {
  SharedSegment segment;  // fd and size; named ones also hold the name
  bool named = false;
  ~Section() {
    if (named) {
      CloseSharedSegment(segment, false);
    } else if (segment.fd >= 0) {
      close(segment.fd);
    }
  }
};

struct MappingObject : KernelObject {
  MappingObject(std::shared_ptr<Section> s, bool ro)
      : KernelObject(Kind::Mapping), section(std::move(s)), readOnly(ro) {}
  // Points into the section, so the result is good only while this object holds it.
  SharedSegment* NamedSegment() override { return section->named ? &section->segment : nullptr; }
  void NameRemoved() override;
  std::shared_ptr<Section> section;
  bool readOnly;  // this handle's access
};

// Named sections whose name was taken out of the system: only this process still finds them by it.
std::mutex g_hiddenLock;
// Allocated once and never destroyed, so calls made while statics are torn down at exit still find
// a live map. The weak_ptr entries do not keep a section alive.
std::map<std::string, std::weak_ptr<Section>>& HiddenSections() {
  static auto* sections = new std::map<std::string, std::weak_ptr<Section>>;
  return *sections;
}

// Turns the weak entry into an owning pointer under the lock. An entry whose section has died is
// erased here and counts as not found.
std::shared_ptr<Section> FindHidden(const std::string& shmName) {
  std::lock_guard lock(g_hiddenLock);
  auto& table = HiddenSections();
  auto it = table.find(shmName);
  if (it == table.end()) return nullptr;
  auto section = it->second.lock();
  if (!section) table.erase(it);
  return section;
}

void MappingObject::NameRemoved() {
  std::lock_guard lock(g_hiddenLock);
  HiddenSections()[section->segment.shmName] = section;
}

struct View {
  size_t length;
  bool writable;
  std::shared_ptr<Section> section;
};

std::mutex g_viewLock;
// Keyed by the view's base address, which lets FindView search by order. Hold g_viewLock while
// using the map or an iterator into it.
std::map<uintptr_t, View>& Views() {
  static auto* views = new std::map<uintptr_t, View>;
  return *views;
}

HANDLE Create(HANDLE file, DWORD protect, DWORD sizeHigh, DWORD sizeLow, LPCWSTR name) {
  if (file != INVALID_HANDLE_VALUE) {
    // Only mappings without a file are made here.
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Only the low byte selects the protection; higher bits are ignored. PAGE_NOACCESS and plain
  // PAGE_EXECUTE are refused.
  DWORD access = protect & 0xFF;
  if (access != PAGE_READWRITE && access != PAGE_READONLY && access != PAGE_EXECUTE_READWRITE &&
      access != PAGE_EXECUTE_READ) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // High and low halves form one 64-bit size: 1 and 0x1000 give 0x100001000.
  uint64_t size = (uint64_t{sizeHigh} << 32) | sizeLow;
  if (size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto section = std::make_shared<Section>();
  const bool readOnly = access == PAGE_READONLY || access == PAGE_EXECUTE_READ;
  bool existed = false;
  if (name) {
    std::string shmName;
    if (DWORD e = SharedObjectName(name, 'f', shmName)) {
      SetLastError(e);
      return nullptr;
    }
    // Must come before OpenSharedSegment: the system no longer knows a hidden name, so opening it
    // there would not reach the section this process still uses. The requested size plays no part
    // on this path.
    if (auto hidden = FindHidden(shmName)) {
      HANDLE h = AddHandle(std::make_unique<MappingObject>(std::move(hidden), readOnly));
      SetLastError(ERROR_ALREADY_EXISTS);
      return h;
    }
    if (DWORD e = OpenSharedSegment(shmName, static_cast<size_t>(size), nullptr, section->segment)) {
      SetLastError(e);
      return nullptr;
    }
    section->named = true;
    existed = !section->segment.created;
    // Views are mapped on their own; the whole-object mapping is not needed.
    munmap(section->segment.addr, section->segment.size);
    section->segment.addr = nullptr;
  } else {
    int fd = memfd_create("vl-mapping", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
      if (fd >= 0) close(fd);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    section->segment.fd = fd;
    section->segment.size = static_cast<size_t>(size);
  }
  HANDLE h = AddHandle(std::make_unique<MappingObject>(section, readOnly));
  // Set after AddHandle so that nothing done earlier decides the last error; callers tell a new
  // object from an existing one by it.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE Open(DWORD access, LPCWSTR name) {
  std::string shmName;
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (DWORD e = SharedObjectName(name, 'f', shmName)) {
    SetLastError(e);
    return nullptr;
  }
  // Write access decides: FILE_MAP_ALL_ACCESS contains the 0x0002 bit and gives a writable handle,
  // FILE_MAP_READ alone a read-only one.
  const bool readOnly = (access & FILE_MAP_WRITE) == 0;
  if (auto hidden = FindHidden(shmName)) return AddHandle(std::make_unique<MappingObject>(std::move(hidden), readOnly));
  auto section = std::make_shared<Section>();
  if (DWORD e = OpenSharedSegment(shmName, 0, nullptr, section->segment)) {
    SetLastError(e);
    return nullptr;
  }
  section->named = true;
  munmap(section->segment.addr, section->segment.size);
  section->segment.addr = nullptr;
  return AddHandle(std::make_unique<MappingObject>(section, readOnly));
}

}  // namespace

namespace vl::win32::internal {
bool FindView(const void* address, void*& base, size_t& length, bool& writable) {
  std::lock_guard lock(g_viewLock);
  auto a = reinterpret_cast<uintptr_t>(address);
  // upper_bound gives the first view starting after the address, so the one before it is the sole
  // candidate. With a view at 0x10000 of length 0x1000, 0x10800 is inside and 0x11000 is not. The
  // outputs are left untouched on failure.
  auto it = Views().upper_bound(a);
  if (it == Views().begin()) return false;
  --it;
  if (a >= it->first + it->second.length) return false;
  base = reinterpret_cast<void*>(it->first);
  length = it->second.length;
  writable = it->second.writable;
  return true;
}
}  // namespace vl::win32::internal

extern "C" {

HANDLE WINAPI CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD sizeHigh,
                                 DWORD sizeLow, LPCWSTR name) {
  return Create(file, protect, sizeHigh, sizeLow, name);
}

HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD sizeHigh,
                                 DWORD sizeLow, LPCSTR name) {
  if (!name) return Create(file, protect, sizeHigh, sizeLow, nullptr);
  // The converted string is a temporary that lives until Create returns, so the pointer stays
  // valid for the whole call.
  return Create(file, protect, sizeHigh, sizeLow, vl::win32::Utf8ToUtf16(name).c_str());
}

HANDLE WINAPI OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name) { return Open(access, name); }

HANDLE WINAPI OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name) {
  if (!name) return Open(access, nullptr);
  return Open(access, vl::win32::Utf8ToUtf16(name).c_str());
}

LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  auto object = LookupHandle(mapping, KernelObject::Kind::Mapping);
  if (!object) return nullptr;
  const auto& handle = static_cast<MappingObject&>(*object);
  const auto& section = handle.section;
  uint64_t offset = (uint64_t{offsetHigh} << 32) | offsetLow;
  bool write = (access & FILE_MAP_WRITE) != 0;
  if (!(access & (FILE_MAP_READ | FILE_MAP_WRITE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (write && handle.readOnly) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (offset % kGranularity) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  uint64_t size = section->segment.size;
  // Testing the offset first keeps `size - offset` from wrapping. For size 0x30000 and offset
  // 0x20000, 0x10000 bytes fit, 0x10001 are refused, and 0 maps the remaining 0x10000.
  if (offset >= size || bytes > size - offset) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  size_t length = bytes ? bytes : static_cast<size_t>(size - offset);
  void* p = mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, section->segment.fd,
                 static_cast<off_t>(offset));
  if (p == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard lock(g_viewLock);
  // The copied shared_ptr is what keeps the section alive once the mapping handle is closed.
  Views().emplace(reinterpret_cast<uintptr_t>(p), View{length, write, section});
  return p;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID baseAddress) {
  // Locals are destroyed in reverse order, so declaring this before the lock lets a last reference
  // close the descriptor with g_viewLock already free.
  std::shared_ptr<Section> keep;  // released after the lock
  std::lock_guard lock(g_viewLock);
  // An exact match on the base is required; an address inside a view fails here although FindView
  // would accept it.
  auto it = Views().find(reinterpret_cast<uintptr_t>(baseAddress));
  if (it == Views().end()) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  // Unmapped while the lock is held: another thread may get the same address from mmap at once,
  // but it cannot record its view until the old entry is erased.
  munmap(const_cast<void*>(baseAddress), it->second.length);
  keep = std::move(it->second.section);
  Views().erase(it);
  return TRUE;
}

}  // extern "C"
