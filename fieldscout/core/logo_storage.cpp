// The logo database file: path, named mutex, load, save, import and export.
#include "core/logo_storage.h"

#include "core/platform.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "core/values.h"
#include "com/guid_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <set>

namespace fieldscout {
namespace {

constexpr LONG kOpenRead = 17;
constexpr LONG kOpenWrite = 35;
constexpr LONG kOpenFolderRead = 0x850;
constexpr LONG kOpenFolderWrite = 0x84A;

// Resource 103's defaults; empty without them.
std::u16string ReadDefaultsText(IUtilityServices* utilities) {
  std::u16string text;
  if (!LoadModuleResourceText(utilities, 103, text)) return {};
  return text;
}

// A missing file (or folder) is a database not written yet; anything else is an error to report.
bool IsMissingFile(HRESULT hr) {
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// The folder's "logodb.dat" opened with mode; S_FALSE and no stream when there is no item or it
// cannot be opened, else the open's result.
HRESULT OpenFolderFile(IFolderItem* folder, LONG mode, vl::ComPtr<IFileSystem>& fileSystem,
                       vl::ComPtr<IFileStream>& stream) {
  Check<IFolderItem>(folder->GetFileSystem(fileSystem.put()));
  if (!fileSystem) return S_FALSE;
  vl::ComPtr<IUnknown> item;
  Check<IFileSystem>(fileSystem->GetItem(kLogoDatabaseFile, 0, folder, item.put()));
  if (!item) return S_FALSE;
  HRESULT hr = fileSystem->OpenFile(item.get(), mode, 0, 0, stream.put());
  if (stream) return hr;
  // No file to read is nothing to import; a file that cannot be written (a folder that does not
  // exist) is a failed export, not an empty one.
  return mode == kOpenFolderWrite && FAILED(hr) ? hr : S_FALSE;
}

char16_t FoldCase(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

std::u16string FoldedId(std::u16string_view id) {
  std::u16string folded(id);
  for (char16_t& c : folded) c = FoldCase(c);
  return folded;
}

// Gives every item of "Logos" whose "ID" is empty, missing or (without regard to case) an earlier
// item's a fresh id, so that each logo can be found, changed and removed on its own (a database
// made elsewhere may hold such items). True when an id was given.
bool GiveLogosUniqueIds(IValueNode* root) {
  vl::ComPtr<IValueNode> logos = GetChildByPath(root, u"Logos");
  if (GetValueKind(logos.get()) != kValueArray) return false;
  std::set<std::u16string> seen;
  bool changed = false;
  const LONG count = logos->GetCount();
  for (LONG i = 0; i < count; ++i) {
    vl::ComPtr<IValueNode> item = GetChildByIndex(logos.get(), i);
    if (GetValueKind(item.get()) != kValueDictionary) continue;
    vl::Bstr id = vl::Bstr::adopt(GetValueString(GetChildByPath(item.get(), u"ID").get()));
    std::u16string folded = FoldedId(id.view());
    if (!folded.empty() && seen.insert(folded).second) continue;
    std::u16string fresh;
    do fresh = NewLogoId();
    while (!seen.insert(FoldedId(fresh)).second);
    Check<IValueNode>(item->WriteString(u"ID", fresh.c_str()));
    changed = true;
  }
  return changed;
}

}  // namespace

std::u16string NewLogoId() {
  std::u16string id;
  if (!NewGuidText(id)) throw vl::HResultError(E_FAIL);
  return id;
}

bool SameLogoId(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           return FoldCase(x) == FoldCase(y);
         });
}

void NamedMutexLock::Acquire(LPCWSTR name) {
  Release();
  mutex_ = CreateMutexW(nullptr, FALSE, name);
  if (!mutex_) return;
  created_ = TRUE;
  if (WaitForSingleObject(mutex_, INFINITE) != WAIT_FAILED) acquired_ = TRUE;
}

void NamedMutexLock::Release() {
  if (acquired_) ReleaseMutex(mutex_);
  if (created_) CloseHandle(mutex_);
  mutex_ = nullptr;
  acquired_ = created_ = FALSE;
}

std::u16string GetLogoDatabasePath(FieldScoutPlugin& plugin, LONG folderFlags) {
  IHostApplication* app = plugin.application();
  if (!app) throw vl::HResultError(E_POINTER);
  vl::Bstr folder;
  Check<IHostApplication>(app->GetFolderPath(kFolderUserData, -1, folderFlags, folder.put()));
  return std::u16string(folder.view()) + u"LogoDB\\" + kLogoDatabaseFile;
}

HRESULT OpenHostFileStream(FieldScoutPlugin& plugin, const std::u16string& path, IFileStream** stream, bool read) {
  if (path.empty()) return E_INVALIDARG;
  IStorageServices* storage = plugin.storage();
  if (!storage || !plugin.utilities()) throw vl::HResultError(E_POINTER);
  vl::ComPtr<IFileSystem> fileSystem;
  HRESULT hr = Check<IStorageServices>(storage->GetFileSystem(fileSystem.put()));
  if (!fileSystem) return hr;
  vl::ComPtr<IUnknown> item;
  Check<IFileSystem>(fileSystem->GetItem(path.c_str(), 0, nullptr, item.put()));
  if (!item) return hr;
  return fileSystem->OpenFile(item.get(), read ? kOpenRead : kOpenWrite, 0, 0, stream);
}

namespace {

// Replaces the file by the tree; the caller holds the mutex. The file changes only when the whole
// tree was written.
void WriteLogoDatabaseFile(FieldScoutPlugin& plugin, const std::u16string& path, IValueTree* tree) {
  vl::ComPtr<IFileStream> file;
  HRESULT hr = OpenHostFileStream(plugin, path, file.put(), false);
  if (!file) throw vl::HResultError(FAILED(hr) ? hr : E_FAIL, __uuidof(IFileSystem));
  vl::ComPtr<IStream> stream;
  Check<IFileStream>(file->GetStream(stream.put()));
  if (!stream) throw vl::HResultError(E_POINTER, __uuidof(IFileStream));
  Check<IValueTree>(tree->Save(stream.get()));
  Check<IFileStream>(file->Truncate(nullptr, 0));
  Check<IFileStream>(file->Close(0, 0, 0));
}

// A fresh tree holding the file as it is now, with the defaults of "LogosDBRoot" merged; the caller
// holds the mutex. A missing file gives the defaults only; one that cannot be read raises its error.
// Without fromFile: the defaults alone, a new database.
vl::ComPtr<IValueTree> ReadLogoDatabaseFile(FieldScoutPlugin& plugin, const std::u16string& path, bool fromFile = true) {
  IUtilityServices* utilities = plugin.utilities();
  if (!utilities) throw vl::HResultError(E_POINTER);
  vl::ComPtr<IValueTree> tree;
  Check<IUtilityServices>(utilities->NewValueTree(tree.put()));
  if (!tree) throw vl::HResultError(E_POINTER, __uuidof(IUtilityServices));
  vl::ComPtr<IFileStream> file;
  HRESULT hr = fromFile ? OpenHostFileStream(plugin, path, file.put(), true) : S_FALSE;
  if (!file && FAILED(hr) && !IsMissingFile(hr)) throw vl::HResultError(hr, __uuidof(IFileSystem));
  if (file) {
    vl::ComPtr<IStream> stream;
    Check<IFileStream>(file->GetStream(stream.put()));
    const HRESULT loaded = stream ? tree->Load(stream.get(), -1) : S_OK;
    Check<IFileStream>(file->Close(0, 0, 0));
    Check<IValueTree>(loaded);
  }
  const std::u16string defaults = ReadDefaultsText(utilities);
  vl::ComPtr<IValueNode> root;
  Check<IValueTree>(tree->GetRoot(root.put()));
  if (root)
    Check<IValueNode>(root->MergeDefaults(defaults.c_str(), static_cast<LONG>(defaults.size() * sizeof(char16_t)),
                                          kLogoDatabaseRoot));
  // The ids given are written at once, so that every process finds each logo by the same id.
  // A file that cannot be written keeps its ids; the next change reports that failure.
  if (file && root && GiveLogosUniqueIds(root.get())) {
    try {
      WriteLogoDatabaseFile(plugin, path, tree.get());
    } catch (const vl::HResultError&) {
    }
  }
  return tree;
}

}  // namespace

void LoadLogoDatabase(FieldScoutPlugin& plugin, bool reload) {
  if (plugin.logoDatabaseTree() && !reload) return;
  std::lock_guard guard(plugin.lock());
  vl::ComPtr<IValueTree>& held = plugin.logoDatabaseTree();
  if (reload) held = nullptr;
  if (held) return;
  const std::u16string path = GetLogoDatabasePath(plugin);
  // The new tree is held only once the file has loaded: a tree made from a file that could not be
  // read would replace it on the next save.
  vl::ComPtr<IValueTree> tree;
  {
    NamedMutexLock mutex;
    mutex.Acquire(kLogoDatabaseMutex);
    tree = ReadLogoDatabaseFile(plugin, path);
  }
  held = std::move(tree);
}

void SaveLogoDatabase(FieldScoutPlugin& plugin) {
  if (!plugin.logoDatabaseTree()) return;
  std::lock_guard guard(plugin.lock());
  IValueTree* tree = plugin.logoDatabaseTree().get();
  if (!tree) return;
  const std::u16string path = GetLogoDatabasePath(plugin);
  NamedMutexLock mutex;
  mutex.Acquire(kLogoDatabaseMutex);
  // The edits stay in the tree; the caller learns that they are not on disk.
  WriteLogoDatabaseFile(plugin, path, tree);
}

namespace {

// The folder part of the database path, up to its last backslash.
std::u16string FolderOf(const std::u16string& path) { return path.substr(0, path.rfind(u'\\') + 1); }

// Copies the damaged file's bytes into the first free "logodb.damaged[ N].dat" beside it; the copy's
// path, empty when none could be made.
std::u16string KeepDamagedCopy(FieldScoutPlugin& plugin, const std::u16string& path) {
  IStorageServices* storage = plugin.storage();
  if (!storage) return {};
  for (int n = 1; n < 100; ++n) {
    std::u16string copy = FolderOf(path) + u"logodb.damaged";
    const std::string number = std::to_string(n);
    if (n > 1) copy += u" " + std::u16string(number.begin(), number.end());
    copy += u".dat";
    vl::ComPtr<IFileStream> taken;
    OpenHostFileStream(plugin, copy, taken.put(), true);
    if (taken) {
      taken->Close(0, 0, 0);
      continue;
    }
    vl::ComPtr<IFileStream> source, target;
    OpenHostFileStream(plugin, path, source.put(), true);
    if (!source) return {};
    struct CloseSource {
      IFileStream* stream;
      ~CloseSource() { stream->Close(0, 0, 0); }
    } closeSource{source.get()};
    OpenHostFileStream(plugin, copy, target.put(), false);
    vl::ComPtr<IStream> from, to;
    if (!target || FAILED(source->GetStream(from.put())) || !from || FAILED(target->GetStream(to.put())) || !to ||
        FAILED(storage->CopyStream(from.get(), to.get(), -1, 0, 0, 0)) || FAILED(target->Truncate(nullptr, 0)) ||
        FAILED(target->Close(0, 0, 0)))
      return {};
    return copy;
  }
  return {};
}

// The editor's text for key with each "%s" replaced by the next argument; fallback when the editor
// has no such text.
std::u16string EditorMessage(FieldScoutPlugin& plugin, LPCWSTR key, std::u16string_view fallback,
                             std::initializer_list<std::u16string> arguments) {
  std::u16string text(fallback);
  vl::Bstr localized;
  if (IHostApplication* app = plugin.application();
      app && SUCCEEDED(app->GetTextByKey(key, localized.put())) && localized && SysStringLen(localized.get()) > 0)
    text.assign(localized.view());
  auto argument = arguments.begin();
  for (size_t at = text.find(u"%s"); at != std::u16string::npos && argument != arguments.end();
       at = text.find(u"%s", at)) {
    text.replace(at, 2, *argument);
    at += argument->size();
    ++argument;
  }
  return text;
}

std::u16string HexText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return std::u16string(text, text + std::strlen(text));
}

}  // namespace

std::u16string UpdateLogoDatabase(FieldScoutPlugin& plugin, const std::function<void(IValueNode* root)>& edit,
                                  bool startAnewWhenDamaged) {
  std::lock_guard guard(plugin.lock());
  const std::u16string path = GetLogoDatabasePath(plugin);
  NamedMutexLock mutex;
  mutex.Acquire(kLogoDatabaseMutex);
  vl::ComPtr<IValueTree> tree;
  std::u16string kept;
  try {
    tree = ReadLogoDatabaseFile(plugin, path);
  } catch (const vl::HResultError& e) {
    if (e.hr() != kDamagedLogoDatabase || !startAnewWhenDamaged) throw;
    // The damaged bytes stay beside the new database; without a copy the file is not replaced.
    kept = KeepDamagedCopy(plugin, path);
    if (kept.empty()) throw;
    tree = ReadLogoDatabaseFile(plugin, path, false);
  }
  vl::ComPtr<IValueNode> root;
  Check<IValueTree>(tree->GetRoot(root.put()));
  if (!root) throw vl::HResultError(E_POINTER, __uuidof(IValueTree));
  edit(root.get());
  WriteLogoDatabaseFile(plugin, path, tree.get());
  plugin.logoDatabaseTree() = std::move(tree);
  return kept;
}

std::u16string DescribeLogoDatabaseReadFailure(FieldScoutPlugin& plugin, HRESULT hr) {
  const std::u16string path = GetLogoDatabasePath(plugin);
  if (hr == kDamagedLogoDatabase)
    return EditorMessage(plugin, u"vevu.logodb.damaged.msg",
                         u"The logo database file \"%s\" is damaged. It was kept as it is; adding a logo starts a "
                         u"new database beside it.",
                         {path});
  return EditorMessage(plugin, u"vevu.logodb.unreadable.msg", u"The logo database file \"%s\" cannot be read (%s).",
                       {path, HexText(hr)});
}

std::u16string DescribeLogoDatabaseSaveFailure(FieldScoutPlugin& plugin, HRESULT hr) {
  return EditorMessage(plugin, u"vevu.logodb.notsaved.msg",
                       u"The logo database file \"%s\" could not be saved (%s); the changes are kept for the next try.",
                       {GetLogoDatabasePath(plugin), HexText(hr)});
}

std::u16string DescribeKeptDamagedLogoDatabase(FieldScoutPlugin& plugin, const std::u16string& copy) {
  return EditorMessage(plugin, u"vevu.logodb.restarted.msg",
                       u"The damaged logo database file \"%s\" was kept as \"%s\"; a new database was started.",
                       {GetLogoDatabasePath(plugin), copy});
}

HRESULT ExportLogoDatabase(FieldScoutPlugin& plugin, IFolderItem* folder) {
  if (!folder) return E_INVALIDARG;
  vl::ComPtr<IFileSystem> fileSystem;
  vl::ComPtr<IFileStream> file;
  HRESULT hr = OpenFolderFile(folder, kOpenFolderWrite, fileSystem, file);
  if (!file) return hr;
  vl::ComPtr<IStream> stream;
  Check<IFileStream>(file->GetStream(stream.put()));
  if (!stream) return S_FALSE;
  if (!plugin.logoDatabaseTree()) LoadLogoDatabase(plugin, false);
  std::lock_guard guard(plugin.lock());
  IValueTree* tree = plugin.logoDatabaseTree().get();
  if (!tree) return E_POINTER;
  hr = tree->Save(stream.get());
  if (hr != S_OK) return hr;
  return fileSystem->CommitFolder(folder, 0, 0, 0, 0);
}

HRESULT ImportLogoDatabase(FieldScoutPlugin& plugin, IFolderItem* folder) {
  if (!folder) return E_INVALIDARG;
  vl::ComPtr<IFileSystem> fileSystem;
  vl::ComPtr<IFileStream> source;
  const HRESULT opened = OpenFolderFile(folder, kOpenFolderRead, fileSystem, source);
  if (!source) return opened;
  // The folder's file is closed however the import ends.
  struct CloseSource {
    IFileStream* stream;
    ~CloseSource() { stream->Close(0, 0, 0); }
  } closeSource{source.get()};
  vl::ComPtr<IStream> bytes;
  Check<IFileStream>(source->GetStream(bytes.put()));
  if (!bytes) return S_FALSE;
  // The folder's file replaces the local database only when it is one: a damaged copy would
  // otherwise destroy the logos the user has.
  {
    IUtilityServices* utilities = plugin.utilities();
    if (!utilities) return E_POINTER;
    vl::ComPtr<IValueTree> probe;
    Check<IUtilityServices>(utilities->NewValueTree(probe.put()));
    if (!probe) return E_POINTER;
    if (HRESULT hr = probe->Load(bytes.get(), -1); FAILED(hr)) return hr;
    LARGE_INTEGER zero{};
    Check<IStream>(bytes->Seek(zero, STREAM_SEEK_SET, nullptr));
  }
  const std::u16string path = GetLogoDatabasePath(plugin, -1);
  IStorageServices* storage = plugin.storage();
  if (!storage) return E_POINTER;
  {
    NamedMutexLock mutex;
    mutex.Acquire(kLogoDatabaseMutex);
    vl::ComPtr<IFileStream> local;
    HRESULT hr = OpenHostFileStream(plugin, path, local.put(), false);
    if (!local) return FAILED(hr) ? hr : E_FAIL;
    vl::ComPtr<IStream> target;
    Check<IFileStream>(local->GetStream(target.put()));
    if (!target) return E_POINTER;
    Check<IStorageServices>(storage->CopyStream(bytes.get(), target.get(), -1, 0, 0, 0));
    Check<IFileStream>(local->Truncate(nullptr, 0));
    // Closing commits the copy; a failure before it leaves the local file as it was.
    Check<IFileStream>(local->Close(0, 0, 0));
  }
  return opened;
}

HRESULT EncodeLogoPng(FieldScoutPlugin* plugin, IHostBitmap* bitmap, IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  if (!bitmap || !plugin) return E_INVALIDARG;
  IImagingServices* imaging = plugin->imaging();
  if (!imaging) return E_POINTER;
  vl::ComPtr<IUnknown> writerObject, encoderObject;
  if (HRESULT hr = imaging->NewImageWriter(writerObject.put()); FAILED(hr)) return hr;
  auto writer = writerObject.query<IImageWriter>();
  if (!writer) return E_NOINTERFACE;
  if (HRESULT hr = imaging->NewImageEncoder(encoderObject.put()); FAILED(hr)) return hr;
  auto encoder = encoderObject.query<IImageEncoder>();
  if (!encoder) return E_NOINTERFACE;
  if (HRESULT hr = encoder->SetOption(kImageOptionFormat, kImageFormatPng); FAILED(hr)) return hr;
  if (HRESULT hr = encoder->Encode(bitmap, writer.get()); FAILED(hr)) return hr;
  if (HRESULT hr = writer->Write(bitmap, -1); FAILED(hr)) return hr;
  vl::ComPtr<IStream> out;
  if (HRESULT hr = writer->GetStream(out.put()); FAILED(hr)) return hr;
  if (!out) return E_POINTER;
  LARGE_INTEGER zero{};
  if (HRESULT hr = out->Seek(zero, STREAM_SEEK_SET, nullptr); FAILED(hr)) return hr;
  *stream = out.detach();
  return S_OK;
}

bool WriteKeyPoints(const std::vector<BYTE>& bytes, IStream* stream) {
  if (!stream || bytes.size() > 0xFFFFFFFFu) return false;
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG written = 0;
  return stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written) == S_OK;
}

}  // namespace fieldscout
