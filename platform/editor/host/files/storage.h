// The file system and image codecs of the stand-in editor's "ZOL" and "NOB" extensions.
#pragma once

#include "editor/sdk/imaging.h"
#include "editor/sdk/storage.h"

#include <filesystem>

namespace vl::editor {

HRESULT NewFileSystem(IFileSystem** fileSystem);
// Copies up to length bytes (-1: all) from the source's position to the target's.
HRESULT CopyStreamBytes(IStream* source, IStream* target, LONGLONG length);
// A folder item of a local folder (which need not exist), as the editor hands one to a plug-in's
// ImportData and ExportData.
HRESULT NewFolderItem(const std::filesystem::path& folder, IFolderItem** item);

// How many file streams of this process were released without IFileStream::Close: the editor
// keeps such a file open (and, for a write, uncommitted) until it notices.
size_t UnclosedFileStreams();

HRESULT NewImageWriterObject(IUnknown** writer);
HRESULT NewImageEncoderObject(IUnknown** encoder);

}  // namespace vl::editor
