// "op.document.OCRPages2": every page of the input documents is rendered, recognised by the
// host's OCR provider, and its words become the page's invisible text layer over their boxes.
#include "editor/host/forms.h"

#include "com/object.h"
#include "editor/host/documents.h"
#include "editor/host/documents_internal.h"
#include "editor/host/host_internal.h"
#include "editor/host/operation_base.h"
#include "editor/host/pdf_seam.h"
#include "editor/host/pdf_text_seam.h"
#include "editor/host/values_internal.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vl::editor {

// Creates editor operations by name and implements the one that adds recognised text to pages. Do
// reads the parameters, counts the pages of all inputs for the progress total, then walks the
// documents page by page. RecognizePage takes one page the whole way: it renders the page, calls
// the host's recogniser and writes the words back before the next page starts. The first error or
// a cancel ends the run, and pages already written keep their words.
HRESULT NewAddAnnotationsOperation(HostState& state, EditorAtom id, IOperation** operation);

namespace {

constexpr LONG kOcrDpi = 300;

// Allocates a BSTR that the caller must release with VariantClear.
VARIANT PathOf(const char16_t* path) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = NewBstr(path);
  return v;
}

// A failed lookup gives null, which callers read as a parameter that was not set.
ComPtr<IValueNode> Find(IValueNode* root, const char16_t* path) {
  VARIANT v = PathOf(path);
  ComPtr<IValueNode> node;
  HRESULT hr = root->GetByPath(v, node.put());
  VariantClear(&v);
  return SUCCEEDED(hr) ? node : nullptr;
}

// The input documents: an array of them, or one.
std::vector<DocumentRef> Inputs(IValueNode* input) {
  std::vector<DocumentRef> docs;
  // Nodes without an object, and objects that are no documents, are skipped silently; Do fails
  // only if no document remains.
  auto add = [&](IValueNode* node) {
    ComPtr<IUnknown> object;
    if (node && SUCCEEDED(node->GetObject(object.put())) && object)
      if (DocumentRef doc = DocumentOf(object.get())) docs.push_back(doc);
  };
  if (!input) return docs;
  // The kind Init sets on "Input" marks a list, read by index; otherwise the node itself is tried
  // as a single document.
  if (input->GetKind() == 0x1001) {
    for (LONG i = 0; i < input->GetCount(); ++i) {
      VARIANT index;
      VariantInit(&index);
      index.vt = VT_I4;
      index.lVal = i;
      ComPtr<IValueNode> item;
      if (SUCCEEDED(input->GetItem(index, 0, item.put()))) add(item.get());
    }
  } else {
    add(input);
  }
  return docs;
}

class OcrPagesOperation : public HostOperation {
 public:
  OcrPagesOperation(HostState& state, EditorAtom id) : HostOperation(id), state_(state) {}
  // Must succeed before Do runs, since Do uses params_ without a check. It creates the nodes and
  // defaults that the caller may then overwrite.
  HRESULT Init() {
    params_ = NewValueTree();
    if (!params_) return E_OUTOFMEMORY;
    ComPtr<IValueNode> root, input, options, node;
    if (HRESULT hr = params_->GetRoot(root.put()); FAILED(hr)) return hr;
    if (HRESULT hr = root->GetOrAddChild(u"Input", input.put()); FAILED(hr)) return hr;
    if (HRESULT hr = input->SetKind(0x1001); FAILED(hr)) return hr;
    if (HRESULT hr = root->GetOrAddChild(u"Options", options.put()); FAILED(hr)) return hr;
    for (const char16_t* key : {u"FixSkewAndRotation", u"RefineTableLines", u"DetectBarcodes"})
      if (HRESULT hr = options->WriteBool(key, VARIANT_TRUE); FAILED(hr)) return hr;
    if (HRESULT hr = options->WriteInt(u"OutputType", 1); FAILED(hr)) return hr;
    if (HRESULT hr = options->WriteString(u"Languages", u"eng"); FAILED(hr)) return hr;
    return options->GetOrAddChild(u"Progress", node.put());
  }

  HRESULT STDMETHODCALLTYPE Do(LONG) override {
    if (HRESULT hr = state_.Enter("op.document.OCRPages2::Do"); FAILED(hr)) return hr;
    if (!state_.config.ocr) return E_NOTIMPL;
    ComPtr<IValueNode> root;
    if (HRESULT hr = params_->GetRoot(root.put()); FAILED(hr)) return hr;
    std::vector<DocumentRef> docs = Inputs(Find(root.get(), u"Input").get());
    if (docs.empty()) return E_INVALIDARG;
    // Used when the option is absent, can't be read or is empty.
    std::u16string languages = u"eng";
    if (ComPtr<IValueNode> node = Find(root.get(), u"Options.Languages")) {
      BSTR text = nullptr;
      if (SUCCEEDED(node->GetString(&text)) && text && *text) languages = std::u16string(BstrView(text));
      SysFreeString(text);
    }
    ComPtr<IProgress> progress;
    if (ComPtr<IValueNode> node = Find(root.get(), u"Options.Progress")) {
      ComPtr<IUnknown> object;
      if (SUCCEEDED(node->GetObject(object.put())) && object) progress = object.query<IProgress>();
    }

    // A pass of its own, because the progress total must be known before the first page is
    // recognised.
    LONG total = 0;
    for (const DocumentRef& doc : docs) {
      int n = 0;
      if (HRESULT hr = vl_pdf_count_pages(doc->get(), &n); FAILED(hr)) return hr;
      total += n;
    }
    // One page is 100 steps; with no pages the total is still 100, not zero.
    if (progress) progress->SetTotal(std::max<LONG>(total, 1) * 100.0);
    LONG done = 0;
    for (const DocumentRef& doc : docs) {
      if (doc->closed()) return kClosedDocument;
      int n = 0;
      vl_pdf_count_pages(doc->get(), &n);
      // done runs on across documents: after a first document of 3 pages, the next one starts at
      // position 300.
      for (int i = 0; i < n; ++i, ++done) {
        if (HRESULT hr = RecognizePage(doc, i, languages, progress.get(), done * 100.0); FAILED(hr)) return hr;
      }
    }
    if (progress) progress->SetPosition(std::max<LONG>(total, 1) * 100.0);
    return S_OK;
  }

 private:
  // A missing progress object or a failed query means not cancelled.
  static bool Cancelled(IProgress* progress) {
    VARIANT_BOOL cancelled = VARIANT_FALSE;
    return progress && SUCCEEDED(progress->IsCancelled(&cancelled)) && cancelled;
  }

  // The base is the progress position at which this page starts. A page without area succeeds
  // without being recognised.
  HRESULT RecognizePage(const DocumentRef& doc, int index, const std::u16string& languages, IProgress* progress,
                        double base) {
    if (Cancelled(progress)) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    pdf_obj* page = KeepPageObject(doc, index);
    if (!page) return E_FAIL;
    // Releases the page object on each of the returns below, after its last use in writing the
    // words.
    struct Drop {
      pdf_obj* p;
      ~Drop() { vl_pdf_drop_object(p); }
    } drop{page};
    float box[4];
    if (HRESULT hr = vl_pdf_page_box(doc->get(), page, 1, box); FAILED(hr)) return hr;
    // From 1/72 inch units to pixels, a factor of about 4.17: a 595 x 842 page gives 2479 x 3508
    // pixels after rounding.
    const double s = kOcrDpi / 72.0;
    const LONG width = std::lround((box[2] - box[0]) * s), height = std::lround((box[3] - box[1]) * s);
    if (width <= 0 || height <= 0) return S_OK;
    // A size for which no byte count can be given is refused before the buffer is allocated.
    if (CheckedPixelBytes(width, height) == 0) return E_INVALIDARG;
    std::vector<BYTE> grey;
    try {
      // Filled with white, so undrawn areas look like blank paper to the recogniser.
      grey.assign(static_cast<size_t>(width) * height, 0xFF);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    // Page space to pixels of the page box, y downwards; the text layer is not drawn.
    const float m[6] = {float(s), 0, 0, float(-s), float(-box[0] * s), float(box[3] * s)};
    // The matrix puts the box's top left corner at pixel (0, 0), so this rectangle covers the
    // whole page box.
    const int rect[4] = {0, 0, int(width), int(height)};
    auto skipText = [](void*, int kind) noexcept { return kind == 1 ? 0 : 1; };
    if (HRESULT hr = vl_pdf_draw(doc->get(), page, m, rect, 1, grey.data(), width, 8, skipText, nullptr); FAILED(hr))
      return hr;

    OcrImage image;
    // Borrowed from the local buffer, so the recogniser must not keep the pointer after it
    // returns.
    image.grey = grey.data();
    image.width = width;
    image.height = height;
    image.dpi = kOcrDpi;
    image.languages = languages;
    // The percentage is clamped to keep a page within its own 100 steps: with a base of 200, a
    // report of 130 gives 300. The result tells the recogniser whether to stop.
    image.progress = [progress, base](int percent) {
      if (progress) progress->SetPosition(base + std::clamp(percent, 0, 100));
      return Cancelled(progress);
    };
    std::vector<OcrWordBox> words;
    if (HRESULT hr = state_.config.ocr(image, words); FAILED(hr)) return hr;
    // Asked again because recognition may take long; a cancel during it leaves this page
    // unwritten.
    if (Cancelled(progress)) return HRESULT_FROM_WIN32(ERROR_CANCELLED);

    std::vector<std::string> texts;
    std::vector<float> rects;
    for (const OcrWordBox& w : words) {
      // Skipped words go into neither list, so text i always matches the four floats from 4 * i.
      if (w.text.empty() || !(w.right > w.left) || !(w.bottom > w.top)) continue;
      texts.push_back(ToUtf8(w.text));
      // Back from pixels to page units, with y flipped: at a box top of 842, a word's top at pixel
      // 500 lies at 842 - 120 = 722.
      rects.insert(rects.end(), {float(box[0] + w.left / s), float(box[3] - w.bottom / s), float(box[0] + w.right / s),
                                 float(box[3] - w.top / s)});
    }
    // Taken after the last push_back, because growing texts could move the strings these pointers
    // refer to.
    std::vector<const char*> pointers;
    for (const std::string& t : texts) pointers.push_back(t.c_str());
    return vl_pdf_add_invisible_words(doc->get(), page, pointers.data(), rects.data(), static_cast<int>(texts.size()));
  }

  HostState& state_;
};

}  // namespace

// Without a recogniser the OCR operation is refused here already. The caller receives the
// operation only after Init has succeeded; until then the out pointer is null.
HRESULT CreateEditorOperation(HostState& state, EditorAtom id, IOperation** operation) {
  if (!operation) return E_POINTER;
  *operation = nullptr;
  const std::u16string name = AtomText(id);
  if (name == u"op.annots.addNew") return NewAddAnnotationsOperation(state, id, operation);
  if (name == u"op.document.OCRPages2") {
    if (!state.config.ocr) return E_INVALIDARG;
    auto op = MakeCom<OcrPagesOperation>(state, id);
    if (!op) return E_OUTOFMEMORY;
    if (HRESULT hr = op->Init(); FAILED(hr)) return hr;
    *operation = op.detach();
    return S_OK;
  }
  return E_INVALIDARG;
}

}  // namespace vl::editor
