// The logo database's file "logodb.dat" under the user data folder: its path, the named mutex that
// every read and write of it takes, loading into and saving from the plug-in's tree, import from and
// export to a folder the editor names, and the two writers of an entry's streams.
#pragma once

#include "com/comptr.h"
#include "editor/sdk/sdk.h"

#include <functional>
#include <string>
#include <vector>

namespace fieldscout {

class FieldScoutPlugin;

inline constexpr char16_t kLogoDatabaseMutex[] = u"VEVU:{192D21BC-6AEF-498D-9391-BFCAC36675D2}";
inline constexpr char16_t kLogoDatabaseFile[] = u"logodb.dat";
inline constexpr char16_t kLogoDatabaseRoot[] = u"LogosDBRoot";

// Holds the named mutex for its scope. A mutex that cannot be made leaves the lock not acquired,
// and the file is then used without it; an abandoned mutex counts as acquired.
class NamedMutexLock {
 public:
  NamedMutexLock() = default;
  NamedMutexLock(const NamedMutexLock&) = delete;
  NamedMutexLock& operator=(const NamedMutexLock&) = delete;
  ~NamedMutexLock() { Release(); }

  void Acquire(LPCWSTR name);
  void Release();
  bool acquired() const { return acquired_ != FALSE; }

 private:
  HANDLE mutex_ = nullptr;
  BOOL acquired_ = FALSE;
  BOOL created_ = FALSE;
};

// A fresh id for a logo entry, "XXXXXXXX.XXXX.XXXX.XXXXXXXXXXXXXXXX" (NewGuidText); E_FAIL is
// raised when no GUID can be made. Ids are compared as text without regard to case, so a database
// whose entries carry ids of another form (braced GUIDs) keeps reading and matching them.
std::u16string NewLogoId();

// Logo ids are compared without regard to case.
bool SameLogoId(std::u16string_view a, std::u16string_view b);

// The user data folder (folder 22 asked with the flags) + "LogoDB\" + "logodb.dat". Raises
// E_POINTER without the application.
std::u16string GetLogoDatabasePath(FieldScoutPlugin& plugin, LONG folderFlags = 0);

// Opens the file through the editor's file system (modes 17 reading, 35 writing). Returns the
// editor's result; the stream stays null when the file cannot be opened. E_INVALIDARG for an empty
// path; raises E_POINTER without the storage or the utility extension.
HRESULT OpenHostFileStream(FieldScoutPlugin& plugin, const std::u16string& path, IFileStream** stream, bool read);

// Loads the plug-in's tree from the file when none is held (or always, with reload) and merges the
// defaults of "LogosDBRoot". A missing file gives the defaults only; a file that exists but cannot
// be read or is damaged raises its error and leaves no tree held, so that no save replaces it.
void LoadLogoDatabase(FieldScoutPlugin& plugin, bool reload);
// Writes the held tree into the file (nothing without one); the file is replaced only when the
// whole tree was written. A failure raises its error; the tree keeps its content.
void SaveLogoDatabase(FieldScoutPlugin& plugin);

// A change of the database made against the file as it is on disk: under one hold of the mutex the
// file is read into a fresh tree (defaults merged), edit changes its root, the tree is written back
// and becomes the plug-in's tree, so that no process's edit replaces another's unseen. A failure
// raises its error; the file and the plug-in's tree are then as they were.
//
// A damaged file is left as it is, unless startAnewWhenDamaged: its bytes are then kept in a copy
// beside it ("logodb.damaged.dat", or "logodb.damaged N.dat" when taken), and the change starts a
// new database. Returns the copy's path, empty when none was made.
std::u16string UpdateLogoDatabase(FieldScoutPlugin& plugin, const std::function<void(IValueNode* root)>& edit,
                                  bool startAnewWhenDamaged = false);

// A file that holds no database the editor can read (damaged, cut short, empty).
inline constexpr HRESULT kDamagedLogoDatabase = HRESULT_FROM_WIN32(13);  // ERROR_INVALID_DATA

// The words the user is told when the database file cannot be read (hr raised by a load) or
// saved: which file, what is wrong and what becomes of it, in the editor's texts
// "vevu.logodb.damaged.msg", "vevu.logodb.unreadable.msg", "vevu.logodb.notsaved.msg" and, for the
// copy kept by UpdateLogoDatabase, "vevu.logodb.restarted.msg" (each "%s" in turn replaced by the
// file, the copy or the error code).
std::u16string DescribeLogoDatabaseReadFailure(FieldScoutPlugin& plugin, HRESULT hr);
std::u16string DescribeLogoDatabaseSaveFailure(FieldScoutPlugin& plugin, HRESULT hr);
std::u16string DescribeKeptDamagedLogoDatabase(FieldScoutPlugin& plugin, const std::u16string& copy);

// IEditorPlugin::ExportData and ImportData.
HRESULT ExportLogoDatabase(FieldScoutPlugin& plugin, IFolderItem* folder);
HRESULT ImportLogoDatabase(FieldScoutPlugin& plugin, IFolderItem* folder);

// The bitmap as PNG through the editor's image services, in a stream rewound to its start.
HRESULT EncodeLogoPng(FieldScoutPlugin* plugin, IHostBitmap* bitmap, IStream** stream);
// Writes the key points at the stream's start in one write; true when written.
bool WriteKeyPoints(const std::vector<BYTE>& bytes, IStream* stream);

}  // namespace fieldscout
