// The editor's file system ("ZOL"): items by path, file streams, folder items and stream copies.
// A file stream works on a copy of the file in memory; a write stream replaces the file only when
// it is committed, through a temporary file beside it, fsync and rename, so that a reader or a
// crash never meets half a file.
#include "editor/host/files/storage.h"

#include "editor/host/host_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>

// The item of a path; no methods beyond identity: only the file system reads it.
struct IStorageItem : public IUnknown {};
// Gives the interface its own identifier.
VL_DECLARE_IID(IStorageItem, "4F1B0C8E-6E2D-4A5B-9C47-2B8D3E6A1F05");

namespace vl::editor {
namespace {

constexpr DWORD kErrorWriteFault = 29;         // ERROR_WRITE_FAULT
constexpr DWORD kErrorFileTooLarge = 223;      // ERROR_FILE_TOO_LARGE
constexpr unsigned long long kMaxFileBytes = 0x7FFFFFFFull;  // a stream's sizes are 32-bit here

// Turns the errno of a failed system call into an HRESULT. It must be given errno at once, before
// another call can overwrite it.
HRESULT FromErrno(int error) {
  switch (error) {
    case ENOENT: return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case ENOTDIR: return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES: case EPERM: case EROFS: case EISDIR: return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case ENOMEM: return E_OUTOFMEMORY;
    default: return HRESULT_FROM_WIN32(kErrorWriteFault);
  }
}

// Windows form (backslashes) to the local form.
std::filesystem::path LocalPath(std::u16string_view text) {
  // Works on a copy, since the view may not be written to. "\data\a.txt" becomes "/data/a.txt".
  std::u16string local(text);
  std::replace(local.begin(), local.end(), u'\\', u'/');
  return std::filesystem::path(ToUtf8(local));
}

// One write waiting for its commit; shared by its stream and, for a folder's item, the folder.
struct PendingWrite {
  // The file to replace; it is not touched until Commit renames the temporary file onto it.
  std::filesystem::path target;
  // The same memory stream that the file stream hands out, so a commit sees what was written
  // through it.
  ComPtr<IStream> bytes;
  bool createFolders = false;
  // Keeps a write from being committed twice, whether its stream or its folder comes first.
  bool done = false;  // committed, or abandoned with its stream
};

// Reads the file in pieces of up to 64 KB into one string, then makes a memory stream from it. The
// output is set only after the whole file was read, so a failure leaves it as it was.
HRESULT ReadWholeFile(const std::filesystem::path& file, ComPtr<IStream>& out) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  std::string bytes;
  char chunk[65536];
  HRESULT hr = S_OK;
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A signal interrupted the read before it gave data; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      hr = FromErrno(errno);
      break;
    }
    if (n == 0) break;
    // Tested before the append, so the string never grows past the limit: 2147483647 bytes pass
    // and one more gives the too-large error.
    if (bytes.size() + static_cast<size_t>(n) > kMaxFileBytes) {
      hr = HRESULT_FROM_WIN32(kErrorFileTooLarge);
      break;
    }
    bytes.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  if (FAILED(hr)) return hr;
  out = com::CreateMemoryStream(bytes.data(), bytes.size());
  return out ? S_OK : E_OUTOFMEMORY;
}

// Writes the bytes to the temporary file, flushes it and renames it over the target. Both
// FileStream::Close and FolderItem::CommitPending end here, and whichever comes second finds the
// write done and gets S_OK.
HRESULT Commit(PendingWrite& write) {
  if (write.done) return S_OK;
  // Set before the work starts, so a commit is tried once only; after a failure, later calls
  // return S_OK without writing.
  write.done = true;
  std::error_code ec;
  const std::filesystem::path folder = write.target.parent_path();
  // The error code is not read, because a folder that could not be made shows up as a failure to
  // open the temporary file inside it.
  if (write.createFolders && !folder.empty()) std::filesystem::create_directories(folder, ec);
  STATSTG stat{};
  if (HRESULT hr = write.bytes->Stat(&stat, STATFLAG_NONAME); FAILED(hr)) return hr;
  LARGE_INTEGER zero{};
  // The plug-in may have left the position anywhere, most likely at the end of what it wrote, so
  // the copy starts by going back to the beginning.
  if (HRESULT hr = write.bytes->Seek(zero, STREAM_SEEK_SET, nullptr); FAILED(hr)) return hr;
  std::filesystem::path temp = write.target;
  // The name is built on the target's, so both lie in one folder and the rename stays within it.
  // For "a.pdf" and process 1234 it is "a.pdf.1234.tmp".
  temp += "." + std::to_string(::getpid()) + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return FromErrno(errno);
  HRESULT hr = S_OK;
  unsigned long long left = stat.cbSize.QuadPart;
  char chunk[65536];
  while (left && SUCCEEDED(hr)) {
    ULONG got = 0;
    hr = write.bytes->Read(chunk, static_cast<ULONG>(std::min<unsigned long long>(left, sizeof chunk)), &got);
    if (FAILED(hr)) break;
    if (got == 0) break;
    // One write call may take only part of the piece, so this goes on from where it stopped until
    // all of got is out.
    for (ULONG done = 0; done < got;) {
      ssize_t n = ::write(fd, chunk + done, got - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        hr = FromErrno(errno);
        break;
      }
      done += static_cast<ULONG>(n);
    }
    left -= got;
  }
  // The data has to reach the disk before the rename, or a crash could leave the target's name on
  // a file with missing contents.
  if (SUCCEEDED(hr) && ::fsync(fd) != 0) hr = FromErrno(errno);
  // The file is closed in any case, but an error from closing counts only when no earlier one is
  // there to report.
  if (::close(fd) != 0 && SUCCEEDED(hr)) hr = FromErrno(errno);
  if (SUCCEEDED(hr) && ::rename(temp.c_str(), write.target.c_str()) != 0) hr = FromErrno(errno);
  // After a failure the target still has its old contents and only the temporary file is removed.
  if (FAILED(hr)) ::unlink(temp.c_str());
  return hr;
}

class FolderItem;

// Pairs a path with the folder it was asked for through, if there was one. The reference keeps the
// folder alive until OpenFile has registered its write there.
class StorageItem : public ComObject<IStorageItem> {
 public:
  StorageItem(std::filesystem::path path, ComPtr<FolderItem> folder)
      : path_(std::move(path)), folder_(std::move(folder)) {}
  const std::filesystem::path& path() const { return path_; }
  FolderItem* folder() const { return folder_.get(); }

 private:
  std::filesystem::path path_;
  ComPtr<FolderItem> folder_;
};

class FolderItem : public ComObject<IFolderItem> {
 public:
  explicit FolderItem(std::filesystem::path path) : path_(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE GetFileSystem(IFileSystem** fileSystem) override;
  const std::filesystem::path& path() const { return path_; }
  // Registers a write for CommitPending. The folder keeps only a weak reference, so the stream
  // alone decides how long the write lives.
  void AddPending(const std::shared_ptr<PendingWrite>& write) {
    std::lock_guard guard(lock_);
    pending_.push_back(write);
  }
  HRESULT CommitPending() {
    // Held during the file work too, so a write added from another thread waits for the next
    // commit.
    std::lock_guard guard(lock_);
    HRESULT first = S_OK;
    for (auto& weak : pending_)
      if (auto write = weak.lock()) {
        // A write whose stream is gone does not lock and is passed over. One failure does not stop
        // the others; the first one is what the caller gets.
        HRESULT hr = Commit(*write);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
      }
    pending_.clear();
    return first;
  }

 private:
  std::filesystem::path path_;
  std::mutex lock_;
  std::vector<std::weak_ptr<PendingWrite>> pending_;
};

// Counts over the whole process and never goes down; atomic because streams may be released on
// different threads.
std::atomic<size_t> unclosedStreams{0};

// A stream over bytes in memory. With a pending write, Close commits it; without one, it is a read
// stream and Close only marks it closed.
class FileStream : public ComObject<IFileStream> {
 public:
  FileStream(ComPtr<IStream> bytes, std::shared_ptr<PendingWrite> write)
      : bytes_(std::move(bytes)), write_(std::move(write)) {}
  ~FileStream() override {
    // Released without a commit: the file stays as it was.
    if (write_) write_->done = true;
    // Counts read streams as well as writes, and also a write that its folder committed but nobody
    // closed.
    if (!closed_) ++unclosedStreams;
  }
  HRESULT STDMETHODCALLTYPE GetStream(IStream** stream) override {
    if (!stream) return E_POINTER;
    *stream = nullptr;
    if (closed_) return E_UNEXPECTED;
    // Gives out the shared memory stream and not a copy, so its position is shared with Truncate
    // and Commit.
    return bytes_.copy_to(stream);
  }
  HRESULT STDMETHODCALLTYPE Truncate(const ULARGE_INTEGER* size, LONG) override {
    if (closed_) return E_UNEXPECTED;
    if (!write_) return E_ACCESSDENIED;
    ULARGE_INTEGER at{};
    if (size) {
      at = *size;
    } else {
      LARGE_INTEGER zero{};
      // Without a size the stream is cut at its current position, which a seek by zero reports
      // without moving it.
      if (HRESULT hr = bytes_->Seek(zero, STREAM_SEEK_CUR, &at); FAILED(hr)) return hr;
    }
    return bytes_->SetSize(at);
  }
  HRESULT STDMETHODCALLTYPE Close(LONG, LONG, LONG) override {
    if (closed_) return S_OK;
    // Set before the commit, so the stream counts as closed even when the commit fails; a second
    // Close returns S_OK.
    closed_ = true;
    return write_ ? Commit(*write_) : S_OK;
  }

 private:
  ComPtr<IStream> bytes_;
  std::shared_ptr<PendingWrite> write_;  // null for a read stream
  bool closed_ = false;
};

class FileSystem : public ComObject<IFileSystem> {
 public:
  HRESULT STDMETHODCALLTYPE GetItem(LPCWSTR path, LONG, IFolderItem* folder, IUnknown** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    // An empty path is refused, as it would name the folder itself or nothing.
    if (!path || !*path) return E_INVALIDARG;
    std::u16string_view text(path);
    ComPtr<FolderItem> owner;
    std::filesystem::path local;
    if (folder) {
      owner = ComPtr<FolderItem>(dynamic_cast<FolderItem*>(folder));
      // A name inside the folder: no separators, and not the folder or its parent.
      if (!owner || text.find_first_of(u"\\/") != std::u16string_view::npos || text == u"." || text == u"..")
        return E_INVALIDARG;
      local = owner->path() / ToUtf8(std::u16string(text));
    } else {
      // A path without a folder must be absolute after the change of separators: "\data\a.txt"
      // passes, while "data\a.txt" is refused, so nothing depends on the process's working folder.
      local = LocalPath(text);
      if (!local.is_absolute()) return E_INVALIDARG;
    }
    auto made = MakeCom<StorageItem>(std::move(local), std::move(owner));
    if (!made) return E_OUTOFMEMORY;
    *item = static_cast<IStorageItem*>(made.detach());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenFile(IUnknown* item, LONG mode, LONG, LONG, IFileStream** stream) override {
    if (!stream) return E_POINTER;
    *stream = nullptr;
    // Only items made by GetItem carry a path that can be read here.
    auto* own = dynamic_cast<StorageItem*>(item);
    if (!own) return E_INVALIDARG;
    std::error_code ec;
    const bool exists = std::filesystem::is_regular_file(own->path(), ec);
    ComPtr<IStream> bytes;
    std::shared_ptr<PendingWrite> write;
    // Reading needs no pending write: the file is copied into memory now, and later changes on
    // disk do not reach the stream.
    if (!(mode & kFileOpenWrite)) {
      if (HRESULT hr = ReadWholeFile(own->path(), bytes); FAILED(hr)) return hr;
    } else {
      if (!exists && !(mode & (kFileOpenCreate | kFileOpenCreateFolders)))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
      // Checked now so that a missing folder fails at the opening and not only at the commit. It
      // is left out when the commit is to make the folders.
      if (!(mode & kFileOpenCreateFolders) && !std::filesystem::is_directory(own->path().parent_path(), ec))
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
      // Old contents are loaded only on request; otherwise the stream starts empty and the commit
      // replaces the whole file.
      if (exists && (mode & kFileOpenKeep)) {
        if (HRESULT hr = ReadWholeFile(own->path(), bytes); FAILED(hr)) return hr;
      } else {
        bytes = com::CreateMemoryStream();
      }
      if (!bytes) return E_OUTOFMEMORY;
      write = std::make_shared<PendingWrite>();
      write->target = own->path();
      write->bytes = bytes;
      write->createFolders = (mode & kFileOpenCreateFolders) != 0;
      // Lets CommitFolder commit this write while its stream is still open. An item asked for by
      // absolute path has no folder and is committed by Close alone.
      if (own->folder()) own->folder()->AddPending(write);
    }
    auto made = MakeCom<FileStream>(std::move(bytes), std::move(write));
    if (!made) return E_OUTOFMEMORY;
    *stream = made.detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CommitFolder(IFolderItem* folder, LONG, LONG, LONG, LONG) override {
    // Only this file's folder items have pending writes; another object or null is refused.
    auto* own = dynamic_cast<FolderItem*>(folder);
    if (!own) return E_INVALIDARG;
    return own->CommitPending();
  }
};

// Defined here because it needs the complete FileSystem class. The file system has no state, so a
// new one serves as well as a shared one.
HRESULT FolderItem::GetFileSystem(IFileSystem** fileSystem) {
  if (!fileSystem) return E_POINTER;
  *fileSystem = MakeCom<FileSystem>().detach();
  return *fileSystem ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT NewFileSystem(IFileSystem** fileSystem) {
  if (!fileSystem) return E_POINTER;
  *fileSystem = MakeCom<FileSystem>().detach();
  return *fileSystem ? S_OK : E_OUTOFMEMORY;
}

HRESULT CopyStreamBytes(IStream* source, IStream* target, LONGLONG length) {
  if (!source || !target) return E_POINTER;
  // A negative length becomes the largest 64-bit number, so in practice the end of the source ends
  // the loop.
  unsigned long long left = length < 0 ? ~0ull : static_cast<unsigned long long>(length);
  char chunk[65536];
  while (left) {
    ULONG got = 0;
    // Asks for no more than is left: a length of 100000 is read as 65536 and then 34464 bytes,
    // which leaves the source's position right behind the copied part.
    HRESULT hr = source->Read(chunk, static_cast<ULONG>(std::min<unsigned long long>(left, sizeof chunk)), &got);
    if (FAILED(hr)) return hr;
    // A source that ends before the length is reached is no error; what was there has been copied.
    if (got == 0) break;
    ULONG written = 0;
    if (HRESULT w = target->Write(chunk, got, &written); FAILED(w)) return w;
    // A target that takes fewer bytes without an error of its own still counts as a failed copy.
    if (written != got) return HRESULT_FROM_WIN32(kErrorWriteFault);
    left -= got;
  }
  return S_OK;
}

size_t UnclosedFileStreams() { return unclosedStreams.load(); }

HRESULT NewFolderItem(const std::filesystem::path& folder, IFolderItem** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  // Only an empty path is refused; whether the folder exists is not looked at here.
  if (folder.empty()) return E_INVALIDARG;
  *item = MakeCom<FolderItem>(folder).detach();
  return *item ? S_OK : E_OUTOFMEMORY;
}

}  // namespace vl::editor
