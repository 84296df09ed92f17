// Shared pieces of the Win32 layer's sources: paths, kernel object handles, named-object names.
#pragma once

#include <link.h>

#include <memory>
#include <string>

#include "win32/types.h"

namespace vl::win32::internal {

// UTF-16 path with '\' or '/' separators → UTF-8 path with '/'.
std::string NativePath(const WCHAR* path);

// The loaded object behind a module handle, or null when the handle names none.
link_map* FindLinkMap(HMODULE module);
// The file of a loaded module ("" for none); the main program's is its executable.
std::string ModulePath(HMODULE module);
// The loaded module whose file is `path` (compared after resolving links), or null.
HMODULE FindLoadedModuleByPath(const std::string& path);

// The bytes of a registered resource.
struct ResourceBytes {
  const unsigned char* data = nullptr;
  size_t size = 0;
};
// Sets the Win32 error and returns false when the module has no such resource.
bool FindResourceBytes(HMODULE module, const WCHAR* type, const WCHAR* name, ResourceBytes& out);

// Kernel objects behind HANDLEs; CloseHandle destroys them.
struct SharedSegment;
struct KernelObject {
  enum class Kind { Mutex, Mapping };
  explicit KernelObject(Kind k) : kind(k) {}
  virtual ~KernelObject() = default;
  // The shared-memory object behind a named object; null for an unnamed one.
  virtual SharedSegment* NamedSegment() { return nullptr; }
  // Called once its name was taken out of the system: this process keeps finding it by the name.
  virtual void NameRemoved() {}
  const Kind kind;
};
HANDLE AddHandle(std::unique_ptr<KernelObject> object);
// Borrowed; null (with ERROR_INVALID_HANDLE set) when the handle is not of that kind. The object stays
// alive while the caller holds the returned reference.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle, KernelObject::Kind kind);

// A POSIX shared-memory object that lives while any process holds it open (as a named Windows object
// does): every holder keeps a shared flock on it; the last one to close unlinks it, and an object that
// nobody holds (its holders died) counts as gone.
struct SharedSegment {
  int fd = -1;
  void* addr = nullptr;  // the whole object, mapped read-write
  size_t size = 0;
  bool created = false;  // false: it existed already
  std::string shmName;
};
// createSize 0 opens an existing object only (ERROR_FILE_NOT_FOUND when there is none). init runs on
// a new (zero-filled) object before anyone else can use it.
DWORD OpenSharedSegment(const std::string& shmName, size_t createSize, void (*init)(void* addr), SharedSegment& out);
// keepMapped leaves the memory mapped and the object held open (a robust mutex in it may still be on
// a thread's list).
void CloseSharedSegment(SharedSegment& segment, bool keepMapped);

// A view of a file mapping that contains address: its base and length (the mapped bytes).
bool FindView(const void* address, void*& base, size_t& length, bool& writable);

// Checks a name from outside and derives the POSIX shared-memory name of the object ("/vl.<uid>.<kind>.…").
// Returns ERROR_SUCCESS or the Win32 error to report.
DWORD SharedObjectName(const WCHAR* name, char kind, std::string& shmName);

}  // namespace vl::win32::internal
