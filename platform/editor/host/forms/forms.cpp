// The document's form over the forms seam: fields by kind, their widgets and appearances, and
// the editor's "op.annots.addNew" that puts new widgets on their pages.
#include "editor/host/forms/forms.h"

#include "com/object.h"
#include "editor/host/documents/documents_internal.h"
#include "editor/host/host_internal.h"
#include "editor/host/operations/operation_base.h"
#include "editor/host/forms/forms_seam.h"
#include "editor/host/documents/pdf_seam.h"
#include "editor/host/values/values_internal.h"

#include <cstdlib>

namespace vl::editor {
namespace {

// One engine object with a reference of its own.
struct Obj {
  // Takes over the reference it is given and does not add one, so the caller must not drop it
  // again. Copying is barred below because two copies would drop the same reference twice.
  explicit Obj(pdf_obj* adopted = nullptr) : p(adopted) {}
  ~Obj() { vl_pdf_drop_object(p); }
  Obj(const Obj&) = delete;
  Obj& operator=(const Obj&) = delete;
  pdf_obj* p;
};

// A single number with no tie to a widget: changing it has no effect until the part goes through
// SetPart and the appearance through SetAppearance.
class WidgetPart : public ComObject<IWidgetPart> {
 public:
  explicit WidgetPart(LONG value) : value_(value) {}
  HRESULT STDMETHODCALLTYPE SetValue(LONG value) override {
    value_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValue(LONG* value) override {
    if (!value) return E_POINTER;
    *value = value_;
    return S_OK;
  }

 private:
  LONG value_;
};

// A snapshot of a widget's rotation and on/off state. Widget::GetAppearance fills one, the plug-in
// changes it, and Widget::SetAppearance writes it back to the document.
class WidgetAppearance : public ComObject<IWidgetAppearance> {
 public:
  WidgetAppearance(LONG rotation, LONG part) : rotation_(rotation), part_(part) {}
  HRESULT STDMETHODCALLTYPE SetRotation(LONG degrees) override {
    // Only quarter turns are accepted; 45 is refused and leaves the old rotation in place.
    if (degrees % 90 != 0) return E_INVALIDARG;
    // Brings the angle into 0 to 270. The remainder of a negative number is negative in C++, hence
    // the added 360: -90 gives 270, and 450 gives 90.
    rotation_ = ((degrees % 360) + 360) % 360;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRotation(LONG* degrees) override {
    if (!degrees) return E_POINTER;
    *degrees = rotation_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPart(IWidgetPart** part) override {
    if (!part) return E_POINTER;
    *part = MakeCom<WidgetPart>(part_).detach();
    return *part ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE SetPart(IWidgetPart* part) override {
    if (!part) return E_INVALIDARG;
    // Goes through the interface, so a part from another implementation works too. The value is
    // copied and the part itself is not kept.
    return part->GetValue(&part_);
  }

  LONG rotation() const { return rotation_; }
  // -1 shows the off state, any other value the on state.
  LONG part() const { return part_; }

 private:
  LONG rotation_, part_;
};

// One widget of a form field, as an engine object together with its document. Its methods ask
// whether the document is closed before they call the engine, because the object belongs to that
// document.
class Widget : public ComObject<IAnnotationList> {
 public:
  Widget(DocumentRef doc, pdf_obj* adopted) : doc_(std::move(doc)), obj_(adopted) {}

  HRESULT STDMETHODCALLTYPE GetPageIndex(LONG* index) override {
    if (!index) return E_POINTER;
    *index = -1;
    if (doc_->closed()) return kClosedDocument;
    // Stays -1 unless the engine sets a page, so a caller sees no valid index after a failure.
    int page = -1;
    HRESULT hr = vl_form_widget_page(doc_->get(), obj_.p, &page);
    *index = page;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetRect(double* rect) override {
    if (!rect) return E_POINTER;
    if (doc_->closed()) return kClosedDocument;
    // The engine works in float and the interface in double. The local array also leaves the
    // caller's four numbers untouched when the call fails.
    float r[4];
    if (HRESULT hr = vl_form_widget_rect(obj_.p, r); FAILED(hr)) return hr;
    for (int i = 0; i < 4; ++i) rect[i] = r[i];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAppearance(IWidgetAppearance** appearance) override {
    if (!appearance) return E_POINTER;
    *appearance = nullptr;
    if (doc_->closed()) return kClosedDocument;
    int rotation = 0, on = 0;
    if (HRESULT hr = vl_form_widget_get_state(obj_.p, &rotation, &on); FAILED(hr)) return hr;
    *appearance = MakeCom<WidgetAppearance>(rotation, on ? 0 : -1).detach();
    return *appearance ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE SetAppearance(IWidgetAppearance* appearance) override {
    if (!appearance) return E_INVALIDARG;
    if (doc_->closed()) return kClosedDocument;
    // Rotation and part are read from the class and not through the interface, so only an
    // appearance made by this editor is accepted.
    auto* mine = dynamic_cast<WidgetAppearance*>(appearance);
    if (!mine) return E_INVALIDARG;
    // The engine stores only on or off, so a part of 3 is written as on and comes back as 0 from
    // the next GetAppearance.
    return vl_form_widget_set_state(obj_.p, mine->rotation(), mine->part() != -1);
  }
  HRESULT STDMETHODCALLTYPE SetOnStateName(LPCWSTR name) override {
    if (!name || !*name) return E_INVALIDARG;
    if (doc_->closed()) return kClosedDocument;
    return vl_form_widget_set_on_name(obj_.p, ToUtf8(name).c_str());
  }

  pdf_obj* object() const { return obj_.p; }
  // Lets the add operation reach the document each widget belongs to.
  const DocumentRef& document() const { return doc_; }

 private:
  // Declared before the object on purpose: members are destroyed in reverse order, so the engine
  // object is dropped while the document is still held. FormField keeps the same order.
  DocumentRef doc_;
  Obj obj_;
};

// One field of the form. Like Widget, it holds a document reference and an adopted engine object,
// and it reports a closed document before it touches the engine.
class FormField : public ComObject<IFormField> {
 public:
  FormField(DocumentRef doc, pdf_obj* adopted) : doc_(std::move(doc)), obj_(adopted) {}

  HRESULT STDMETHODCALLTYPE GetFullName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (doc_->closed()) return kClosedDocument;
    char* utf8 = nullptr;
    if (HRESULT hr = vl_form_field_name(obj_.p, &utf8); FAILED(hr)) return hr;
    *name = NewBstr(ToUtf16(utf8));
    // The engine's string belongs to this method once the call succeeds; it is freed after its
    // text has been copied to the BSTR.
    std::free(utf8);
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetWidgetCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    if (doc_->closed()) return kClosedDocument;
    int n = 0;
    HRESULT hr = vl_form_widget_count(obj_.p, &n);
    *count = n;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetWidget(LONG index, IAnnotationList** widget) override {
    if (!widget) return E_POINTER;
    *widget = nullptr;
    if (doc_->closed()) return kClosedDocument;
    pdf_obj* w = nullptr;
    if (HRESULT hr = vl_form_widget(obj_.p, index, &w); FAILED(hr)) return hr;
    *widget = MakeCom<Widget>(doc_, w).detach();
    // When the wrapper could not be made, nothing adopted the engine object, so its reference is
    // dropped here. After success the Widget drops it.
    if (!*widget) vl_pdf_drop_object(w);
    return *widget ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE SetFlags(ULONG flags) override {
    if (doc_->closed()) return kClosedDocument;
    return vl_form_set_flags(obj_.p, flags);
  }
  HRESULT STDMETHODCALLTYPE GetFlags(ULONG* flags) override {
    if (!flags) return E_POINTER;
    if (doc_->closed()) return kClosedDocument;
    uint32_t f = 0;
    HRESULT hr = vl_form_get_flags(obj_.p, &f);
    *flags = f;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE SetMaxLength(LONG length) override {
    // Zero is let through to the engine; only negative lengths are refused here.
    if (length < 0) return E_INVALIDARG;
    if (doc_->closed()) return kClosedDocument;
    return vl_form_set_max_length(obj_.p, length);
  }
  HRESULT STDMETHODCALLTYPE SetAlternateName(LPCWSTR name) override {
    // Unlike a field's name in CreateField, an empty text is allowed here.
    if (!name) return E_INVALIDARG;
    if (doc_->closed()) return kClosedDocument;
    return vl_form_set_alternate_name(obj_.p, ToUtf8(name).c_str());
  }
  HRESULT STDMETHODCALLTYPE GetKind(LONG* kind) override {
    if (!kind) return E_POINTER;
    if (doc_->closed()) return kClosedDocument;
    int k = 0;
    HRESULT hr = vl_form_field_kind(obj_.p, &k);
    *kind = k;
    return hr;
  }

 private:
  DocumentRef doc_;
  Obj obj_;
};

// The document's form as plug-ins see it: it counts, finds and creates fields, and wraps each
// engine field in a new FormField. Two calls for one index therefore give two objects over the
// same field.
class DocumentStatus : public ComObject<IDocumentStatus> {
 public:
  DocumentStatus(DocumentRef doc, IPdfDocument* owner) : doc_(std::move(doc)), owner_(owner) {}

  HRESULT STDMETHODCALLTYPE GetLevel(LONG* level) override {
    if (!level) return E_POINTER;
    *level = 0;
    // The level is 0 for an open document; only a closed one makes the call fail.
    return doc_->closed() ? kClosedDocument : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFieldCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    if (doc_->closed()) return kClosedDocument;
    int n = 0;
    HRESULT hr = vl_form_field_count(doc_->get(), &n);
    *count = n;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetField(LONG index, IFormField** field) override {
    if (!field) return E_POINTER;
    *field = nullptr;
    if (doc_->closed()) return kClosedDocument;
    pdf_obj* f = nullptr;
    if (HRESULT hr = vl_form_field(doc_->get(), index, &f); FAILED(hr)) return hr;
    return Wrap(f, field);
  }
  HRESULT STDMETHODCALLTYPE GetDocument(IPdfDocument** document) override {
    if (!document) return E_POINTER;
    *document = ComPtr<IPdfDocument>(owner_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateField(LPCWSTR name, LONG kind, LONG page, const double* rect,
                                        IFormField** field) override {
    if (!field) return E_POINTER;
    *field = nullptr;
    if (!name || !*name || !rect) return E_INVALIDARG;
    if (doc_->closed()) return kClosedDocument;
    // The corners may come in either order; the engine gets the lower values first. {200, 720,
    // 100, 700} becomes {100, 700, 200, 720}.
    const float r[4] = {float(std::min(rect[0], rect[2])), float(std::min(rect[1], rect[3])),
                        float(std::max(rect[0], rect[2])), float(std::max(rect[1], rect[3]))};
    pdf_obj* f = nullptr;
    if (HRESULT hr = vl_form_create_field(doc_->get(), ToUtf8(name).c_str(), kind, page, r, &f); FAILED(hr))
      return hr;
    // The field exists in the engine from here on. Its widgets are put on their pages by the add
    // operation, which takes the widgets of the field returned here.
    return Wrap(f, field);
  }

 private:
  HRESULT Wrap(pdf_obj* adopted, IFormField** field) {
    *field = MakeCom<FormField>(doc_, adopted).detach();
    // The same ownership rule as in GetWidget: without a wrapper to adopt it, the engine object
    // must be dropped here.
    if (!*field) vl_pdf_drop_object(adopted);
    return *field ? S_OK : E_OUTOFMEMORY;
  }

  DocumentRef doc_;
  // Keeps the document object alive for as long as a plug-in holds its form.
  ComPtr<IPdfDocument> owner_;
};

// "op.annots.addNew": "Input" is an array of widgets of fields made by CreateField.
class AddAnnotationsOperation : public HostOperation {
 public:
  AddAnnotationsOperation(HostState& state, EditorAtom id) : HostOperation(id), state_(state) {}
  // Builds the parameter tree with its "Input" node, so a plug-in finds the list ready to fill. It
  // is apart from the constructor because a constructor could not return the HRESULT of a failed
  // step.
  HRESULT Init() {
    params_ = NewValueTree();
    if (!params_) return E_OUTOFMEMORY;
    ComPtr<IValueNode> root, input;
    if (HRESULT hr = params_->GetRoot(root.put()); FAILED(hr)) return hr;
    if (HRESULT hr = root->GetOrAddChild(u"Input", input.put()); FAILED(hr)) return hr;
    return input->SetKind(0x1001);
  }

  // Runs in two passes: the first turns the "Input" list into widgets and checks them, the second
  // adds them to their documents.
  HRESULT STDMETHODCALLTYPE Do(LONG) override {
    if (HRESULT hr = state_.Enter("op.annots.addNew::Do"); FAILED(hr)) return hr;
    ComPtr<IValueNode> root, input;
    if (HRESULT hr = params_->GetRoot(root.put()); FAILED(hr)) return hr;
    VARIANT path;
    VariantInit(&path);
    path.vt = VT_BSTR;
    path.bstrVal = NewBstr(u"Input");
    HRESULT hr = root->GetByPath(path, input.put());
    // Frees the string made for the path; it comes before the checks so that no return can skip
    // it.
    VariantClear(&path);
    if (FAILED(hr) || !input) return E_INVALIDARG;
    const LONG count = input->GetCount();
    // An empty list is no failure: S_FALSE tells the caller that nothing was added.
    if (count <= 0) return S_FALSE;
    // Every item is checked before any widget is added, so that a bad list changes nothing.
    std::vector<Widget*> widgets;
    // Holds a reference to each widget for the second pass, since the raw pointers beside it hold
    // none and the tree could let its objects go.
    std::vector<ComPtr<IUnknown>> keep;
    for (LONG i = 0; i < count; ++i) {
      VARIANT index;
      VariantInit(&index);
      index.vt = VT_I4;
      index.lVal = i;
      ComPtr<IValueNode> item;
      ComPtr<IUnknown> object;
      if (FAILED(input->GetItem(index, 0, item.put())) || !item || FAILED(item->GetObject(object.put())) || !object)
        return E_INVALIDARG;
      // Only widgets handed out by this editor have an engine object to add; anything else in the
      // list ends the operation here.
      auto* widget = dynamic_cast<Widget*>(object.get());
      if (!widget) return E_INVALIDARG;
      widgets.push_back(widget);
      keep.push_back(std::move(object));
    }
    for (Widget* widget : widgets) {
      // Asked for each widget, because the list may hold widgets of different documents. Widgets
      // are added in list order, and the first failure ends the loop with the earlier ones already
      // on their pages.
      if (widget->document()->closed()) return kClosedDocument;
      if (HRESULT hr2 = vl_form_add_widget(widget->document()->get(), widget->object()); FAILED(hr2)) return hr2;
    }
    return S_OK;
  }

 private:
  HostState& state_;
};

// A selection of fields, in insertion order.
class FieldSelection : public ComObject<IFormFieldSet> {
 public:
  HRESULT STDMETHODCALLTYPE Insert(IFormField* field, LONG position) override {
    if (!field) return E_INVALIDARG;
    // With two fields, the positions 0, 1 and 2 and also -1 are accepted, the last two both
    // meaning the end. A larger one is refused before an iterator past the end could be made.
    if (position < -1 || position > static_cast<LONG>(fields_.size())) return E_INVALIDARG;
    const auto at = position == -1 ? fields_.end() : fields_.begin() + position;
    // The selection holds a reference to the field. A field inserted twice is kept twice.
    fields_.insert(at, ComPtr<IFormField>(field));
    return S_OK;
  }
  // Answers through the success code: S_OK for some and S_FALSE for none. SUCCEEDED is true for
  // both, so a caller must compare with S_OK.
  HRESULT STDMETHODCALLTYPE HasItems() override { return fields_.empty() ? S_FALSE : S_OK; }

  const std::vector<ComPtr<IFormField>>& fields() const { return fields_; }

 private:
  std::vector<ComPtr<IFormField>> fields_;
};

}  // namespace

HRESULT NewFieldSelectionObject(IFormFieldSet** selection) {
  if (!selection) return E_POINTER;
  *selection = MakeCom<FieldSelection>().detach();
  return *selection ? S_OK : E_OUTOFMEMORY;
}

// Gives the names in the order of the selection. A view without a selection, or with one not made
// by NewFieldSelectionObject, gives an empty list.
std::vector<std::u16string> SelectedFieldNames(IDocumentView* view) {
  std::vector<std::u16string> names;
  auto* selection = dynamic_cast<FieldSelection*>(ViewSelection(view).get());
  if (!selection) return names;
  for (const ComPtr<IFormField>& field : selection->fields()) {
    BSTR name = nullptr;
    // A field whose name cannot be read, such as one of a closed document, is left out, so the
    // list can be shorter than the selection.
    if (SUCCEEDED(field->GetFullName(&name))) names.emplace_back(BstrView(name));
    // Also reached with a null name after a failure, which SysFreeString accepts.
    SysFreeString(name);
  }
  return names;
}

HRESULT NewDocumentStatus(const DocumentRef& doc, IPdfDocument* owner, IDocumentStatus** status) {
  if (!status) return E_POINTER;
  *status = nullptr;
  // Refused at once for a closed document; one that is closed later is caught by each method of
  // the status object.
  if (doc->closed()) return kClosedDocument;
  *status = MakeCom<DocumentStatus>(doc, owner).detach();
  return *status ? S_OK : E_OUTOFMEMORY;
}

HRESULT NewAddAnnotationsOperation(HostState& state, EditorAtom id, IOperation** operation) {
  auto op = MakeCom<AddAnnotationsOperation>(state, id);
  if (!op) return E_OUTOFMEMORY;
  // When Init fails, the smart pointer releases the half-built operation and the caller's pointer
  // is not written.
  if (HRESULT hr = op->Init(); FAILED(hr)) return hr;
  *operation = op.detach();
  return S_OK;
}

// Finds the field by its name in the engine, without going through FormField objects. A document
// that DocumentOf does not know gives E_INVALIDARG.
HRESULT FillTextField(IPdfDocument* document, std::u16string_view name, std::u16string_view value) {
  DocumentRef doc = DocumentOf(document);
  if (!doc) return E_INVALIDARG;
  return vl_form_fill_text(doc->get(), ToUtf8(name).c_str(), ToUtf8(value).c_str());
}

HRESULT ReadFieldValue(IPdfDocument* document, std::u16string_view name, std::u16string& value) {
  DocumentRef doc = DocumentOf(document);
  if (!doc) return E_INVALIDARG;
  char* utf8 = nullptr;
  // The caller's string is replaced only after this succeeds; on failure it keeps its old text.
  // The engine's buffer is freed once it has been converted.
  if (HRESULT hr = vl_form_field_value(doc->get(), ToUtf8(name).c_str(), &utf8); FAILED(hr)) return hr;
  value = ToUtf16(utf8);
  std::free(utf8);
  return S_OK;
}

}  // namespace vl::editor
