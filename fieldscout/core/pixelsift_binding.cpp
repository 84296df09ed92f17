// PixelSift's module is looked for in the editor's program folder, then beside the editor's
// executable; once loaded it stays until Shutdown.
#include "core/pixelsift_binding.h"

#include "core/critical_section.h"
#include "core/platform.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "formfinder/identify_command.h"

#include <mutex>

namespace fieldscout {
namespace {

constexpr char16_t kModuleName[] = u"PixelSift.dll";

CriticalSection& LoadLock() {
  static CriticalSection lock;
  return lock;
}

HMODULE LoadFromProgramFolder(IHostApplication* app) {
  SetLastError(ERROR_MOD_NOT_FOUND);  // no folder to look in
  if (!app) return nullptr;
  vl::Bstr folder;
  if (FAILED(app->GetFolderPath(kFolderProgram, -1, 0, folder.put())) || !folder) return nullptr;
  std::u16string path(folder.view());
  path += kModuleName;
  return LoadLibraryW(path.c_str());
}

HMODULE LoadFromExecutableFolder() {
  std::u16string path;
  if (!GetExecutablePath(nullptr, path)) return nullptr;
  size_t slash = path.find_last_of(u"\\/");
  path.resize(slash == std::u16string::npos ? 0 : slash + 1);
  path += kModuleName;
  return LoadLibraryW(path.c_str());
}

}  // namespace

HRESULT GetPixelSiftInstance(FieldScoutPlugin& plugin, IPixelSiftInstance** root) {
  if (!root) return E_POINTER;
  *root = nullptr;
  if (plugin.pixelSiftPending) {
    std::lock_guard guard(LoadLock());
    if (plugin.pixelSiftPending) {
      HMODULE module = LoadFromProgramFolder(plugin.application());
      if (!module) {
        // A module that is there but cannot load says more than one missing beside the executable.
        const DWORD first = GetLastError();
        module = LoadFromExecutableFolder();
        if (!module) {
          const DWORD second = GetLastError();
          return HRESULT_FROM_WIN32(second == ERROR_MOD_NOT_FOUND && first != NO_ERROR ? first : second);
        }
      }
      // A module that is no PixelSift (no export, or no root from it) is a failed load like a
      // missing one: it is freed again, and the next need tries anew (the user may replace it).
      auto getInstance = reinterpret_cast<PFN_PSF_GetInstance>(GetProcAddress(module, kPsfGetInstanceExport));
      if (!getInstance) {
        FreeLibrary(module);
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
      }
      IPixelSiftInstance* created = nullptr;
      getInstance(&created);
      if (!created) {
        FreeLibrary(module);
        return HRESULT_FROM_WIN32(ERROR_DLL_INIT_FAILED);
      }
      plugin.pixelSiftPending = false;
      plugin.pixelSiftModule = module;
      plugin.pixelSiftRoot.attach(created);
    }
  }
  if (!plugin.pixelSiftRoot) return S_FALSE;
  return plugin.pixelSiftRoot.copy_to(root);
}

bool IsPixelSiftLoadError(HRESULT hr) {
  return hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT) ||
         hr == HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_DLL_INIT_FAILED);
}

bool ReportPixelSiftLoadError(FieldScoutPlugin& plugin, HRESULT hr) {
  if (!IsPixelSiftLoadError(hr)) return false;
  ReportLibraryLoadError(plugin, kModuleName);
  return true;
}

HRESULT MapBitmapFormat(LONG editorFormat, INT* format) {
  if (!format) return E_POINTER;
  switch (editorFormat) {
    case 3: *format = PSF_FORMAT_GREY8; return S_OK;
    case 5: *format = PSF_FORMAT_BGR24; return S_OK;
    case 4: *format = PSF_FORMAT_BGRX32; return S_OK;
    case 6: *format = PSF_FORMAT_BGRA32; return S_OK;
    default: return E_INVALIDARG;
  }
}

}  // namespace fieldscout
