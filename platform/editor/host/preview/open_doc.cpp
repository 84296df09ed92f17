// "op.openDoc": the editor opens a file item as a document, a PDF as it is and a picture as a
// one-page document that shows it; and the open-file filter of the files it opens.
#include "editor/host/documents/documents.h"
#include "editor/host/host_internal.h"
#include "editor/host/operations/operation_base.h"
#include "editor/host/documents/pdf_open.h"
#include "editor/host/files/storage.h"
#include "editor/host/values/values_internal.h"

#include "com/stream.h"

#include <fstream>
#include <iterator>

namespace vl::editor {
namespace {

// A picture becomes a page at 96 pixels per inch, as it shows on a screen.
constexpr double kPointsPerPixel = 72.0 / 96.0;
// 512u << 20 is 536,870,912 bytes. Do compares the running size with it after each chunk, so a
// file that is too large stops the read at most one 64 KiB chunk past the limit.
constexpr size_t kMaxFileBytes = 512u << 20;

// The HRESULT is dropped, so a null pointer is the only sign of failure. A null root gives null
// too, which lets callers chain lookups and test once.
ComPtr<IValueNode> ChildNode(IValueNode* root, const char16_t* name) {
  ComPtr<IValueNode> child;
  if (root) root->GetOrAddChild(name, child.put());
  return child;
}

// The item's path: item → its folder entry, which names it (IFileFolder).
HRESULT PathOf(IUnknown* input, std::filesystem::path& path) {
  // A null input and an object that is no file item both end as a null item, and so as
  // E_INVALIDARG.
  auto item = input ? ComPtr<IUnknown>(input).query<IFileItem>() : nullptr;
  if (!item) return E_INVALIDARG;
  ComPtr<IUnknown> entry;
  // A call that succeeds but yields no parent counts as a bad argument; a failed call keeps its
  // own code.
  if (HRESULT hr = item->GetParent(entry.put()); FAILED(hr) || !entry) return FAILED(hr) ? hr : E_INVALIDARG;
  auto folder = entry.query<IFileFolder>();
  if (!folder) return E_INVALIDARG;
  Bstr text;
  if (HRESULT hr = folder->GetItemPath(item.get(), 0, 0, text.put()); FAILED(hr)) return hr;
  path = ToUtf8(text.view());
  return S_OK;
}

// Decodes the first frame, flattens it to three bytes per pixel and places it as the single image
// of a new document. *document is written only at the end, so a failure on the way leaves the
// caller's pointer untouched.
HRESULT OpenPicture(const std::string& bytes, IPdfDocument** document) {
  ComPtr<IUnknown> object;
  if (HRESULT hr = NewImageWriterObject(object.put()); FAILED(hr)) return hr;
  auto writer = object.query<IImageWriter>();
  ComPtr<IStream> stream = com::CreateMemoryStream(bytes.data(), bytes.size());
  if (!writer || !stream) return E_OUTOFMEMORY;
  if (HRESULT hr = writer->Load(stream.get(), 0); FAILED(hr)) return hr;
  ComPtr<IHostBitmap> bitmap;
  if (HRESULT hr = writer->GetFrame(0, 0, bitmap.put()); FAILED(hr)) return hr;
  LONG width = 0, height = 0, stride = 0;
  BYTE* pixels = nullptr;
  bitmap->GetSize(&width, &height);
  if (HRESULT hr = bitmap->GetPixels(&pixels, &stride); FAILED(hr) || !pixels) return FAILED(hr) ? hr : E_FAIL;
  // Blue, green, red rows, a transparent picture laid on white paper.
  std::vector<BYTE> bgr(size_t(width) * size_t(height) * 3);
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) {
      // Source rows are stepped by the bitmap's stride, which may exceed width * 4, while the
      // target rows are packed at width * 3 with no padding.
      const BYTE* p = pixels + size_t(y) * size_t(stride) + size_t(x) * 4;
      BYTE* q = &bgr[(size_t(y) * size_t(width) + size_t(x)) * 3];
      // Byte 3 is the alpha, and 127 rounds the division by 255 to nearest. A channel of 100 at
      // alpha 128 gives (12800 + 32385 + 127) / 255 = 177; alpha 0 gives 255 and alpha 255 keeps
      // the channel.
      for (int c = 0; c < 3; ++c) q[c] = static_cast<BYTE>((p[c] * p[3] + 255 * (255 - p[3]) + 127) / 255);
    }
  ComPtr<IPdfDocument> doc;
  if (HRESULT hr = NewPdfDocument(doc.put()); FAILED(hr)) return hr;
  ComPtr<IPageList> pages;
  ComPtr<IPdfPage> page;
  // A picture of 800 by 600 pixels gives a page of 600 by 450 points.
  const double w = width * kPointsPerPixel, h = height * kPointsPerPixel;
  const double box[4] = {0, 0, w, h};
  // An image fills the unit square in PDF, so scaling by w and h with no offset makes it cover the
  // page box exactly.
  const double matrix[6] = {w, 0, 0, h, 0, 0};
  if (HRESULT hr = doc->GetPages(pages.put()); FAILED(hr)) return hr;
  if (HRESULT hr = pages->InsertPage(-1, box, page.put()); FAILED(hr)) return hr;
  if (HRESULT hr = page->AddImage(bgr.data(), static_cast<ULONG>(bgr.size()), width, height, 2, matrix); FAILED(hr))
    return hr;
  if (HRESULT hr = page->AddContent(2); FAILED(hr)) return hr;
  *document = doc.detach();
  return S_OK;
}

// The caller puts the file item under Input, runs Do and takes the document from Output; both live
// in the parameter tree that Init builds.
class OpenDocOperation : public HostOperation {
 public:
  OpenDocOperation(HostState& state, EditorAtom id) : HostOperation(id), state_(state) {}
  // Has to succeed before Do, which uses params_ without a null check; CreateOpenDocOperation sees
  // to that order.
  HRESULT Init() {
    params_ = NewValueTree();
    if (!params_) return E_OUTOFMEMORY;
    ComPtr<IValueNode> root;
    if (HRESULT hr = params_->GetRoot(root.put()); FAILED(hr)) return hr;
    return ChildNode(root.get(), u"Input") && ChildNode(root.get(), u"Output") ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT STDMETHODCALLTYPE Do(LONG) override {
    if (HRESULT hr = state_.Enter("op.openDoc::Do"); FAILED(hr)) return hr;
    ComPtr<IValueNode> root;
    if (HRESULT hr = params_->GetRoot(root.put()); FAILED(hr)) return hr;
    ComPtr<IUnknown> input;
    if (auto node = ChildNode(root.get(), u"Input")) node->GetObject(input.put());
    std::filesystem::path path;
    if (HRESULT hr = PathOf(input.get(), path); FAILED(hr)) return hr;
    std::ifstream in(path, std::ios::binary);
    if (!in) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    std::string bytes;
    char chunk[65536];
    // The last, short read sets the stream's fail state but still delivers bytes, so gcount is
    // tested as well. A file of 70,000 bytes comes as 65,536 and then 4,464, and the third read
    // ends the loop with 0.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      bytes.append(chunk, static_cast<size_t>(in.gcount()));
      if (bytes.size() > kMaxFileBytes) return E_INVALIDARG;
    }
    ComPtr<IPdfDocument> document;
    // The content decides, not the file extension: a PDF header may start anywhere in the first
    // 1024 bytes, and npos is far above that bound. The PDF branch opens the file again by its
    // path, while a picture is decoded from the bytes already read.
    HRESULT hr = bytes.compare(0, 5, "%PDF-") == 0 || bytes.find("%PDF-") < 1024
                     ? OpenPdfDocument(path, std::string(), document.put())
                     : OpenPicture(bytes, document.put());
    if (FAILED(hr)) return hr;
    ComPtr<IValueNode> output = ChildNode(root.get(), u"Output");
    if (!output) return E_OUTOFMEMORY;
    return output->SetObject(document.get());
  }

 private:
  HostState& state_;
};

}  // namespace

// *operation stays null on every failure after the pointer check, and receives the operation only
// once Init has built its parameters.
HRESULT CreateOpenDocOperation(HostState& state, EditorAtom id, IOperation** operation) {
  if (!operation) return E_POINTER;
  *operation = nullptr;
  if (AtomText(id) != u"op.openDoc") return E_INVALIDARG;
  auto op = MakeCom<OpenDocOperation>(state, id);
  if (!op) return E_OUTOFMEMORY;
  if (HRESULT hr = op->Init(); FAILED(hr)) return hr;
  *operation = op.detach();
  return S_OK;
}

// Pairs of label and patterns, each part closed by a bar. The list only narrows what a dialog
// shows: Do tries every file without a PDF header as a picture.
std::u16string OpenableFileFilter() {
  return u"All supported files|*.pdf;*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.bmp;*.gif|PDF documents|*.pdf|"
         u"Pictures|*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.bmp;*.gif|";
}

}  // namespace vl::editor
