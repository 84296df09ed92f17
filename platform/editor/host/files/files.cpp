// File items of the editor's file system, the open-file dialog's result, and the two extension
// objects the table importer asks for: the file-item source and the text-options source.
#include "editor/host/host_internal.h"

#include "editor/sdk/files.h"

#include <cstdio>

namespace vl::editor {
namespace {

// Holds the text of one name. GetText makes a new BSTR at each call, so the caller owns and frees
// what it gets, whatever happens to this object later.
class FileName final : public ComObject<IFileName> {
 public:
  explicit FileName(std::u16string text) : text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE GetText(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = NewBstr(text_);
    return *text ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::u16string text_;
};

class FileFolder;

// A file of the local file system. The item's parent is the folder entry that names it (itself a
// file item of the same file); the entry's parent is the folder. The entry also answers the
// folder's questions about the file (its name and path), so that one step up from the item is
// enough to learn them.
class FileItem final : public ComObject<IFileItem, IFileFolder> {
 public:
  HRESULT STDMETHODCALLTYPE GetItemName(IUnknown* entry, LONG, LONG, IFileName** name) override;
  HRESULT STDMETHODCALLTYPE GetItemPath(IUnknown* entry, LONG, LONG, BSTR* path) override;
  FileItem(std::filesystem::path path, bool isEntry) : path_(std::move(path)), isEntry_(isEntry) {}
  ~FileItem() override {
    // A handle is open here only when a Read came after the last GetSize; GetSize closes its own.
    if (file_) std::fclose(file_);
  }
  HRESULT STDMETHODCALLTYPE GetParent(IUnknown** parent) override;
  // Reads on from where the last call stopped. With a file of 10 bytes and a count of 8, three
  // calls give 8, 2 and 0 bytes, all with S_OK, so the end of the file shows as a zero count and
  // not as an error.
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONGLONG* read, LONG, LONG) override {
    // A null buffer is accepted only for a count of zero.
    if (!read || (!buffer && count)) return E_POINTER;
    *read = 0;
    // The file is opened by the first Read and not by the constructor, so an item can be made for
    // a path that does not open; the failure then comes from here.
    if (!file_) {
      file_ = std::fopen(path_.c_str(), "rb");
      if (!file_) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    const size_t got = count ? std::fread(buffer, 1, count, file_) : 0;
    // A short count alone is the end of the file. Only the stream's error flag makes it a failure,
    // and then *read stays 0.
    if (got < count && std::ferror(file_)) return HRESULT_FROM_WIN32(30)  /* ERROR_READ_FAULT */;
    *read = got;
    return S_OK;
  }
  // A reader asks for the size before each pass over the item (the importer reads an input once
  // for the settings preview and again for the run): the next Read starts at the beginning.
  HRESULT STDMETHODCALLTYPE GetSize(ULONGLONG* size, LONG, LONG) override {
    if (!size) return E_POINTER;
    if (file_) std::fclose(file_);
    // The null handle is what makes the next Read open the file again. It has to be cleared before
    // the size query, which can return early.
    file_ = nullptr;
    std::error_code ec;
    // The size is taken from the path at the time of the call, not from a handle opened earlier.
    const auto n = std::filesystem::file_size(path_, ec);
    if (ec) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    *size = n;
    return S_OK;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  // Chooses what GetParent returns: false gives the entry of the same file, true gives the folder.
  bool isEntry_;
  std::FILE* file_ = nullptr;
};

// The folder at the top of the parent chain. It keeps no path of its own: the answers come from
// the entry passed in, so one object serves an entry of whatever folder.
class FileFolder final : public ComObject<IFileFolder> {
 public:
  HRESULT STDMETHODCALLTYPE GetItemName(IUnknown* entry, LONG, LONG, IFileName** name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    // Only this file's own items are known here. A null entry or another implementation of the
    // interface casts to null and is refused.
    auto* item = dynamic_cast<FileItem*>(entry);
    if (!item) return E_INVALIDARG;
    *name = MakeCom<FileName>(ToUtf16(item->path().filename().string())).detach();
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetItemPath(IUnknown* entry, LONG, LONG, BSTR* path) override {
    if (!path) return E_POINTER;
    *path = nullptr;
    auto* item = dynamic_cast<FileItem*>(entry);
    if (!item) return E_INVALIDARG;
    *path = NewBstr(ToUtf16(item->path().string()));
    return *path ? S_OK : E_OUTOFMEMORY;
  }
};

HRESULT FileItem::GetItemName(IUnknown* entry, LONG, LONG, IFileName** name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  // A null entry means the item itself. Otherwise paths are compared and not pointers, because
  // GetParent makes a new object at each call: an item and its entry are two objects with one
  // path.
  auto* item = entry ? dynamic_cast<FileItem*>(entry) : this;
  if (!item || item->path() != path_) return E_INVALIDARG;
  *name = MakeCom<FileName>(ToUtf16(path_.filename().string())).detach();
  return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT FileItem::GetItemPath(IUnknown* entry, LONG, LONG, BSTR* path) {
  if (!path) return E_POINTER;
  *path = nullptr;
  // The same entry rule as in GetItemName; the answer is the whole path instead of its last part.
  auto* item = entry ? dynamic_cast<FileItem*>(entry) : this;
  if (!item || item->path() != path_) return E_INVALIDARG;
  *path = NewBstr(ToUtf16(path_.string()));
  return *path ? S_OK : E_OUTOFMEMORY;
}

// Climbs one step, item to entry to folder, with a new object each time. Nothing is cached, so two
// calls on one item give different pointers.
HRESULT FileItem::GetParent(IUnknown** parent) {
  if (!parent) return E_POINTER;
  *parent = nullptr;
  // Takes its own reference to the new object before the temporary from MakeCom lets go of its
  // one; detach then hands that reference to the caller.
  ComPtr<IUnknown> made;
  if (isEntry_)
    made = ComPtr<IUnknown>(MakeCom<FileFolder>().get());
  else
    made = ComPtr<IUnknown>(static_cast<IFileItem*>(MakeCom<FileItem>(path_, true).get()));
  if (!made) return E_OUTOFMEMORY;
  *parent = made.detach();
  return S_OK;
}

// Serves as both the dialog's result and its list of items, over one fixed vector of paths.
class ItemList final : public ComObject<IItemList, IFileDialogResult> {
 public:
  explicit ItemList(std::vector<std::filesystem::path> files) : files_(std::move(files)) {}
  HRESULT STDMETHODCALLTYPE GetCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(files_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItem(LONG index, IUnknown** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    // The sign is tested first, since a negative index cast to size_t would turn into a huge
    // number.
    if (index < 0 || static_cast<size_t>(index) >= files_.size()) return E_INVALIDARG;
    // Each call makes a new item with its own read position, so two readers of the same index do
    // not disturb each other.
    return NewFileItem(files_[index], reinterpret_cast<IFileItem**>(item));
  }
  HRESULT STDMETHODCALLTYPE GetItems(IItemList** items) override {
    if (!items) return E_POINTER;
    *items = static_cast<IItemList*>(this);
    // The list is this same object, so the caller's pointer needs a reference of its own.
    AddRef();
    return S_OK;
  }

 private:
  std::vector<std::filesystem::path> files_;
};

// A reference to a file that the file-item source turns into an item.
class FileReference final : public ComObject<IFileItemInput> {
 public:
  // The path is reached only through the class itself: CreateItem casts back to FileReference to
  // read it.
  explicit FileReference(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The source is its own factory: GetItemFactory returns this object with one more reference, and
// CreateItem turns a FileReference into a file item.
class FileItemSource final : public ComObject<IFileItemSource, IFileItemFactory> {
 public:
  HRESULT STDMETHODCALLTYPE GetItemFactory(IFileItemFactory** factory) override {
    if (!factory) return E_POINTER;
    *factory = static_cast<IFileItemFactory*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateItem(IUnknown* object, LONG kind, LONG, LONG, IFileItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (kind != kFileItemKindInput) return E_INVALIDARG;
    // Accepts only references made by NewFileReference; a null or foreign object gives
    // E_INVALIDARG.
    auto* reference = dynamic_cast<FileReference*>(object);
    if (!reference) return E_INVALIDARG;
    return NewFileItem(reference->path(), item);
  }
};

class TextOptions final : public ComObject<ITextOptions> {
 public:
  HRESULT STDMETHODCALLTYPE SetOptionA(LONG value) override {
    a_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOptionB(LONG value) override {
    b_ = value;
    return S_OK;
  }

 private:
  LONG a_ = 0, b_ = 0;
};

class TextOptionsSource final : public ComObject<ITextOptionsSource> {
 public:
  // Each call gives a separate object with both values at 0, so settings made by one user do not
  // reach another.
  HRESULT STDMETHODCALLTYPE NewTextOptions(ITextOptions** options) override {
    if (!options) return E_POINTER;
    *options = MakeCom<TextOptions>().detach();
    return *options ? S_OK : E_OUTOFMEMORY;
  }
};

}  // namespace

// Makes the item and not the entry, hence false; the first GetParent on it leads to the entry. The
// file is not touched here, so a missing file still gives an item.
HRESULT NewFileItem(const std::filesystem::path& file, IFileItem** item) {
  if (!item) return E_POINTER;
  *item = static_cast<IFileItem*>(MakeCom<FileItem>(file, false).detach());
  return *item ? S_OK : E_OUTOFMEMORY;
}

HRESULT NewFileReference(const std::filesystem::path& file, IUnknown** reference) {
  if (!reference) return E_POINTER;
  *reference = MakeCom<FileReference>(file).detach();
  return *reference ? S_OK : E_OUTOFMEMORY;
}

// Takes the paths by value, so a caller that moves its vector in gives up the list without a copy.
HRESULT NewOpenFileResult(std::vector<std::filesystem::path> files, IFileDialogResult** result) {
  if (!result) return E_POINTER;
  *result = MakeCom<ItemList>(std::move(files)).detach();
  return *result ? S_OK : E_OUTOFMEMORY;
}

ComPtr<IUnknown> MakeFileItemSource() {
  auto made = MakeCom<FileItemSource>();
  // The class has two interfaces and so two IUnknown bases; Identity picks the one pointer to hand
  // out.
  return made ? ComPtr<IUnknown>(made->Identity()) : nullptr;
}
ComPtr<IUnknown> MakeTextOptionsSource() { return ComPtr<IUnknown>(MakeCom<TextOptionsSource>().get()); }

}  // namespace vl::editor
