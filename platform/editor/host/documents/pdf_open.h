// Opening a PDF file as a person's command does: with its password, and with a reason in words
// when it cannot be opened.
#pragma once

#include "editor/sdk/documents.h"

#include <filesystem>
#include <string>

namespace vl::editor {

constexpr HRESULT kPdfNotAPdf = static_cast<HRESULT>(0x8007000B);           // ERROR_BAD_FORMAT
constexpr HRESULT kPdfDamaged = static_cast<HRESULT>(0x80070570);           // ERROR_FILE_CORRUPT
constexpr HRESULT kPdfPasswordRequired = static_cast<HRESULT>(0x80070056);  // ERROR_INVALID_PASSWORD
constexpr HRESULT kPdfNoPageTree = static_cast<HRESULT>(0x80070490);        // ERROR_NOT_FOUND
constexpr HRESULT kPdfPageMissing = static_cast<HRESULT>(0x800703EE);       // ERROR_FILE_INVALID

// Opens a PDF file. Failures: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a missing file,
// E_ACCESSDENIED when it may not be read, kPdfNotAPdf when it does not start as a PDF,
// kPdfDamaged when the engine cannot read it even by repairing it, kPdfPasswordRequired for an
// encrypted file without its (right) password, kPdfNoPageTree when no page can be found,
// kPdfPageMissing when the page tree counts a page whose object cannot be read (a file cut short).
HRESULT OpenPdfDocument(const std::filesystem::path& file, const std::string& password, IPdfDocument** document);

// What a person is told of a failure of OpenPdfDocument ("the file is not a PDF", ...); the
// code is added where the words alone do not say it.
std::string DescribePdfOpenFailure(HRESULT hr);

}  // namespace vl::editor
