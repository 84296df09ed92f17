// The editor's settings tree: one node per plug-in, kept in "settings.dat" under the user data
// folder between runs. The file is replaced atomically; a damaged file is reported and the
// settings start again from the plug-ins' defaults.
#include "editor/host/values/values_internal.h"

#include "com/guid_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace vl::editor {
namespace {

// Keeps the settings tree in the host state, reads it from disk when it is first needed and writes
// it back on request. PluginSettingsNode loads the tree through EnsureLoaded and hands out the
// tree's own node for a plug-in, so a caller's changes land directly in what SaveSettings later
// writes. SaveSettings does not load anything itself.
HRESULT EnsureLoaded(HostState& state) {
  if (state.settings) return S_OK;
  // The tree is stored before the file is read, so later calls return at once and the file is not
  // read or reported again.
  state.settings = NewValueTree();
  if (!state.settings) return E_OUTOFMEMORY;
  std::filesystem::path file = SettingsFile(state);
  std::error_code ec;
  // No file, or an error while looking for it, means an empty tree and no message.
  if (!std::filesystem::exists(file, ec)) return S_OK;
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ComPtr<IValueNode> root;
  state.settings->GetRoot(root.put());
  // A file that could not be opened has the fail bit set without the end-of-file bit.
  if (!in.good() && !in.eof()) {
    LogMessage(state, 2, "The settings file " + file.string() + " cannot be read; default settings are used.");
    return S_OK;
  }
  if (FAILED(LoadValueNode(bytes, root.get()))) {
    // Leaves an empty dictionary, ready to take plug-in nodes.
    root->SetKind(kValueDictionary);
    LogMessage(state, 2, "The settings file " + file.string() + " is damaged; default settings are used.");
  }
  return S_OK;
}

}  // namespace

std::filesystem::path SettingsFile(const HostState& state) { return state.config.userDataFolder / "settings.dat"; }

void LogMessage(HostState& state, LONG kind, const std::string& text) {
  std::u16string wide = ToUtf16(text);
  state.messageLog->AddMessage(kind, wide.c_str(), 0, 0);
}

HRESULT PluginSettingsNode(HostState& state, IEditorPlugin* plugin, IValueNode** node) {
  if (!node) return E_POINTER;
  *node = nullptr;
  if (!plugin) return E_INVALIDARG;
  GUID id{};
  if (HRESULT hr = plugin->GetId(&id); FAILED(hr)) return hr;
  // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
  WCHAR key[40] = {};
  StringFromGUID2(id, key, 40);
  if (HRESULT hr = EnsureLoaded(state); FAILED(hr)) return hr;
  ComPtr<IValueNode> root;
  state.settings->GetRoot(root.put());
  return root->GetOrAddChild(key, node);
}

HRESULT SaveSettings(HostState& state) {
  // Nothing was loaded, so the file on disk stays as it is.
  if (!state.settings) return S_FALSE;
  ComPtr<IValueNode> root;
  state.settings->GetRoot(root.put());
  std::string bytes;
  if (HRESULT hr = SaveValueNode(root.get(), bytes); FAILED(hr)) return hr;
  std::filesystem::path file = SettingsFile(state);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::filesystem::path temp = file;
  // The temporary file sits in the same folder, which keeps the rename within one file system.
  temp += ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  size_t done = 0;
  // write may take only part of the data, so the loop goes on from where it stopped.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename puts it under the real name.
  bool ok = done == bytes.size() && ::fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is released even after a failed
  // write.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
    ::unlink(temp.c_str());
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace vl::editor
