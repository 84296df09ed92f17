// The field finder's seams over the editor's objects.
#include "formfinder/editor_adapters.h"

#include "core/atoms.h"
#include "core/utilities.h"
#include "core/values.h"

#include <cstring>

namespace fieldscout::formfinder {
namespace {

// Takes over the caller's BSTR: the characters are copied out and the string is freed here, so the
// caller must not free or use it afterwards. The length comes from SysStringLen, so text with
// embedded nulls is kept whole. Null gives an empty string, and SysFreeString accepts null.
std::u16string TakeBstr(BSTR s) {
  std::u16string r = s ? std::u16string(s, SysStringLen(s)) : std::u16string();
  SysFreeString(s);
  return r;
}

Rect RectOf(const double* r) { return {r[0], r[1], r[2], r[3]}; }

// Null for a missing font and for a failed read alike; Entry and TypeOf accept that null, so
// callers can chain the lookups without a test at each step.
vl::ComPtr<ICoreObject> DictionaryOf(IFontObject* font) {
  vl::ComPtr<ICoreObject> dict;
  if (!font || FAILED(font->GetDictionary(dict.put()))) return nullptr;
  return dict;
}

// Only S_OK counts as found. Any other result, S_FALSE included, gives null, the same answer as
// for a null dictionary.
vl::ComPtr<ICoreObject> Entry(ICoreObject* dict, LPCWSTR key) {
  vl::ComPtr<ICoreObject> value;
  if (!dict || dict->GetValue(key, value.put()) != S_OK) return nullptr;
  return value;
}

// Returns 0 for a missing object or one whose name cannot be read, so a caller comparing atoms has
// to rule out 0 first, as IsType0Dictionary does.
EditorAtom NameAtomOf(ICoreObject* object) {
  EditorAtom atom = 0;
  if (!object || FAILED(object->GetName(&atom))) return 0;
  return atom;
}

LONG TypeOf(ICoreObject* object) {
  LONG type = -1;
  if (!object || FAILED(object->GetType(&type))) return -1;
  return type;
}

// The first /DescendantFonts entry of a Type0 font's dictionary, or null.
vl::ComPtr<ICoreObject> FirstDescendant(ICoreObject* dict, bool arrayOnly) {
  vl::ComPtr<ICoreObject> descendants = Entry(dict, u"DescendantFonts");
  // With arrayOnly the entry has to be an array before it is counted; without it, whatever
  // GetCount and GetItem accept will do. The subtype lookup asks for the strict form, the
  // descriptor lookup for the loose one.
  if (!descendants || (arrayOnly && TypeOf(descendants.get()) != kCoreArray)) return nullptr;
  LONG count = 0;
  if (FAILED(descendants->GetCount(&count)) || count < 1) return nullptr;
  vl::ComPtr<ICoreObject> first;
  if (descendants->GetItem(0, first.put()) != S_OK) return nullptr;
  return first;
}

bool IsType0Dictionary(ICoreObject* dict) {
  const EditorAtom type0 = PdfNameAtom(u"Type0");
  // The test against 0 matters because NameAtomOf also answers 0 for a dictionary without a
  // readable Subtype: were both sides 0, such a font would pass as Type0.
  return type0 != 0 && NameAtomOf(Entry(dict, u"Subtype").get()) == type0;
}

PageTextLine LineOf(const LineRecord& r) {
  PageTextLine line{};
  // Copies raw bytes, so both placement arrays need the same element type and at least this size;
  // changing one means changing the other.
  std::memcpy(line.placement, r.placement.data(), sizeof line.placement);
  line.x0 = r.x0, line.y0 = r.y0, line.x1 = r.x1, line.y1 = r.y1;
  line.first = r.first;
  line.count = r.count;
  return line;
}

}  // namespace

Rect EditorGeometry::LineBounds(const LineRecord& line) const {
  const PageTextLine record = LineOf(line);
  double r[4] = {0, 0, 0, 0};
  Check<IGeometryService>(service_->LineBounds(&record, r));
  return RectOf(r);
}

Rect EditorGeometry::LineRect(const LineRecord& line) const {
  const PageTextLine record = LineOf(line);
  double r[4] = {0, 0, 0, 0};
  Check<IGeometryService>(service_->LineRect(&record, r));
  return RectOf(r);
}

bool EditorGeometry::Intersects(const Rect& a, const Rect& b) const {
  const double p[4] = {a.x0, a.y0, a.x1, a.y1}, q[4] = {b.x0, b.y0, b.x1, b.y1};
  // A successful call can still mean no: only S_OK is an intersection, any other success code is
  // false.
  return Check<IGeometryService>(service_->Intersects(p, q)) == S_OK;
}

Rect EditorGeometry::QuadToRect(const Quad& q) const {
  PageTextQuad quad{};
  for (int i = 0; i < 4; ++i) quad.x[i] = q.x[i], quad.y[i] = q.y[i];
  double r[4] = {0, 0, 0, 0};
  Check<IGeometryService>(service_->QuadToRect(&quad, r));
  return RectOf(r);
}

Rect EditorGeometry::Union(const Rect& a, const Rect& b) const {
  const double p[4] = {a.x0, a.y0, a.x1, a.y1}, q[4] = {b.x0, b.y0, b.x1, b.y1};
  double r[4] = {0, 0, 0, 0};
  // Here the result array is the first argument, while the service's other calls take it last.
  Check<IGeometryService>(service_->Union(r, p, q));
  return RectOf(r);
}

EditorPageText::EditorPageText(IPageText* text, IUtilityServices* utilities) : text_(text) {
  vl::ComPtr<IGeometryService> service;
  // Without utilities or a service geometry_ is left without a value; the text itself can still be
  // read.
  if (utilities && SUCCEEDED(utilities->NewGeometryService(service.put())) && service)
    geometry_.emplace(std::move(service));
}

int32_t EditorPageText::LineCount() const {
  LONG n = 0;
  return text_ && SUCCEEDED(text_->GetLineCount(&n)) ? n : 0;
}

LineRecord EditorPageText::Line(int32_t index) const {
  PageTextLine line{};
  LineRecord r;
  // A line that cannot be read comes back as a default LineRecord, with no error reported to the
  // caller.
  if (!text_ || FAILED(text_->GetLine(index, &line))) return r;
  std::memcpy(r.placement.data(), line.placement, sizeof line.placement);
  r.x0 = line.x0, r.y0 = line.y0, r.x1 = line.x1, r.y1 = line.y1;
  r.first = line.first;
  r.count = line.count;
  return r;
}

bool EditorPageText::String(int32_t first, int32_t count, std::u16string* out) const {
  BSTR s = nullptr;
  if (!text_ || text_->GetString(first, count, &s) != S_OK) {
    // Reached on S_FALSE as well as on failure, where the call may still have set a string, so it
    // is freed here. The caller's *out keeps its old value.
    SysFreeString(s);
    return false;
  }
  *out = TakeBstr(s);
  return true;
}

Rect EditorPageText::CharBox(int32_t index) const {
  double b[4] = {0, 0, 0, 0};
  if (text_) text_->GetCharBox(index, b);
  return RectOf(b);
}

Quad EditorPageText::CharQuad(int32_t index) const {
  PageTextQuad q{};
  Quad r{};
  if (text_ && SUCCEEDED(text_->GetCharQuad(index, &q)))
    for (int i = 0; i < 4; ++i) r.x[i] = q.x[i], r.y[i] = q.y[i];
  return r;
}

int32_t EditorPageText::FontId(int32_t index) const {
  PageTextCharInfo info{};
  // 0 stands for no font, the same convention as TextWord::firstFontId.
  return text_ && SUCCEEDED(text_->GetCharInfo(index, &info)) ? info.fontId : 0;
}

// The rectangle and the text matrix are both moved into displayed space; first and count stay as
// they are, since they are positions in the text and not on the page.
LineRecord DisplayedPageText::Line(int32_t index) const {
  LineRecord r = text_.Line(index);
  const Rect box = TransformRectBounds(m_, {r.x0, r.y0, r.x1, r.y1});
  r.x0 = static_cast<float>(box.x0), r.y0 = static_cast<float>(box.y0);
  r.x1 = static_cast<float>(box.x1), r.y1 = static_cast<float>(box.y1);
  // p refers to the array that is assigned below. That works because the braced list is computed
  // in full before the assignment; writing element by element would read values already replaced.
  // For example, placement {1, 0, 0, 1, 10, 20} under the page matrix {0, 1, -1, 0, 100, 0}
  // becomes {0, 1, -1, 0, 80, 10}: the text now runs upwards and starts at (80, 10).
  const auto& p = r.placement;
  // The line's text matrix followed by the page matrix.
  r.placement = {p[0] * m_.a + p[1] * m_.c, p[0] * m_.b + p[1] * m_.d, p[2] * m_.a + p[3] * m_.c,
                 p[2] * m_.b + p[3] * m_.d, p[4] * m_.a + p[5] * m_.c + m_.e, p[4] * m_.b + p[5] * m_.d + m_.f};
  return r;
}

// Each corner is mapped by itself and keeps its index, so the quad still tells which way the
// character is turned, which a bounding rectangle would lose.
Quad DisplayedPageText::CharQuad(int32_t index) const {
  Quad q = text_.CharQuad(index);
  for (int i = 0; i < 4; ++i) {
    // Both old coordinates are saved first, because the formula for y still needs the x that the
    // line before it overwrites.
    const double x = q.x[i], y = q.y[i];
    q.x[i] = m_.a * x + m_.c * y + m_.e;
    q.y[i] = m_.b * x + m_.d * y + m_.f;
  }
  return q;
}

AffineMatrix PageMatrixOf(IPdfPage* page) {
  double m[6];
  if (!page || FAILED(page->GetMatrix(m))) return {};
  return {m[0], m[1], m[2], m[3], m[4], m[5]};
}

bool IsType0Font(IFontObject* font) {
  vl::ComPtr<ICoreObject> dict = DictionaryOf(font);
  return IsType0Dictionary(dict.get());
}

EditorAtom GetEffectiveFontSubtype(IFontObject* font) {
  vl::ComPtr<ICoreObject> dict = DictionaryOf(font);
  if (!dict) return 0;
  // A simple font carries its own Subtype. A Type0 font is only a wrapper, so its descendant is
  // asked instead and the answer is a CIDFont subtype such as CIDFontType2.
  if (!IsType0Dictionary(dict.get())) return NameAtomOf(Entry(dict.get(), u"Subtype").get());
  vl::ComPtr<ICoreObject> first = FirstDescendant(dict.get(), true);
  // Also catches a missing descendant, for which TypeOf returns -1.
  if (TypeOf(first.get()) != kCoreDictionary) return 0;
  return NameAtomOf(Entry(first.get(), u"Subtype").get());
}

vl::ComPtr<ICoreObject> GetFontDescriptor(IFontObject* font) {
  vl::ComPtr<ICoreObject> dict = DictionaryOf(font);
  if (!dict) return nullptr;
  // In PDF a Type0 dictionary has no FontDescriptor of its own; the descendant CIDFont holds it.
  if (!IsType0Dictionary(dict.get())) return Entry(dict.get(), u"FontDescriptor");
  vl::ComPtr<ICoreObject> first = FirstDescendant(dict.get(), false);
  return Entry(first.get(), u"FontDescriptor");
}

std::optional<FontFacts> ReadFontFacts(IPdfDocument* document, int32_t fontId) {
  if (!document) return std::nullopt;
  vl::ComPtr<IFontObject> font;
  // Only a missing document or font gives nullopt. A name, base name or flags entry that cannot be
  // read leaves that fact at its default and the others are still returned.
  if (document->GetFontById(fontId, font.put()) != S_OK || !font) return std::nullopt;
  FontFacts facts;
  vl::ComPtr<IFontName> name;
  if (SUCCEEDED(font->GetNameObject(name.put())) && name) {
    BSTR text = nullptr;
    if (SUCCEEDED(name->GetText(&text))) facts.name = TakeBstr(text);
  }
  BSTR base = nullptr;
  if (SUCCEEDED(font->GetFontName(&base))) facts.baseName = TakeBstr(base);
  // The guard stays in scope until the return, so it spans both the walk to the descriptor and the
  // reading of the flags value.
  DocumentLockGuard locked = DocumentLockGuard::Acquire(document, false);
  if (vl::ComPtr<ICoreObject> flags = Entry(GetFontDescriptor(font.get()).get(), u"Flags")) {
    LONGLONG value = 0;
    if (SUCCEEDED(flags->GetInt(&value))) facts.descriptorFlags = value;
  }
  return facts;
}

EditorFieldWriter::EditorFieldWriter(IHostApplication* application, IPdfDocument* document)
    : application_(application), document_(document) {
  // form_ is the object that lists and creates the fields. If it is not delivered, form_ stays
  // null and the methods below fall back: no existing fields, a default page matrix, and -1 from
  // CreateField.
  if (document_) document_->GetStatus(form_.put());
}

std::vector<FieldWriter::ExistingField> EditorFieldWriter::ExistingFields() {
  std::vector<ExistingField> out;
  if (!form_) return out;
  // A form that cannot be read is an error: taken as empty, new fields would cover existing ones.
  LONG count = 0;
  Check<IDocumentStatus>(form_->GetFieldCount(&count));
  for (LONG i = 0; i < count; ++i) {
    vl::ComPtr<IFormField> field;
    Check<IDocumentStatus>(form_->GetField(i, field.put()));
    if (!field) continue;
    ExistingField f;
    BSTR name = nullptr;
    if (SUCCEEDED(field->GetFullName(&name))) f.fullName = TakeBstr(name);
    LONG widgets = 0;
    Check<IFormField>(field->GetWidgetCount(&widgets));
    for (LONG j = 0; j < widgets; ++j) {
      vl::ComPtr<IAnnotationList> widget;
      Check<IFormField>(field->GetWidget(j, widget.put()));
      if (!widget) continue;
      LONG page = -1;
      double r[4];
      if (SUCCEEDED(widget->GetPageIndex(&page)) && SUCCEEDED(widget->GetRect(r))) f.widgets.push_back({page, RectOf(r)});
    }
    out.push_back(std::move(f));
  }
  return out;
}

AffineMatrix EditorFieldWriter::PageMatrix(int32_t page) {
  vl::ComPtr<IPdfDocument> doc;
  if (!form_ || FAILED(form_->GetDocument(doc.put())) || !doc) return {};
  vl::ComPtr<IPageList> pages;
  vl::ComPtr<IPdfPage> p;
  if (FAILED(doc->GetPages(pages.put())) || FAILED(pages->GetPage(page, p.put()))) return {};
  return PageMatrixOf(p.get());
}

int32_t EditorFieldWriter::CreateField(const std::u16string& name, int32_t kind, int32_t page, const Rect& rect) {
  if (!form_) return -1;
  const double r[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
  vl::ComPtr<IFormField> field;
  if (FAILED(form_->CreateField(name.c_str(), kind, page, r, field.put())) || !field) return -1;
  // The id is the index into fields_, which keeps a reference to the field. Each call adds an
  // entry, so a group of three radio buttons created first takes ids 0, 1 and 2, and FieldCreation
  // goes on with the last one, expecting its widget count to be 3.
  fields_.push_back(std::move(field));
  return static_cast<int32_t>(fields_.size() - 1);
}

IFormField* EditorFieldWriter::Field(int32_t id) const {
  // Null for -1 and for ids past the end, which turns the setters below into no-ops and makes
  // WidgetCount return 0.
  return id >= 0 && static_cast<size_t>(id) < fields_.size() ? fields_[id].get() : nullptr;
}

void EditorFieldWriter::SetFlags(int32_t field, uint32_t flags) {
  if (IFormField* f = Field(field)) f->SetFlags(flags);
}

void EditorFieldWriter::SetMaxLength(int32_t field, int32_t maxLength) {
  if (IFormField* f = Field(field)) f->SetMaxLength(maxLength);
}

void EditorFieldWriter::SetAlternateName(int32_t field, const std::u16string& name) {
  if (IFormField* f = Field(field)) f->SetAlternateName(name.c_str());
}

int32_t EditorFieldWriter::WidgetCount(int32_t field) {
  LONG n = 0;
  IFormField* f = Field(field);
  return f && SUCCEEDED(f->GetWidgetCount(&n)) ? n : 0;
}

void EditorFieldWriter::SetUpWidget(const Widget& widget, int32_t rotation, const std::u16string* onState) {
  IFormField* f = Field(widget.field);
  vl::ComPtr<IAnnotationList> w;
  if (!f || FAILED(f->GetWidget(widget.index, w.put())) || !w) return;
  vl::ComPtr<IWidgetAppearance> appearance;
  if (FAILED(w->GetAppearance(appearance.put())) || !appearance) return;
  if (rotation != 0) appearance->SetRotation(rotation);
  if (onState) w->SetOnStateName(onState->c_str());
  vl::ComPtr<IWidgetPart> part;
  // Changes are handed back from the inside out: the part goes to the appearance before the
  // appearance goes to the widget, so the widget receives the rotation and the part's value
  // together.
  if (SUCCEEDED(appearance->GetPart(part.put())) && part) {
    part->SetValue(-1);
    appearance->SetPart(part.get());
  }
  w->SetAppearance(appearance.get());
}

void EditorFieldWriter::SelectField(int32_t field) {
  IFormField* f = Field(field);
  if (!f || !application_) return;
  // The selection is requested once per writer, even if that fails; selection_ then stays null and
  // later fields are simply not selected.
  if (!selectionAsked_) {
    selectionAsked_ = true;
    application_->NewFieldSelection(selection_.put());
  }
  if (selection_) selection_->Insert(f, -1);
}

void EditorFieldWriter::ShowSelection() {
  if (!selection_ || !application_ || selection_->HasItems() != S_OK) return;
  vl::ComPtr<IDocumentView> view;
  if (SUCCEEDED(application_->GetActiveView(view.put())) && view) view->SelectObject(selection_.get());
}

HRESULT EditorFieldWriter::SubmitNewAnnotations(const std::vector<Widget>& widgets) {
  if (widgets.empty()) return S_FALSE;
  if (!application_) return E_POINTER;
  EditorAtom id = 0;
  if (HRESULT hr = application_->RegisterAtom(u"op.annots.addNew", -1, &id); FAILED(hr)) return hr;
  vl::ComPtr<IOperation> op;
  // Success without an operation object is turned into E_FAIL; returning hr as it stands would
  // report a hand-over that never took place.
  if (HRESULT hr = application_->CreateOperation(id, op.put()); FAILED(hr) || !op) return FAILED(hr) ? hr : E_FAIL;
  vl::ComPtr<IValueTree> params;
  vl::ComPtr<IValueNode> root;
  if (HRESULT hr = op->GetParams(params.put()); FAILED(hr)) return hr;
  if (HRESULT hr = params->GetRoot(root.put()); FAILED(hr)) return hr;
  vl::ComPtr<IValueNode> input = GetChildByPath(root.get(), u"Input");
  if (!input) return E_FAIL;
  for (const Widget& widget : widgets) {
    IFormField* f = Field(widget.field);
    vl::ComPtr<IAnnotationList> w;
    // A widget that cannot be fetched is left out and the rest are still handed over.
    if (!f || FAILED(f->GetWidget(widget.index, w.put())) || !w) continue;
    vl::ComPtr<IValueNode> item = GetArrayItem(input.get(), -1);
    const LONG kind = GetValueKind(item.get());
    // The widget is stored only in an item that is empty or already of object kind; an item of
    // another kind is left as it is.
    if (item && (kind == kValueObject || kind == kValueEmpty)) SetValueObject(item.get(), w.get());
  }
  return op->Do(0);
}

}  // namespace fieldscout::formfinder
