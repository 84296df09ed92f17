// Modules on the dynamic loader. An HMODULE is the loader's link_map of the object, which every way of
// finding a module (dlopen, dladdr, the loaded-object list) agrees on.
#include "win32/module.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "win32/error.h"
#include "win32/internal.h"
#include "win32/string.h"

namespace fs = std::filesystem;

namespace vl::win32::internal {

std::string NativePath(const WCHAR* path) {
  std::string p = Utf16ToUtf8(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

namespace {

link_map* MainLinkMap() {
  static link_map* main = [] {
    link_map* lm = nullptr;
    void* self = dlopen(nullptr, RTLD_LAZY);
    if (self) dlinfo(self, RTLD_DI_LINKMAP, &lm);
    return lm;
  }();
  return main;
}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string PathOf(link_map* lm) {
  if (lm == MainLinkMap() || !lm->l_name || !*lm->l_name) return ExecutablePath();
  return lm->l_name;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A bare name without extension means a .dll; a trailing '.' means "no extension".
std::string WithDefaultExtension(std::string name) {
  if (!name.empty() && name.back() == '.') {
    name.pop_back();
    return name;
  }
  if (name.find('.') == std::string::npos) name += ".dll";
  return name;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Our own loads: each LoadLibrary adds one dlopen reference that FreeLibrary gives back.
struct Loaded {
  void* handle;
  int count;
};
std::mutex g_lock;
std::map<link_map*, Loaded>& Loads() {
  static auto* loads = new std::map<link_map*, Loaded>;
  return *loads;
}

// Walks the loaded objects inside dl_iterate_phdr's callback, which holds the loader's lock, so that
// no dlopen or dlclose on another thread changes the list meanwhile.
template <typename F>
link_map* FindInLoaded(F&& match) {
  struct Walk {
    F* match;
    link_map* found;
  } walk{&match, nullptr};
  MainLinkMap();  // resolved before the lock is taken
  dl_iterate_phdr(
      [](dl_phdr_info*, size_t, void* data) {
        auto* w = static_cast<Walk*>(data);
        for (link_map* lm = MainLinkMap(); lm; lm = lm->l_next)
          if ((*w->match)(lm)) {
            w->found = lm;
            break;
          }
        return 1;
      },
      &walk);
  return walk.found;
}

link_map* FindByBaseName(const std::string& name) {
  std::string want = Lower(name);
  return FindInLoaded([&](link_map* lm) { return Lower(fs::path(PathOf(lm)).filename().string()) == want; });
}

// DT_NEEDED entries of an ELF file; empty when it is not one we can read.
std::vector<std::string> NeededLibraries(const std::string& file) {
  std::vector<std::string> out;
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr))) {
    close(fd);
    return out;
  }
  size_t size = static_cast<size_t>(st.st_size);
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return out;
  auto* base = static_cast<const unsigned char*>(map);
  auto in = [&](uint64_t off, uint64_t len) { return off <= size && len <= size - off; };
  Elf64_Ehdr eh;
  std::memcpy(&eh, base, sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 && eh.e_ident[EI_CLASS] == ELFCLASS64 &&
      in(eh.e_phoff, uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr))) {
    std::vector<Elf64_Phdr> ph(eh.e_phnum);
    std::memcpy(ph.data(), base + eh.e_phoff, ph.size() * sizeof(Elf64_Phdr));
    auto fileOffset = [&](uint64_t vaddr, uint64_t& off) {
      for (auto& p : ph)
        if (p.p_type == PT_LOAD && vaddr >= p.p_vaddr && vaddr < p.p_vaddr + p.p_filesz) {
          off = vaddr - p.p_vaddr + p.p_offset;
          return true;
        }
      return false;
    };
    for (auto& p : ph) {
      if (p.p_type != PT_DYNAMIC || !in(p.p_offset, p.p_filesz)) continue;
      size_t count = p.p_filesz / sizeof(Elf64_Dyn);
      std::vector<Elf64_Dyn> dyn(count);
      std::memcpy(dyn.data(), base + p.p_offset, count * sizeof(Elf64_Dyn));
      uint64_t strtab = 0, strsz = 0;
      for (auto& d : dyn) {
        if (d.d_tag == DT_STRTAB) strtab = d.d_un.d_ptr;
        if (d.d_tag == DT_STRSZ) strsz = d.d_un.d_val;
      }
      uint64_t stroff;
      if (!strtab || !fileOffset(strtab, stroff) || !in(stroff, strsz)) break;
      for (auto& d : dyn) {
        if (d.d_tag == DT_NULL) break;
        if (d.d_tag != DT_NEEDED || d.d_un.d_val >= strsz) continue;
        const char* s = reinterpret_cast<const char*>(base + stroff + d.d_un.d_val);
        out.emplace_back(s, strnlen(s, strsz - d.d_un.d_val));
      }
      break;
    }
  }
  munmap(map, size);
  return out;
}

// Our modules are linked to bind their own imports when they load, so a missing one fails the load
// as on Windows; the system libraries they bring in bind as they were built to. Binding all of those
// at once (an OCR engine brings in some fifty) would cost thousands of symbol look-ups that a
// program started with them never makes.
constexpr int kModuleBinding = RTLD_LAZY;

// Loads, depth first, the dependencies that sit in `folder` and are not loaded yet, so that the
// loader finds them (by their names) when it maps the module itself. Handles are kept in `held`.
void PreloadFromFolder(const std::string& file, const std::string& folder, std::vector<void*>& held, int depth) {
  if (depth > 16) return;
  for (const std::string& need : NeededLibraries(file)) {
    if (need.find('/') != std::string::npos) continue;
    std::string candidate = folder + "/" + need;
    if (access(candidate.c_str(), F_OK) != 0) continue;
    if (void* already = dlopen(need.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
      dlclose(already);
      continue;
    }
    PreloadFromFolder(candidate, folder, held, depth + 1);
    if (void* h = dlopen(candidate.c_str(), kModuleBinding | RTLD_LOCAL)) held.push_back(h);
  }
}

}  // namespace

link_map* FindLinkMap(HMODULE module) {
  if (!module) return nullptr;
  auto* want = reinterpret_cast<link_map*>(module);
  return FindInLoaded([&](link_map* lm) { return lm == want; });
}

std::string ModulePath(HMODULE module) {
  link_map* lm = FindLinkMap(module);
  return lm ? PathOf(lm) : std::string();
}

HMODULE FindLoadedModuleByPath(const std::string& path) {
  return reinterpret_cast<HMODULE>(FindInLoaded([&](link_map* lm) {
    std::string p = PathOf(lm);
    return !p.empty() && (p == path || SameFile(p, path));
  }));
}

}  // namespace vl::win32::internal

using namespace vl::win32::internal;

namespace vl::win32 {
HMODULE ModuleFromAddress(const void* address) {
  Dl_info info;
  link_map* lm = nullptr;
  if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&lm), RTLD_DL_LINKMAP) || !lm) return nullptr;
  return reinterpret_cast<HMODULE>(lm);
}
}  // namespace vl::win32

extern "C" {

HMODULE WINAPI LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags) {
  if (!fileName || reserved || (flags & ~LOAD_WITH_ALTERED_SEARCH_PATH)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string path = NativePath(fileName);
  // The system loader would hand back the main program for an empty name; Windows finds nothing.
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard lock(g_lock);
  if (path.find('/') == std::string::npos) {
    std::string name = WithDefaultExtension(path);
    if (link_map* lm = FindByBaseName(name)) {
      path = PathOf(lm);
    } else {
      std::string beside = fs::path(ExecutablePath()).parent_path().string() + "/" + name;
      path = access(beside.c_str(), F_OK) == 0 ? beside : name;
    }
  } else {
    path = fs::absolute(fs::path(path)).lexically_normal().string();
    if (access(path.c_str(), F_OK) != 0) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
  }
  std::vector<void*> preloaded;
  if ((flags & LOAD_WITH_ALTERED_SEARCH_PATH) && path.find('/') != std::string::npos)
    PreloadFromFolder(path, fs::path(path).parent_path().string(), preloaded, 0);
  void* handle = dlopen(path.c_str(), kModuleBinding | RTLD_LOCAL);
  std::string why = handle ? std::string() : std::string(dlerror());
  // The module now holds its own references to what it needs.
  for (void* h : preloaded) dlclose(h);
  if (!handle) {
    bool missing = path.find('/') == std::string::npos || why.find("cannot open shared object file") != std::string::npos;
    SetLastError(missing ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  link_map* lm = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &lm) != 0 || !lm) {
    dlclose(handle);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto [it, inserted] = Loads().try_emplace(lm, Loaded{handle, 0});
  if (!inserted) dlclose(handle);  // one dlopen reference per module is enough to keep it
  ++it->second.count;
  return reinterpret_cast<HMODULE>(lm);
}

HMODULE WINAPI LoadLibraryW(LPCWSTR fileName) { return LoadLibraryExW(fileName, nullptr, 0); }

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryExW(vl::win32::Utf8ToUtf16(fileName).c_str(), nullptr, 0);
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
  if (!moduleName) return reinterpret_cast<HMODULE>(MainLinkMap());
  std::string path = NativePath(moduleName);
  link_map* lm = nullptr;
  if (path.empty()) {
    lm = nullptr;
  } else if (path.find('/') == std::string::npos) {
    lm = FindByBaseName(WithDefaultExtension(path));
  } else {
    lm = reinterpret_cast<link_map*>(FindLoadedModuleByPath(fs::absolute(fs::path(path)).lexically_normal().string()));
  }
  if (!lm) SetLastError(ERROR_MOD_NOT_FOUND);
  return reinterpret_cast<HMODULE>(lm);
}

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
  if (!moduleName) return GetModuleHandleW(nullptr);
  return GetModuleHandleW(vl::win32::Utf8ToUtf16(moduleName).c_str());
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  link_map* lm = FindLinkMap(module);
  if (!lm) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!procName || (reinterpret_cast<uintptr_t>(procName) >> 16) == 0) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* handle = lm == MainLinkMap() ? dlopen(nullptr, RTLD_LAZY) : dlopen(lm->l_name, RTLD_LAZY | RTLD_NOLOAD);
  void* sym = handle ? dlsym(handle, procName) : nullptr;
  if (handle) dlclose(handle);
  // dlsym also searches the module's dependencies; an export must be the module's own.
  if (!sym || vl::win32::ModuleFromAddress(sym) != module) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  std::lock_guard lock(g_lock);
  auto* lm = reinterpret_cast<link_map*>(module);
  if (lm && lm == MainLinkMap()) return TRUE;
  auto it = Loads().find(lm);
  if (!module || it == Loads().end() || !FindLinkMap(module)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--it->second.count == 0) {
    void* handle = it->second.handle;
    Loads().erase(it);
    dlclose(handle);
  }
  return TRUE;
}

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  std::string path = module ? ModulePath(module) : ExecutablePath();
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::u16string wide = vl::win32::Utf8ToUtf16(path);
  if (!fileName || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (wide.size() < size) {
    std::memcpy(fileName, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(wide.size());
  }
  std::memcpy(fileName, wide.data(), (size - 1) * sizeof(WCHAR));
  fileName[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE module) {
  if (!FindLinkMap(module)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
