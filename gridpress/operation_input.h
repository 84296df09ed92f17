// How the conversion operation reads one input into UTF-16 text: file items (named by their
// folder), objects of the file-item source, text sources and streams.
#pragma once

#include "win32/types.h"

#include <cstdint>
#include <string>

struct IMultiLanguage2;
struct IUnknown;

namespace gridpress {

struct InputSource {
  IMultiLanguage2* detector = nullptr;
  IUnknown* fileItemSource = nullptr;  // the "GridPress.FileItems" extension, may be null
};

// The file last read through a file item; other inputs leave it as it was.
struct SourceFile {
  std::u16string name;
  std::u16string path;
};

// Chunk of a read whose size is not known.
constexpr uint32_t kReadChunk = 0x400000;
constexpr int64_t kUnknownSize = -1;

// True when the input answers one of the interfaces ReadInput reads.
bool IsReadableInput(IUnknown* input);

// E_INVALIDARG for a null input; S_OK with an empty text for an object that answers none.
HRESULT ReadInput(const InputSource& source, IUnknown* input, std::u16string& text, SourceFile& file);
HRESULT ReadFileItem(const InputSource& source, IUnknown* item, std::u16string& text, SourceFile& file);
// Reads a file item or a stream to its end and decodes the bytes.
HRESULT ReadStreamFully(IMultiLanguage2* detector, IUnknown* object, std::u16string& text, int64_t sizeHint);

}  // namespace gridpress
