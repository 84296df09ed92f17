// The editor's file system as the "ZOL" extension gives it: items named by path (in a folder or
// absolute), file streams opened on them, and folders that commit what was written into them.
#pragma once

#include "editor/sdk/base.h"

// OpenFile modes, bit by bit:
// 0x02 write (without it the stream only reads); with 0x01 a write stream starts with the file's
// bytes, else empty; 0x08 and 0x20 create the file when it is missing, 0x20 its folders too;
// 0x10, 0x40 and 0x800 are sharing hints, accepted and ignored here.
// A write stream changes the file only when it is committed (IFileStream::Close, or
// IFileSystem::CommitFolder for the items of a folder), and then as a whole: readers see the old
// or the new bytes, never a mix. A write stream released without a commit leaves the file as it was.
enum FileOpenMode : LONG {
  kFileOpenKeep = 0x01,
  kFileOpenWrite = 0x02,
  kFileOpenCreate = 0x08,
  kFileOpenCreateFolders = 0x20,
};

struct IFileStream : public IUnknown {
  // The stream's bytes; reading and writing move one position.
  virtual HRESULT STDMETHODCALLTYPE GetStream(IStream** stream) = 0;
  // Cuts the stream at size (null: at its current position).
  virtual HRESULT STDMETHODCALLTYPE Truncate(const ULARGE_INTEGER* size, LONG reserved) = 0;
  // Commits a write stream (see above) and ends the stream; a second Close does nothing.
  virtual HRESULT STDMETHODCALLTYPE Close(LONG reserved1, LONG reserved2, LONG reserved3) = 0;
};
VL_DECLARE_IID(IFileStream, "9FA9F662-DC40-482F-8C00-8D10735C627A");

struct IFileSystem : public IUnknown {
  // The item of path, which need not exist yet; folder null: path is absolute (Windows form).
  // E_INVALIDARG for an empty path, or for a name inside a folder that leaves the folder.
  virtual HRESULT STDMETHODCALLTYPE GetItem(LPCWSTR path, LONG flags, IFolderItem* folder, IUnknown** item) = 0;
  // A read stream of a missing file fails with HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
  virtual HRESULT STDMETHODCALLTYPE OpenFile(IUnknown* item, LONG mode, LONG reserved1, LONG reserved2,
                                             IFileStream** stream) = 0;
  // Commits every write stream opened on the folder's items and not committed yet.
  virtual HRESULT STDMETHODCALLTYPE CommitFolder(IFolderItem* folder, LONG reserved1, LONG reserved2,
                                                 LONG reserved3, LONG reserved4) = 0;
};
VL_DECLARE_IID(IFileSystem, "A2C28F7A-5C35-4BFA-B10D-AD6BAB032CA1");

// A folder the editor names for a plug-in's import or export of its data.
struct IFolderItem : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetFileSystem(IFileSystem** fileSystem) = 0;
};
VL_DECLARE_IID(IFolderItem, "EA4FECAA-F9DA-4550-9726-737F1ED86E5E");
