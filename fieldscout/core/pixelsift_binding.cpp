// PixelSift's module is looked for in the editor's program folder, then beside the editor's
// executable; once loaded it stays until Shutdown.
#include "core/pixelsift_binding.h"

#include "core/platform.h"
#include "core/plugin.h"
#include "core/utilities.h"

#include <mutex>

namespace fieldscout {
namespace {

constexpr char16_t kModuleName[] = u"PixelSift.dll";

std::mutex& LoadLock() {
  static std::mutex lock;
  return lock;
}

HMODULE LoadFromProgramFolder(IHostApplication* app) {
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
      if (!module) module = LoadFromExecutableFolder();
      if (!module) return HRESULT_FROM_WIN32(GetLastError());
      plugin.pixelSiftPending = false;
      plugin.pixelSiftModule = module;
      auto getInstance = reinterpret_cast<PFN_PSF_GetInstance>(GetProcAddress(module, kPsfGetInstanceExport));
      if (!getInstance) return S_FALSE;
      IPixelSiftInstance* created = nullptr;
      HRESULT hr = getInstance(&created);
      if (!created) return hr;
      plugin.pixelSiftRoot.attach(created);
    }
  }
  if (!plugin.pixelSiftRoot) return S_FALSE;
  return plugin.pixelSiftRoot.copy_to(root);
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
