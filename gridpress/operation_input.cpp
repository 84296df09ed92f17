// Reading the operation's inputs.
#include "gridpress/operation_input.h"

#include "com/bstr.h"
#include "com/comptr.h"
#include "com/stream.h"
#include "editor/sdk/files.h"
#include "gridpress/decode_text.h"

#include <new>
#include <vector>

namespace gridpress {
namespace {

// The entry that names the item, and the folder that holds the entry. A missing step leaves
// the later names empty.
void ReadNames(IFileItem* item, SourceFile& file) {
  vl::ComPtr<IUnknown> entry;
  if (FAILED(item->GetParent(entry.put())) || !entry) return;
  vl::ComPtr<IFileItem> entryItem = entry.query<IFileItem>();
  if (!entryItem) return;
  vl::ComPtr<IUnknown> parent;
  if (FAILED(entryItem->GetParent(parent.put())) || !parent) return;
  vl::ComPtr<IFileFolder> folder = parent.query<IFileFolder>();
  if (!folder) return;
  vl::ComPtr<IFileName> name;
  vl::Bstr text;
  // The name is stored before the path is asked for, so a failing path lookup still leaves the
  // name filled and only the path empty.
  if (FAILED(folder->GetItemName(entry.get(), 0, 0, name.put())) || !name || FAILED(name->GetText(text.put())))
    return;
  file.name.append(text.view());
  vl::Bstr path;
  if (FAILED(folder->GetItemPath(entry.get(), 0, 0, path.put()))) return;
  file.path.append(path.view());
}

}  // namespace

// Asks only which interfaces the object answers and reads nothing. A successful query that hands
// back null does not count as an answer.
bool IsReadableInput(IUnknown* input) {
  if (!input) return false;
  vl::ComPtr<IUnknown> probe;
  for (REFIID iid : {__uuidof(ITextSource), __uuidof(IStream), __uuidof(IFileItem), __uuidof(IFileItemInput)}) {
    if (SUCCEEDED(input->QueryInterface(iid, probe.put_void())) && probe) return true;
  }
  return false;
}

HRESULT ReadStreamFully(IMultiLanguage2* detector, IUnknown* object, std::u16string& text, int64_t sizeHint) {
  text.clear();
  if (!object) return E_INVALIDARG;
  // One read of the whole file when its size is known and fits one call.
  const bool known = sizeHint > 0 && sizeHint <= static_cast<int64_t>(UINT32_MAX);
  // A hint of 1000 gives one read of 1000 bytes. A hint of 0, a negative one or one above
  // UINT32_MAX counts as unknown, and the data then comes in pieces of kReadChunk.
  const ULONG chunk = known ? static_cast<ULONG>(sizeHint) : kReadChunk;
  std::vector<BYTE> bytes;
  try {
    if (known) bytes.reserve(chunk);
    if (vl::ComPtr<IFileItem> item = vl::ComPtr<IUnknown>(object).query<IFileItem>()) {
      for (;;) {
        const size_t at = bytes.size();
        bytes.resize(at + chunk);
        ULONGLONG read = 0;
        const HRESULT hr = item->Read(bytes.data() + at, chunk, &read, 0, 0);
        if (FAILED(hr)) return hr;
        // The reported count is capped at what was asked for, so the resize below can only trim
        // the buffer and never adds bytes that were not read.
        if (read > chunk) read = chunk;
        bytes.resize(at + static_cast<size_t>(read));
        // With a hint of 1000, a full first read ends the loop without a second call. If it
        // returns 600, the loop asks again, until 1000 bytes are there or a read returns nothing.
        if (read == 0 || (known && bytes.size() >= static_cast<size_t>(sizeHint))) break;
      }
    } else if (vl::ComPtr<IStream> stream = vl::ComPtr<IUnknown>(object).query<IStream>()) {
      for (;;) {
        const size_t at = bytes.size();
        bytes.resize(at + chunk);
        ULONG read = 0;
        const HRESULT hr = stream->Read(bytes.data() + at, chunk, &read);
        if (FAILED(hr)) return hr;
        if (read > chunk) read = chunk;
        bytes.resize(at + read);
        // For a stream the hint only sets the chunk size. Short reads and success codes such as
        // S_FALSE do not stop the loop; only a read of zero bytes does.
        if (read == 0) break;
      }
    } else {
      return E_NOINTERFACE;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return DecodeText(detector, bytes.data(), bytes.size(), text);
}

HRESULT ReadFileItem(const InputSource& source, IUnknown* object, std::u16string& text, SourceFile& file) {
  text.clear();
  // Cleared first so that names of an earlier file cannot stay behind. The new names are read
  // before the size, so they remain set even if the size or the content then fails.
  file = {};
  vl::ComPtr<IFileItem> item = object ? vl::ComPtr<IUnknown>(object).query<IFileItem>() : nullptr;
  if (!item) return E_INVALIDARG;
  ReadNames(item.get(), file);
  ULONGLONG size = 0;
  const HRESULT hr = item->GetSize(&size, 0, 0);
  if (FAILED(hr)) return hr;
  // A size too large for int64_t turns negative in the cast and is therefore read in chunks, as an
  // unknown size is.
  return ReadStreamFully(source.detector, item.get(), text, static_cast<int64_t>(size));
}

HRESULT ReadInput(const InputSource& source, IUnknown* input, std::u16string& text, SourceFile& file) {
  text.clear();
  if (!input) return E_INVALIDARG;
  vl::ComPtr<IUnknown> object(input);
  // The order of the queries decides how an object with several of these interfaces is read: file
  // item, file-item input, text source, then stream.
  if (object.query<IFileItem>()) return ReadFileItem(source, input, text, file);

  if (object.query<IFileItemInput>()) {
    vl::ComPtr<IFileItemSource> items =
        source.fileItemSource ? vl::ComPtr<IUnknown>(source.fileItemSource).query<IFileItemSource>() : nullptr;
    // An input that IsReadableInput accepts can still fail here, because this kind also needs the
    // file-item source to turn it into a file item.
    if (!items) return E_NOINTERFACE;
    vl::ComPtr<IFileItemFactory> factory;
    HRESULT hr = items->GetItemFactory(factory.put());
    if (FAILED(hr)) return hr;
    if (!factory) return E_POINTER;
    vl::ComPtr<IFileItem> item;
    hr = factory->CreateItem(input, kFileItemKindInput, 0, 0, item.put());
    if (FAILED(hr)) return hr;
    if (!item) return E_POINTER;
    return ReadFileItem(source, item.get(), text, file);
  }

  if (vl::ComPtr<ITextSource> textSource = object.query<ITextSource>()) {
    // The text is already UTF-16: taken whole, so characters above U+00FF survive.
    vl::Bstr content;
    const HRESULT hr = textSource->GetText(content.put());
    if (SUCCEEDED(hr)) {
      try {
        text.assign(content.view());
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
      // Drops a leading byte order mark: U+FEFF followed by "a" becomes "a". A text that consists
      // of the mark alone is kept as it is.
      if (text.size() >= 2 && text[0] == 0xFEFF) text.erase(0, 1);
    }
    return hr;
  }

  if (vl::ComPtr<IStream> stream = object.query<IStream>()) {
    // Rewinds first, since the stream may have been read before; one that cannot seek is refused
    // rather than read from the middle.
    LARGE_INTEGER start{};
    const HRESULT hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return hr;
    return ReadStreamFully(source.detector, stream.get(), text, kUnknownSize);
  }
  return S_OK;
}

}  // namespace gridpress
