// Small utilities shared by FieldScout's classes.
#pragma once

#include "com/hresult_error.h"
#include "editor/sdk/sdk.h"

#include <string>

namespace fieldscout {

// FieldScout's own module.
HMODULE ThisModule();

// The full file name of a module (null: the editor's executable), read into a buffer grown in
// 256-character steps until it fits; false when the name cannot be read.
bool GetModuleFilePath(HMODULE module, std::u16string& path);

// The bytes of one of FieldScout's resources; false when it has none.
bool FindModuleResource(int id, LPCWSTR type, const BYTE*& data, DWORD& size);

// True when the document's status level is above 1: its forms and pages are not to be changed.
bool IsDocumentRefused(IPdfDocument* document);

// The typed call layer: a failed editor call raises the error with the interface's IID.
template <class I>
HRESULT Check(HRESULT hr) {
  return vl::ThrowIfFailed(hr, __uuidof(I));
}

}  // namespace fieldscout
