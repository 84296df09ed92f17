// "op.document.OCRPages2": every page of the input documents is rendered, recognised by the
// host's OCR provider, and its words become the page's invisible text layer over their boxes.
#include "editor/host/forms/forms.h"

#include "com/object.h"
#include "editor/host/documents/documents.h"
#include "editor/host/documents/documents_internal.h"
#include "editor/host/host_internal.h"
#include "editor/host/operations/operation_base.h"
#include "editor/host/documents/pdf_seam.h"
#include "editor/host/text/page_text_seam.h"
#include "editor/host/values/values_internal.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vl::editor {

// Creates editor operations by name and implements the one that adds recognised text to pages. Do
// collects the pages of all inputs into one list and hands the provider a run with two callbacks:
// nextPage renders a page and lends out its pixels, pageDone writes the words found back to that
// page. Both share one current page image, so a provider must report a page's words before it asks
// for the next page. OcrEachPage wraps a plain one-image recogniser in that protocol.
HRESULT NewAddAnnotationsOperation(HostState& state, EditorAtom id, IOperation** operation);

namespace {

constexpr LONG kOcrDpi = 300;

// The BSTR belongs to the returned VARIANT, so the caller must run VariantClear on it, as Find
// does.
VARIANT PathOf(const char16_t* path) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = NewBstr(path);
  return v;
}

// Gives null when the lookup fails, so callers can treat a missing parameter as not set.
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
  // A node that holds no object, or an object that is not a document, is passed over without an
  // error.
  auto add = [&](IValueNode* node) {
    ComPtr<IUnknown> object;
    if (node && SUCCEEDED(node->GetObject(object.put())) && object)
      if (DocumentRef doc = DocumentOf(object.get())) docs.push_back(doc);
  };
  if (!input) return docs;
  // 0x1001 is the kind Init gives "Input", read here item by item; a node of another kind is taken
  // as one document.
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
  // Builds the parameter tree with its defaults, which the caller may change before Do. It must
  // succeed before the operation is handed out, because Do uses params_ unchecked.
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
    // The node is left for the caller to fill; Do looks for an IProgress in it and runs without
    // progress or cancelling if there is none.
    return options->GetOrAddChild(u"Progress", node.put());
  }

  HRESULT STDMETHODCALLTYPE Do(LONG) override {
    if (HRESULT hr = state_.Enter("op.document.OCRPages2::Do"); FAILED(hr)) return hr;
    if (!state_.config.ocr) return E_NOTIMPL;
    ComPtr<IValueNode> root;
    if (HRESULT hr = params_->GetRoot(root.put()); FAILED(hr)) return hr;
    std::vector<DocumentRef> docs = Inputs(Find(root.get(), u"Input").get());
    if (docs.empty()) return E_INVALIDARG;
    // English stays in force when the option is missing, unreadable or empty.
    std::u16string languages = u"eng";
    if (ComPtr<IValueNode> node = Find(root.get(), u"Options.Languages")) {
      BSTR text = nullptr;
      if (SUCCEEDED(node->GetString(&text)) && text && *text) languages = std::u16string(BstrView(text));
      // Freed on each path; SysFreeString accepts null.
      SysFreeString(text);
    }
    ComPtr<IProgress> progress;
    if (ComPtr<IValueNode> node = Find(root.get(), u"Options.Progress")) {
      ComPtr<IUnknown> object;
      if (SUCCEEDED(node->GetObject(object.put())) && object) progress = object.query<IProgress>();
    }

    // Every page of every input, through one run of the provider.
    std::vector<std::pair<DocumentRef, int>> pages;
    // Listing the pages first gives the progress total before any recognition, and a closed or
    // unreadable document fails the run before any page is changed.
    for (const DocumentRef& doc : docs) {
      if (doc->closed()) return kClosedDocument;
      int n = 0;
      if (HRESULT hr = vl_pdf_count_pages(doc->get(), &n); FAILED(hr)) return hr;
      for (int i = 0; i < n; ++i) pages.emplace_back(doc, i);
    }
    // Each page counts as 100 steps. At least one page is assumed, so the total isn't zero for
    // documents without pages.
    const LONG total = std::max<LONG>(static_cast<LONG>(pages.size()), 1);
    if (progress) progress->SetTotal(total * 100.0);
    size_t next = 0;
    PageImage current;
    OcrRun run;
    run.languages = languages;
    // Returns S_OK with an image, S_FALSE when no pages are left, or an error. Cancelling is
    // checked before each page is rendered.
    run.nextPage = [&](OcrImage& image) -> HRESULT {
      for (; next < pages.size(); ++next) {
        if (Cancelled(progress.get())) return HRESULT_CANCELLED;
        const auto& [doc, index] = pages[next];
        if (doc->closed()) return kClosedDocument;
        if (HRESULT hr = RenderPage(doc, index, current); FAILED(hr)) return hr;
        if (current.width > 0) break;  // an empty page has nothing to recognise
      }
      if (next >= pages.size()) return S_FALSE;
      image = {};
      // Points into current, so the pixels are valid only until the next call renders another page
      // over them.
      image.grey = current.grey.data();
      image.width = current.width;
      image.height = current.height;
      image.dpi = kOcrDpi;
      image.languages = languages;
      // The base is captured by value because next moves on below. On the second page the base is
      // 100, so 40 percent reports 140. The return value tells the recogniser whether to stop.
      image.progress = [p = progress.get(), base = next * 100.0](int percent) {
        if (p) p->SetPosition(base + std::clamp(percent, 0, 100));
        return Cancelled(p);
      };
      ++next;
      return S_OK;
    };
    // Checking before writing leaves a cancelled page without new words; pages finished earlier
    // keep theirs.
    run.pageDone = [&](std::vector<OcrWordBox>& words) -> HRESULT {
      if (Cancelled(progress.get())) return HRESULT_CANCELLED;
      return WriteWords(current, words);
    };
    if (HRESULT hr = state_.config.ocr(run); FAILED(hr)) return hr;
    if (progress) progress->SetPosition(total * 100.0);
    return S_OK;
  }

 private:
  // A page rendered for the recognition, and where its pixels lie on the page.
  struct PageImage {
    DocumentRef doc;
    pdf_obj* page = nullptr;  // kept while the page is being recognised
    float box[4] = {0, 0, 0, 0};
    LONG width = 0, height = 0;
    std::vector<BYTE> grey;
    PageImage() = default;
    // A copy would drop the same page object twice.
    PageImage(const PageImage&) = delete;
    PageImage& operator=(const PageImage&) = delete;
    ~PageImage() { vl_pdf_drop_object(page); }
  };

  // Without a progress object, or when asking it fails, the run counts as not cancelled.
  static bool Cancelled(IProgress* progress) {
    VARIANT_BOOL cancelled = VARIANT_FALSE;
    return progress && SUCCEEDED(progress->IsCancelled(&cancelled)) && cancelled;
  }

  // Renders the page's box at 300 dpi in 8-bit grey without its text layer; width 0 for a page
  // without area.
  static HRESULT RenderPage(const DocumentRef& doc, int index, PageImage& out) {
    // The previous page object is dropped before out.doc is replaced, while its document is still
    // held.
    vl_pdf_drop_object(out.page);
    out.page = KeepPageObject(doc, index);
    out.doc = doc;
    out.width = out.height = 0;
    if (!out.page) return E_FAIL;
    if (HRESULT hr = vl_pdf_page_box(doc->get(), out.page, 1, out.box); FAILED(hr)) return hr;
    // PDF units are 1/72 inch, so the scale is about 4.17: a 612 x 792 page becomes 2550 x 3300
    // pixels.
    const double s = kOcrDpi / 72.0;
    const LONG width = std::lround((out.box[2] - out.box[0]) * s), height = std::lround((out.box[3] - out.box[1]) * s);
    if (width <= 0 || height <= 0) return S_OK;
    if (CheckedPixelBytes(width, height) == 0) return E_INVALIDARG;
    try {
      // Starts out white, so parts of the page where nothing is drawn read as blank paper.
      out.grey.assign(static_cast<size_t>(width) * height, 0xFF);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    // Page space to pixels of the page box, y downwards; the text layer is not drawn.
    const float m[6] = {float(s), 0, 0, float(-s), float(-out.box[0] * s), float(out.box[3] * s)};
    // With a box of 0, 0, 612, 792 the matrix sends the page point (72, 720) to pixel (300, 300),
    // counted from the top left.
    const int rect[4] = {0, 0, int(width), int(height)};
    auto skipText = [](void*, int kind) noexcept { return kind == 1 ? 0 : 1; };
    if (HRESULT hr = vl_pdf_draw(doc->get(), out.page, m, rect, 1, out.grey.data(), width, 8, skipText, nullptr);
        FAILED(hr))
      return hr;
    // Set only after drawing succeeded, so a width above 0 means the pixels are complete.
    out.width = width;
    out.height = height;
    return S_OK;
  }

  // The words become the page's invisible text over their boxes (pixels, y downwards, to page space).
  static HRESULT WriteWords(const PageImage& page, const std::vector<OcrWordBox>& words) {
    if (!page.page || page.doc->closed()) return kClosedDocument;
    const double s = kOcrDpi / 72.0;
    const float* box = page.box;
    std::vector<std::string> texts;
    std::vector<float> rects;
    for (const OcrWordBox& w : words) {
      // Words without text or area are left out of both lists, which keeps one text to every four
      // floats.
      if (w.text.empty() || !(w.right > w.left) || !(w.bottom > w.top)) continue;
      texts.push_back(ToUtf8(w.text));
      // Undoes the render matrix. On a 792 high page at origin 0, pixels left 300, top 300, right
      // 600, bottom 350 become 72, 708, 144, 720; the bottom edge comes first because page y grows
      // upwards.
      rects.insert(rects.end(), {float(box[0] + w.left / s), float(box[3] - w.bottom / s), float(box[0] + w.right / s),
                                 float(box[3] - w.top / s)});
    }
    // Gathered only once texts is full, since a growing vector may move its strings and leave
    // earlier c_str() pointers dangling.
    std::vector<const char*> pointers;
    for (const std::string& t : texts) pointers.push_back(t.c_str());
    return vl_pdf_add_invisible_words(page.doc->get(), page.page, pointers.data(), rects.data(),
                                      static_cast<int>(texts.size()));
  }

  HostState& state_;
};

}  // namespace

// Loops until nextPage gives something other than S_OK: S_FALSE is the normal end and becomes
// S_OK, a failure is passed on. The word list is new for each page, so words can't carry over.
OcrProvider OcrEachPage(std::function<HRESULT(const OcrImage& image, std::vector<OcrWordBox>& words)> recognise) {
  return [recognise = std::move(recognise)](OcrRun& run) -> HRESULT {
    for (;;) {
      OcrImage image;
      HRESULT hr = run.nextPage(image);
      if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
      std::vector<OcrWordBox> words;
      if (FAILED(hr = recognise(image, words))) return hr;
      if (FAILED(hr = run.pageDone(words))) return hr;
    }
  };
}

// An unknown name gives E_INVALIDARG, and so does the OCR operation when the host has no provider.
// If Init fails, the half-built operation is released and the out pointer stays null.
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
