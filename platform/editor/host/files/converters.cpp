// The converter registry: plug-ins register their file converters; a file that the editor does not
// open itself goes to the first converter whose file-type test accepts it.
#include "editor/host/documents/documents.h"
#include "editor/host/documents/pdf_open.h"
#include "editor/host/host_internal.h"

#include "editor/sdk/converter.h"

#include <fstream>

namespace vl::editor {
namespace {

// The editor opens PDF files itself, known by their header.
bool IsPdfFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[5] = {};
  in.read(head, sizeof head);
  return in.gcount() == 5 && std::string_view(head, 5) == "%PDF-";
}

}  // namespace

const std::vector<ComPtr<IUnknown>>& Host::converters() const { return state_->converters; }

HRESULT OpenFileAsDocument(Host& host, const std::filesystem::path& file, IPdfDocument** document,
                           std::string& message) {
  if (!document) return E_POINTER;
  *document = nullptr;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    message = "cannot read " + file.string();
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  if (IsPdfFile(file)) {
    const HRESULT hr = OpenPdfDocument(file, document);
    if (FAILED(hr)) message = "cannot open " + file.string() + ": " + DescribePdfOpenFailure(hr);
    return hr;
  }
  ComPtr<IFileItem> item;
  if (HRESULT hr = NewFileItem(file, item.put()); FAILED(hr)) {
    message = "cannot read " + file.string();
    return hr;
  }
  // A copy: a converter may register or drop others while it runs.
  const std::vector<ComPtr<IUnknown>> converters = host.state().converters;
  for (const auto& registered : converters) {
    auto converter = registered.query<IDocumentConverter>();
    if (!converter) continue;
    LONG accepts = 0;
    if (converter->CanConvert(nullptr, nullptr, item.get(), nullptr, &accepts) != S_OK || accepts != 1) continue;
    const HRESULT hr = converter->Convert(nullptr, item.get(), 0, nullptr, nullptr, nullptr, nullptr, document);
    if (FAILED(hr)) {
      message = "the converter that takes " + file.filename().string() + " failed";
    } else if (!*document) {
      message = "the converter that takes " + file.filename().string() + " gave no document";
      return E_FAIL;
    }
    return hr;
  }
  message = "neither the editor nor a plug-in's converter opens " + file.filename().string();
  return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
}

}  // namespace vl::editor
