// Plug-in loading: open the module, find its one exported factory, create the plug-in object and
// drive its start-up in the order plug-ins rely on.
#include "editor/host/host_internal.h"

#include "win32/version.h"

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <fstream>

namespace vl::editor {
namespace {

// Names of the functions a module exports (defined, global, default visibility), read from its
// dynamic symbol table as the editor reads a module's export directory.
std::vector<std::string> ExportedFunctions(const std::filesystem::path& file) {
  // The whole file is read into memory. A file that cannot be opened gives an empty image, fails
  // the size test below and so yields no names.
  std::ifstream in(file, std::ios::binary);
  std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> names;
  if (image.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr eh;
  std::memcpy(&eh, image.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return names;
  // The scan goes by section headers, so a module without a section table yields no names. The
  // last header must end inside the image, because the lambda below copies headers without testing
  // bounds again.
  if (eh.e_shoff == 0 || eh.e_shentsize != sizeof(Elf64_Shdr) ||
      eh.e_shoff + uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr) > image.size())
    return names;
  // Copies the header out with memcpy, since its offset in the byte buffer need not be aligned for
  // the struct.
  auto section = [&](size_t i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, image.data() + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof sh);
    return sh;
  };
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sym = section(i);
    // For a dynamic symbol section, sh_link is the index of the string table that holds its names.
    if (sym.sh_type != SHT_DYNSYM || sym.sh_link >= eh.e_shnum) continue;
    Elf64_Shdr str = section(sym.sh_link);
    if (sym.sh_offset + sym.sh_size > image.size() || str.sh_offset + str.sh_size > image.size()) break;
    for (uint64_t off = 0; off + sizeof(Elf64_Sym) <= sym.sh_size; off += sizeof(Elf64_Sym)) {
      Elf64_Sym s;
      std::memcpy(&s, image.data() + sym.sh_offset + off, sizeof s);
      // An undefined symbol is an import, not an export. Weak functions are passed over too, since
      // only global binding is accepted.
      if (s.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(s.st_info) != STT_FUNC ||
          ELF64_ST_BIND(s.st_info) != STB_GLOBAL || ELF64_ST_VISIBILITY(s.st_other) != STV_DEFAULT ||
          s.st_name >= str.sh_size)
        continue;
      const char* name = image.data() + str.sh_offset + s.st_name;
      // The length stops at the end of the string table, so a name lacking its terminator does not
      // run on into other data.
      size_t len = strnlen(name, str.sh_size - s.st_name);
      std::string n(name, len);
      // Names with a leading underscore are left out. That drops _init, _fini and mangled C++
      // names (_Z...), so a plug-in may export C++ functions and still count as having one
      // factory.
      if (!n.empty() && n[0] != '_') names.push_back(std::move(n));
    }
  }
  std::sort(names.begin(), names.end());
  // Callers compare the number of names with one, so a name listed twice must count once. unique
  // needs the sorted order.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Modules beside the plug-ins that are the editor's own libraries, not plug-ins.
bool IsEditorLibrary(const std::filesystem::path& file) {
  static const char* const kLibraryFiles[] = {"pixelsift.dll", "krengine.dll"};
  static const char* const kLibraryEntries[] = {"PSF_GetInstance", "ProcessPool_RunExecutor"};
  std::string name = file.filename().string();
  // The name is lowered before the comparison, so entries in kLibraryFiles must be written in
  // lower case.
  std::transform(name.begin(), name.end(), name.begin(), ::tolower);
  for (const char* library : kLibraryFiles)
    if (name == library) return true;
  // A library under another file name is still recognised by one of its known entry points.
  for (const std::string& entry : ExportedFunctions(file))
    for (const char* known : kLibraryEntries)
      if (entry == known) return true;
  return false;
}

// What a folder scan takes for a plug-in module: one exported function, not one of the editor's own
// libraries, and a version block (helper modules of the tests beside the plug-ins have none).
bool IsPluginCandidate(const std::filesystem::path& file) {
  if (ExportedFunctions(file).size() != 1 || IsEditorLibrary(file)) return false;
  std::u16string path = ToUtf16(file.string());
  DWORD handle = 0;
  return GetFileVersionInfoSizeW(path.c_str(), &handle) > 0;
}

}  // namespace

std::vector<std::string> ModuleExports(const std::filesystem::path& file) { return ExportedFunctions(file); }

HRESULT LoadPluginModule(const std::filesystem::path& file, LoadedPlugin& out, std::string& message) {
  // Clears what the caller passed in. After a failure out holds the file path but neither module
  // nor plug-in.
  out = LoadedPlugin{};
  out.file = file;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    message = "no such plug-in module";
    return HRESULT_MOD_NOT_FOUND;
  }
  std::vector<std::string> exports = ExportedFunctions(file);
  if (exports.size() != 1) {
    message = exports.empty() ? "the module exports no factory"
                              : "the module exports " + std::to_string(exports.size()) + " functions, not one factory";
    return HRESULT_PROC_NOT_FOUND;
  }
  // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of at some later call.
  // RTLD_LOCAL keeps the module's symbols from resolving references in modules loaded afterwards.
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    message = std::string("cannot load the module: ") + (why ? why : "unknown reason");
    return HRESULT_MOD_NOT_FOUND;
  }
  auto factory = reinterpret_cast<EditorPluginFactory>(dlsym(module, exports.front().c_str()));
  if (!factory) {
    dlclose(module);
    message = "the factory " + exports.front() + " cannot be found";
    return HRESULT_PROC_NOT_FOUND;
  }
  IEditorPlugin* plugin = nullptr;
  HRESULT hr = factory(nullptr, nullptr, &plugin);
  if (FAILED(hr) || !plugin) {
    // The object's code lives in the module, so it is released before dlclose.
    if (plugin) plugin->Release();
    dlclose(module);
    message = "the factory " + exports.front() + " made no plug-in object";
    // A factory that reports success but leaves the pointer null becomes E_NOINTERFACE, so the
    // caller does not see S_OK without a plug-in.
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  out.module = module;
  // Takes over the reference the factory handed out, without adding another.
  out.plugin = ComPtr<IEditorPlugin>::adopt(plugin);
  return S_OK;
}

void UnloadPluginModule(LoadedPlugin& plugin) {
  // The plug-in reference goes first, because its Release runs code from the module that dlclose
  // may unmap. A second call finds both fields null and closes nothing.
  plugin.plugin = nullptr;
  if (plugin.module) dlclose(plugin.module);
  plugin.module = nullptr;
}

HRESULT StartPlugin(Host& host, IEditorPlugin* plugin, std::string& failedStep) {
  struct Step {
    const char* name;
    HRESULT (*run)(Host&, IEditorPlugin*);
  };
  static const Step steps[] = {
      {"SetHost", [](Host& h, IEditorPlugin* p) { return p->SetHost(h.application()); }},
      {"RegisterExtensions", [](Host&, IEditorPlugin* p) { return p->RegisterExtensions(); }},
      {"Init", [](Host&, IEditorPlugin* p) { return p->Init(); }},
      {"AfterInit", [](Host&, IEditorPlugin* p) { return p->AfterInit(); }},
  };
  HostState& state = host.state();
  // The layout count and the command ids are noted before the first step, so that
  // BindLayoutCommands can tell what this plug-in's start-up added from what was there before.
  const size_t firstLayout = state.uiLayouts.size();
  std::set<EditorAtom> before;
  for (const auto& entry : state.commands) before.insert(entry.first);
  for (const Step& step : steps) {
    HRESULT hr = step.run(host, plugin);
    // The first failing step ends the start-up: later steps and the layout binding do not run.
    // failedStep is written only in this case.
    if (FAILED(hr)) {
      failedStep = step.name;
      return hr;
    }
  }
  BindLayoutCommands(state, firstLayout, before);
  return S_OK;
}

std::vector<std::filesystem::path> FindPluginModules(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  // With the error code passed in, a missing folder gives an empty list instead of an exception.
  for (auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (ext != ".dll" || !IsPluginCandidate(entry.path())) continue;
    found.push_back(entry.path());
  }
  // Directory order is unspecified; sorting gives the same order of modules on each run.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace vl::editor
