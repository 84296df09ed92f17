// The page-content model: parsed contents as COM objects, written back through the content seam.
#include "editor/host/content/content_model.h"

#include "editor/host/content/content_seam.h"
#include "editor/host/content/content_stream.h"
#include "editor/host/content/core_object_seam.h"
#include "editor/host/content/core_objects.h"
#include "editor/host/documents/pdf_seam.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vl::editor {
namespace {

using content::Matrix;
using content::Op;
using content::Span;

// A kept engine object, dropped with the holder.
class Kept {
 public:
  Kept() = default;
  explicit Kept(pdf_obj* obj) : obj_(obj) {}
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;
  Kept(Kept&& o) noexcept : obj_(o.obj_) { o.obj_ = nullptr; }
  Kept& operator=(Kept&& o) noexcept {
    std::swap(obj_, o.obj_);
    return *this;
  }
  ~Kept() { vl_pdf_drop_object(obj_); }
  pdf_obj* get() const { return obj_; }
  // Empties the holder first and then lends its slot to a call that fills it, so a holder can be
  // reused without leaking what it held.
  pdf_obj** put() {
    vl_pdf_drop_object(obj_);
    obj_ = nullptr;
    return &obj_;
  }

 private:
  pdf_obj* obj_ = nullptr;
};

class ContentObject;

// One parsed content, owned by its content object and collections and reached only weakly from its
// drawn objects, which avoids a cycle of references. Callers edit items; parsedObjects and the
// operators in parsed stay as read, so that Serialise can tell which objects were removed and
// write the untouched operators in their order.
struct ContentData {
  DocumentRef doc;
  bool isPage = false;
  Kept resources;  // what the content's names resolve in
  ComPtr<IPdfPage> ownerPage;
  content::ParsedStream parsed;
  std::vector<ComPtr<ContentObject>> items;
  std::vector<ComPtr<ContentObject>> parsedObjects;  // every parsed object, removed ones too
  // Patterns this content paints with from other objects: original object number to the other.
  std::map<int, int> patternCopies;
  // While the content is written: a pattern name to the name its replacement is written under.
  std::map<std::string, std::string> patternNames;
};

// An operator, its pattern name replaced when the content now paints with another pattern.
std::string WriteRepointed(const Op& op, const ContentData& data) {
  // Pattern names appear as the last operand of scn and SCN: with P1 mapped to VlPt3, /P1 scn is
  // written as /VlPt3 scn. Plain colour components have no leading slash and pass through.
  if (data.patternNames.empty() || (op.op != "scn" && op.op != "SCN") || op.operands.empty() ||
      op.operands.back().size() < 2 || op.operands.back()[0] != '/')
    return content::WriteOp(op);
  auto it = data.patternNames.find(op.operands.back().substr(1));
  if (it == data.patternNames.end()) return content::WriteOp(op);
  Op renamed = op;
  renamed.operands.back() = "/" + it->second;
  return content::WriteOp(renamed);
}

// A colour operand: a pattern of the content's resources, or a plain colour.
class ContentOperand : public ComObject<IContentOperand> {
 public:
  ContentOperand(const std::shared_ptr<ContentData>& data, int num, bool pattern)
      : weak_(data), num_(num), pattern_(pattern) {}
  HRESULT STDMETHODCALLTYPE GetType(LONG* type) override {
    if (!type) return E_POINTER;
    *type = pattern_ ? kOperandPattern : kOperandColour;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetResourceIndex(LONG* index) override {
    if (!index) return E_POINTER;
    *index = num_;
    return S_OK;
  }
  // Re-points the pattern for the whole content, not for one object: the map is keyed by the
  // object number the pattern had when parsed, and everything painted with it follows at the next
  // write. Setting the original number again removes the entry. num_ does not change, so
  // GetResourceIndex goes on answering the original number.
  HRESULT STDMETHODCALLTYPE SetResourceIndex(LONG index) override {
    auto data = weak_.lock();
    if (!data) return E_UNEXPECTED;
    // A plain colour, or a pattern without an object number, has nothing to key the map with.
    if (!pattern_ || num_ <= 0) return E_NOTIMPL;
    if (data->doc->closed()) return kClosedDocument;
    Kept object;
    int kind = 0;
    if (vl_content_object(data->doc->get(), index, object.put()) != S_OK ||
        FAILED(vl_content_object_kind(data->doc->get(), object.get(), "Pattern", &kind)) || kind != VL_RES_TILING)
      return E_INVALIDARG;
    if (index == num_)
      data->patternCopies.erase(num_);
    else
      data->patternCopies[num_] = index;
    return S_OK;
  }

 private:
  std::weak_ptr<ContentData> weak_;
  int num_;
  bool pattern_;
};

// A snapshot of how an object is painted. An operand is present only for a painting that takes
// place, so a path that is only filled answers S_FALSE for its stroke.
class PathProperties : public ComObject<IPathProperties> {
 public:
  PathProperties(LONG paint, ComPtr<IContentOperand> fill, ComPtr<IContentOperand> stroke)
      : paint_(paint), fill_(std::move(fill)), stroke_(std::move(stroke)) {}
  HRESULT STDMETHODCALLTYPE GetPaintFlags(LONG* flags) override {
    if (!flags) return E_POINTER;
    *flags = paint_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFill(IContentOperand** fill) override { return Out(fill_, fill); }
  HRESULT STDMETHODCALLTYPE GetStroke(IContentOperand** stroke) override { return Out(stroke_, stroke); }

 private:
  static HRESULT Out(const ComPtr<IContentOperand>& have, IContentOperand** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!have) return S_FALSE;
    return have.copy_to(out);
  }
  LONG paint_;
  ComPtr<IContentOperand> fill_, stroke_;
};

// Carries a matrix by value: changing it moves nothing until it is passed to SetSubObject.
class ObjectMatrix : public ComObject<IObjectMatrix> {
 public:
  explicit ObjectMatrix(const Matrix& m) : m_(m) {}
  HRESULT STDMETHODCALLTYPE GetMatrix(double* m) override {
    if (!m) return E_POINTER;
    const double v[6] = {m_.a, m_.b, m_.c, m_.d, m_.e, m_.f};
    std::copy(v, v + 6, m);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMatrix(double a, double b, double c, double d, double e, double f) override {
    m_ = {a, b, c, d, e, f};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMode(LONG mode) override { return mode == 0 ? S_OK : E_INVALIDARG; }
  const Matrix& matrix() const { return m_; }

 private:
  Matrix m_;
};

HRESULT NewContent(const DocumentRef& doc, pdf_obj* owner, bool isPage, pdf_obj* resources, IPdfPage* ownerPage,
                   ComPtr<ICoreDocument>& out);

// One Type3 font that a text object shows.
struct Type3Font {
  std::string name;
  int num = 0;
};

// One drawn object: either a span [begin, end) of the content's operators or an inserted image
// with an anchor. Setters only record the change, in replacement_, mappedOps_, placed_ or image_,
// and Write works it in later. NewContent calls Resolve on each parsed object before callers see
// it, since the kind is final only after that.
class ContentObject : public ComObject<IPageContentObject, ITextProperties> {
 public:
  ContentObject(const std::shared_ptr<ContentData>& data, const Span& span) : weak_(data), span_(span) {}
  // An inserted object.
  ContentObject(const std::shared_ptr<ContentData>& data, LONG kind, size_t anchor)
      : weak_(data), inserted_(true), anchor_(anchor) {
    span_.kind = kind;
  }

  // Looks up the names the span uses. A named object of kind 2 becomes an image, a form or other
  // once its XObject is known, and a failed lookup there fails the whole content, while a font
  // that cannot be found is skipped. For text with font 12, not Type3, and then Type3 font 20,
  // firstFont_ is 12 and num_ is 20; without a Type3 font num_ stays 0.
  HRESULT Resolve() {
    auto held = Data();
    if (!held) return E_UNEXPECTED;
    ContentData& d = *held;
    if (span_.kind == 2 && !span_.name.empty()) {
      int kind = 0;
      Kept object;
      HRESULT hr = vl_content_lookup(d.doc->get(), d.resources.get(), "XObject", span_.name.c_str(), &num_, &kind,
                                     object.put());
      if (FAILED(hr)) return hr;
      resource_ = std::move(object);
      span_.kind = kind == VL_RES_IMAGE ? kContentImage : kind == VL_RES_FORM ? kContentForm : kContentOther;
    } else if (span_.kind == 1) {
      for (const std::string& name : span_.fonts) {
        int num = 0, kind = 0;
        Kept font;
        if (vl_content_lookup(d.doc->get(), d.resources.get(), "Font", name.c_str(), &num, &kind, font.put()) != S_OK)
          continue;
        if (!firstFont_) firstFont_ = num;
        if (kind != VL_RES_TYPE3) continue;
        bool known = false;
        for (const Type3Font& f : type3_) known = known || f.name == name;
        if (!known) type3_.push_back({name, num});
      }
      if (!type3_.empty()) num_ = type3_.front().num;
    }
    if (span_.kind == kContentPath || span_.kind == kContentText) {
      fillPattern_ = PatternNumber(d, span_.fillPattern);
      strokePattern_ = PatternNumber(d, span_.strokePattern);
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetKind(LONG* kind) override {
    if (!kind) return E_POINTER;
    *kind = span_.kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSubObject(IObjectMatrix** matrix) override {
    if (!matrix) return E_POINTER;
    *matrix = MakeCom<ObjectMatrix>(inserted_ ? placed_ : span_.ctm).detach();
    return *matrix ? S_OK : E_OUTOFMEMORY;
  }
  // Only an inserted object takes a matrix; a parsed one draws where its content puts it.
  HRESULT STDMETHODCALLTYPE SetSubObject(IObjectMatrix* matrix) override {
    if (!matrix) return E_POINTER;
    if (!inserted_) return E_NOTIMPL;
    double m[6];
    if (HRESULT hr = matrix->GetMatrix(m); FAILED(hr)) return hr;
    placed_ = {m[0], m[1], m[2], m[3], m[4], m[5]};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetResourceIndex(LONG* index) override {
    if (!index) return E_POINTER;
    *index = inserted_ ? image_ : replacement_ ? replacement_ : num_;
    return S_OK;
  }
  // A form draws another form; text shows another Type3 font where it showed its first one.
  HRESULT STDMETHODCALLTYPE SetResourceIndex(LONG index) override {
    // For text, num_ is its first Type3 font, so text without one cannot be re-pointed.
    if (inserted_ || (span_.kind != kContentForm && (span_.kind != kContentText || !num_))) return E_NOTIMPL;
    auto held = Data();
    if (!held) return E_UNEXPECTED;
    if (held->doc->closed()) return kClosedDocument;
    Kept object;
    int kind = 0;
    if (vl_content_object(held->doc->get(), index, object.put()) != S_OK) return E_INVALIDARG;
    if (span_.kind == kContentText &&
        (FAILED(vl_content_object_kind(held->doc->get(), object.get(), "Font", &kind)) || kind != VL_RES_TYPE3))
      return E_INVALIDARG;
    // Choosing the original number again clears the replacement, so Write goes back to the names
    // that were parsed.
    replacement_ = index == num_ ? 0 : index;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFlags(LONG* flags) override {
    // Answers 1 for the objects whose SetResourceIndex is implemented; the two conditions must
    // stay in step.
    if (!flags) return E_POINTER;
    *flags = !inserted_ && (span_.kind == kContentForm || (span_.kind == kContentText && num_)) ? 1 : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFont(IFontObject** font) override {
    if (!font) return E_POINTER;
    *font = nullptr;
    auto held = Data();
    if (!held) return E_UNEXPECTED;
    const LONG id = FontId();
    if (!id) return S_FALSE;
    return NewFontObject(held->doc, id, font);
  }
  HRESULT STDMETHODCALLTYPE GetFontId(LONG* id) override {
    if (!id) return E_POINTER;
    *id = FontId();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetImage(LONG handle) override {
    if (!inserted_ || span_.kind != kContentImage) return E_NOTIMPL;
    Kept object;
    if (vl_content_object(Data()->doc->get(), handle, object.put()) != S_OK) return E_INVALIDARG;
    image_ = handle;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetImageSize(LONG* width, LONG* height) override {
    if (!width || !height) return E_POINTER;
    *width = *height = 0;
    // A mask, and a parsed image with no XObject behind it, take their size from the span. Such an
    // image answers S_FALSE although width and height are filled in, so S_FALSE alone does not
    // mean that there is no size.
    if (span_.kind == kContentImageMask || (span_.kind == kContentImage && !inserted_ && !resource_.get())) {
      *width = span_.width;
      *height = span_.height;
      return span_.kind == kContentImageMask ? S_OK : S_FALSE;
    }
    if (span_.kind != kContentImage) return S_FALSE;
    Kept own;
    pdf_obj* image = resource_.get();
    if (inserted_ && vl_content_object(Data()->doc->get(), image_, own.put()) == S_OK) image = own.get();
    if (!image) return S_FALSE;
    int w = 0, h = 0;
    if (HRESULT hr = vl_content_image_size(Data()->doc->get(), image, &w, &h); FAILED(hr)) return hr;
    *width = w;
    *height = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPathProperties(IPathProperties** properties) override {
    if (!properties) return E_POINTER;
    *properties = nullptr;
    if (inserted_ || (span_.kind != kContentPath && span_.kind != kContentText)) return S_FALSE;
    auto held = Data();
    if (!held) return E_UNEXPECTED;
    ComPtr<IContentOperand> fill, stroke;
    // Whether an operand counts as a pattern depends on the name, not the number: a pattern that
    // was named but has no object number is still of the pattern type, with index 0.
    if (span_.paint & kPaintFill) fill = MakeCom<ContentOperand>(held, fillPattern_, !span_.fillPattern.empty());
    if (span_.paint & kPaintStroke)
      stroke = MakeCom<ContentOperand>(held, strokePattern_, !span_.strokePattern.empty());
    if (((span_.paint & kPaintFill) && !fill) || ((span_.paint & kPaintStroke) && !stroke)) return E_OUTOFMEMORY;
    *properties = MakeCom<PathProperties>(span_.paint, fill, stroke).detach();
    return *properties ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetChildren(IUnknown** children) override;
  HRESULT STDMETHODCALLTYPE MapText(const double* projective) override {
    if (!projective) return E_POINTER;
    if (span_.kind != kContentText || inserted_) return E_NOTIMPL;
    const auto& ops = Data()->parsed.ops;
    // A second call starts from the result of the first, so mappings add up instead of replacing
    // each other. The content's own operators are copied and stay untouched.
    std::vector<Op> source = mapped_ ? mappedOps_ : std::vector<Op>(ops.begin() + span_.begin, ops.begin() + span_.end);
    mappedOps_ = content::MapTextOps(source, span_.ctm, projective);
    mapped_ = true;
    return S_OK;
  }

  // Writes the object into `out`; names it adds go into `resources`.
  HRESULT Write(pdf_obj* resources, bool removed, std::string& out);

  const Span& span() const { return span_; }
  bool inserted() const { return inserted_; }
  size_t anchor() const { return anchor_; }

 private:
  // The object number of a pattern the content's resources name (0: none, or a direct one).
  static int PatternNumber(ContentData& d, const std::string& name) {
    if (name.empty()) return 0;
    int num = 0, kind = 0;
    Kept pattern;
    if (vl_content_lookup(d.doc->get(), d.resources.get(), "Pattern", name.c_str(), &num, &kind, pattern.put()) != S_OK)
      return 0;
    return num;
  }
  // The font ITextProperties names: the first Type3 one (or the font it was re-pointed to), else
  // the first; 0 for other objects.
  LONG FontId() const {
    if (inserted_ || span_.kind != kContentText) return 0;
    return replacement_ ? replacement_ : num_ ? num_ : firstFont_;
  }
  // Puts an object into the target resources and returns the name it has there. The target belongs
  // to the stream being written, which need not be where the content was parsed from. Without
  // resources it fails, so an edit that needs a new name cannot be written that way.
  HRESULT Register(pdf_obj* resources, const char* category, int num, const char* prefix, std::string& name) {
    char buf[128];
    if (!resources) return E_FAIL;
    if (HRESULT hr = vl_content_register(Data()->doc->get(), resources, category, num, prefix, buf, sizeof buf);
        FAILED(hr))
      return hr;
    name = buf;
    return S_OK;
  }

  // The content owns its objects; an object outliving its content answers E_UNEXPECTED.
  std::shared_ptr<ContentData> Data() const { return weak_.lock(); }
  std::weak_ptr<ContentData> weak_;
  Span span_;
  bool inserted_ = false;
  size_t anchor_ = 0;
  Matrix placed_;
  LONG image_ = 0;
  // Set by Resolve: the object number of the XObject, or for text that of its first Type3 font; 0
  // when there is none.
  int num_ = 0;
  int firstFont_ = 0;
  int replacement_ = 0;
  Kept resource_;
  std::vector<Type3Font> type3_;
  std::vector<Op> mappedOps_;
  bool mapped_ = false;
  int fillPattern_ = 0, strokePattern_ = 0;
};

// A live view, not a copy: two collections of one content see each other's changes. It shares
// ownership of the content, so objects taken from it keep working for as long as the collection is
// held.
class Collection : public ComObject<ICoreCollection> {
 public:
  explicit Collection(std::shared_ptr<ContentData> data) : data_(std::move(data)) {}
  HRESULT STDMETHODCALLTYPE GetCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(data_->items.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItem(LONG index, IPageContentObject** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (index < 0 || index >= static_cast<LONG>(data_->items.size())) return E_INVALIDARG;
    IPageContentObject* item = data_->items[static_cast<size_t>(index)].get();
    item->AddRef();
    *object = item;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveAt(LONG index, LONG count) override {
    auto& items = data_->items;
    // The last test subtracts rather than adds, so a huge count cannot overflow: with 5 items and
    // index 3, a count above 2 is refused.
    if (index < 0 || count < 0 || index > static_cast<LONG>(items.size()) ||
        count > static_cast<LONG>(items.size()) - index)
      return E_INVALIDARG;
    // Only items shrinks. A parsed object stays in parsedObjects, where Serialise finds it and
    // writes what must survive it; an inserted one leaves no trace in the output.
    items.erase(items.begin() + index, items.begin() + index + count);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InsertNew(LONG kind, LONG position, IPageContentObject** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    auto& items = data_->items;
    if (kind != kContentImage) return E_NOTIMPL;
    if (position == -1) position = static_cast<LONG>(items.size());
    if (position < 0 || position > static_cast<LONG>(items.size())) return E_INVALIDARG;
    // Drawn where the object before it ends: at the very start of the content for position 0,
    // so that it draws in the content's initial state.
    size_t anchor = 0;
    // The anchor is an operator index: after an object that covers operators 4 to 8, whose end is
    // 9, it is 9. After an inserted object it is that object's own anchor, and Serialise writes
    // objects with equal anchors in the order of items.
    if (position > 0) {
      const ContentObject& before = *items[static_cast<size_t>(position - 1)];
      anchor = before.inserted() ? before.anchor() : before.span().end;
    }
    auto made = MakeCom<ContentObject>(data_, kind, anchor);
    if (!made) return E_OUTOFMEMORY;
    items.insert(items.begin() + position, made);
    *object = made.detach();
    return S_OK;
  }

 private:
  std::shared_ptr<ContentData> data_;
};

// The handle callers hold for a parsed content. NestedStream::SetContent and WritePageContent cast
// to this class to reach the data, so a content of another implementation is refused.
class CoreContent : public ComObject<ICoreDocument> {
 public:
  explicit CoreContent(std::shared_ptr<ContentData> data) : data_(std::move(data)) {}
  HRESULT STDMETHODCALLTYPE GetObjects(ICoreCollection** objects) override {
    if (!objects) return E_POINTER;
    *objects = MakeCom<Collection>(data_).detach();
    return *objects ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetOwnerPage(IPdfPage** page) override {
    if (!page) return E_POINTER;
    *page = nullptr;
    if (!data_->ownerPage) return S_FALSE;
    return data_->ownerPage.copy_to(page);
  }
  HRESULT STDMETHODCALLTYPE SetStreamContent(IUnknown* stream, ICoreObject* owner, LONG flags,
                                             IUnknown* filters) override;
  const std::shared_ptr<ContentData>& data() const { return data_; }

 private:
  std::shared_ptr<ContentData> data_;
};

// Reads the bytes, parses them and builds the object list. A page's resources are looked up from
// the page itself; for other streams the caller passes the ones to use, and without them the
// holder stays empty. items and parsedObjects start out equal and drift apart as callers edit.
HRESULT NewContent(const DocumentRef& doc, pdf_obj* owner, bool isPage, pdf_obj* resources, IPdfPage* ownerPage,
                   ComPtr<ICoreDocument>& out) {
  char* bytes = nullptr;
  size_t length = 0;
  if (HRESULT hr = vl_content_read(doc->get(), owner, isPage ? 1 : 0, &bytes, &length); FAILED(hr)) return hr;
  auto data = std::make_shared<ContentData>();
  data->doc = doc;
  data->isPage = isPage;
  data->ownerPage = ComPtr<IPdfPage>(ownerPage);
  try {
    data->parsed = content::ParseContentStream(std::string_view(bytes, length));
  } catch (const std::bad_alloc&) {
    std::free(bytes);
    return E_OUTOFMEMORY;
  }
  // The bytes are released as soon as they are parsed, so a ParsedStream must not point into them.
  std::free(bytes);
  if (isPage) {
    if (HRESULT hr = vl_content_resources(doc->get(), owner, 1, data->resources.put()); FAILED(hr)) return hr;
  } else if (resources) {
    data->resources = Kept(vl_content_keep(resources));
  }
  for (const Span& span : data->parsed.objects) {
    auto object = MakeCom<ContentObject>(data, span);
    if (!object) return E_OUTOFMEMORY;
    if (HRESULT hr = object->Resolve(); FAILED(hr)) return hr;
    data->items.push_back(object);
    data->parsedObjects.push_back(std::move(object));
  }
  auto made = MakeCom<CoreContent>(data);
  if (!made) return E_OUTOFMEMORY;
  out = made;
  return S_OK;
}


// The four operators that show text. The two quote forms also move to the next line, which matters
// when text is removed.
bool IsShow(const std::string& op) { return op == "Tj" || op == "TJ" || op == "'" || op == "\""; }

// The names under which the patterns this content now paints with instead are written.
HRESULT NamePatternCopies(ContentData& data, pdf_obj* resources) {
  data.patternNames.clear();
  if (data.patternCopies.empty()) return S_OK;
  // patternCopies is keyed by object number but operators carry names, so each name is looked up
  // first. If /P1 is object 12 and 12 maps to 40, object 40 is registered and P1 maps to the name
  // it got. Two names of one pattern each get an entry, and a replacement for a pattern that no
  // operator names is not registered.
  for (const Op& op : data.parsed.ops) {
    if ((op.op != "scn" && op.op != "SCN") || op.operands.empty() || op.operands.back().size() < 2 ||
        op.operands.back()[0] != '/')
      continue;
    const std::string name = op.operands.back().substr(1);
    if (data.patternNames.count(name)) continue;
    int num = 0, kind = 0;
    Kept pattern;
    if (vl_content_lookup(data.doc->get(), data.resources.get(), "Pattern", name.c_str(), &num, &kind,
                          pattern.put()) != S_OK)
      continue;
    auto copy = data.patternCopies.find(num);
    if (copy == data.patternCopies.end()) continue;
    if (!resources) return E_FAIL;
    char buf[128];
    if (HRESULT hr = vl_content_register(data.doc->get(), resources, "Pattern", copy->second, "VlPt", buf, sizeof buf);
        FAILED(hr))
      return hr;
    data.patternNames[name] = buf;
  }
  return S_OK;
}

// Walks the parsed operators by index and writes, at each stop, first the objects inserted there,
// then either the parsed object that starts there or the single operator. With operators 0 to 9,
// an object covering 4 to 8 and an image anchored at 9, it writes 0 to 3, the object, the image
// and operator 9. Operators outside the objects go through too, or the state they set would be
// lost.
HRESULT Serialise(ContentData& data, pdf_obj* resources, std::string& out) {
  if (HRESULT hr = NamePatternCopies(data, resources); FAILED(hr)) return hr;
  const auto& ops = data.parsed.ops;
  std::map<size_t, ContentObject*> starts;
  // Removed objects are indexed as well: Write is told of the removal when items no longer holds
  // the object.
  for (const auto& object : data.parsedObjects) starts[object->span().begin] = object.get();
  std::map<const ContentObject*, bool> present;
  std::multimap<size_t, ContentObject*> insertedAt;
  for (const auto& object : data.items) {
    present[object.get()] = true;
    if (object->inserted()) insertedAt.emplace(object->anchor(), object.get());
  }
  // The loop runs one step past the last operator so that objects anchored at the end are written.
  for (size_t i = 0; i <= ops.size();) {
    for (auto [it, end] = insertedAt.equal_range(i); it != end; ++it)
      if (HRESULT hr = it->second->Write(resources, false, out); FAILED(hr)) return hr;
    if (i == ops.size()) break;
    auto start = starts.find(i);
    // An object with an empty span must not be taken here, as i would not advance.
    if (start != starts.end() && start->second->span().end > i) {
      ContentObject* object = start->second;
      if (HRESULT hr = object->Write(resources, !present.count(object), out); FAILED(hr)) return hr;
      i = object->span().end;
      continue;
    }
    out += WriteRepointed(ops[i], data);
    ++i;
  }
  return S_OK;
}

// Parses the form anew on each call and hands out only its collection, which keeps the parsed
// content alive. Nothing links that content to this object, so edits made to the children are not
// written when the parent is.
HRESULT ContentObject::GetChildren(IUnknown** children) {
  if (!children) return E_POINTER;
  *children = nullptr;
  auto held = Data();
  if (!held) return E_UNEXPECTED;
  if (inserted_ || span_.kind != kContentForm || !resource_.get()) return S_FALSE;
  if (held->doc->closed()) return kClosedDocument;
  // A use re-pointed at a copy of its form holds what the copy holds.
  Kept form;
  if (replacement_) {
    if (HRESULT hr = vl_content_object(held->doc->get(), replacement_, form.put()); hr != S_OK)
      return FAILED(hr) ? hr : S_FALSE;
  }
  pdf_obj* source = replacement_ ? form.get() : resource_.get();
  Kept resources;
  if (HRESULT hr = vl_content_resources(held->doc->get(), source, 0, resources.put()); FAILED(hr)) return hr;
  ComPtr<ICoreDocument> content;
  if (HRESULT hr = NewContent(held->doc, source, false, resources.get(), nullptr, content); FAILED(hr)) return hr;
  ComPtr<ICoreCollection> objects;
  if (HRESULT hr = content->GetObjects(objects.put()); FAILED(hr)) return hr;
  *children = objects.detach();
  return S_OK;
}

// Writes the content into the stream, using the owner's resources, to which Serialise adds the
// names it needs; that is why they are fetched first. The stream data is set last, so a failure
// while serialising leaves the old data. A page's content, a flag other than 0 or a filter chain
// that FilterChainFlate rejects is refused.
HRESULT CoreContent::SetStreamContent(IUnknown* stream, ICoreObject* owner, LONG flags, IUnknown* filters) {
  if (!stream || !owner) return E_POINTER;
  const DocumentRef& doc = data_->doc;
  if (doc->closed()) return kClosedDocument;
  pdf_obj* target = CoreObjectOf(stream, doc);
  pdf_obj* holder = CoreObjectOf(owner, doc);
  bool flate = false;
  if (!target || !holder || flags != 0 || data_->isPage || FAILED(FilterChainFlate(filters, &flate)))
    return E_INVALIDARG;
  Kept resources;
  if (HRESULT hr = vl_core_own_resources(doc->get(), holder, resources.put()); FAILED(hr)) return hr;
  std::string bytes;
  if (HRESULT hr = Serialise(*data_, resources.get(), bytes); FAILED(hr)) return hr;
  return vl_core_set_stream_data(doc->get(), target, bytes.data(), bytes.size(), flate ? 1 : 0);
}

// Chooses by case: an inserted image, a removed object, a re-pointed form, other kinds operator by
// operator, and last text with its font and mapping changes. Serialise calls it in content order,
// and it appends straight to out.
HRESULT ContentObject::Write(pdf_obj* resources, bool removed, std::string& out) {
  auto keep = Data();
  if (!keep) return E_UNEXPECTED;
  using content::FormatNumber;
  const auto& ops = keep->parsed.ops;
  if (inserted_) {
    // Until SetImage has given it an image, an inserted object writes nothing.
    if (removed || !image_) return S_OK;
    std::string name;
    if (HRESULT hr = Register(resources, "XObject", image_, "VlIm", name); FAILED(hr)) return hr;
    // An image fills the unit square, so the matrix gives it size and place: 200 0 0 100 50 60
    // draws it 200 wide and 100 high at (50, 60). q and Q keep the matrix from reaching what
    // follows.
    out += "q " + FormatNumber(placed_.a) + " " + FormatNumber(placed_.b) + " " + FormatNumber(placed_.c) + " " +
           FormatNumber(placed_.d) + " " + FormatNumber(placed_.e) + " " + FormatNumber(placed_.f) + " cm /" + name +
           " Do Q\n";
    return S_OK;
  }
  if (removed) {
    if ((span_.kind == kContentPath || span_.kind == 6) && span_.clip) {
      // The clip stays for what follows; only the painting goes.
      for (size_t i = span_.begin; i + 1 < span_.end; ++i) out += content::WriteOp(ops[i]);
      // n takes the place of the span's last operator: it ends the path without painting, and a
      // clip takes effect only when its path is ended.
      out += "n\n";
    } else if (span_.kind == kContentText) {
      // The text state it sets still holds for later text.
      for (size_t i = span_.begin; i < span_.end; ++i) {
        const Op& op = ops[i];
        if (!IsShow(op.op)) {
          out += content::WriteOp(op);
        } else if (op.op != "Tj" && op.op != "TJ") {
          // The quote operators do more than show text, so their side effects are spelled out: 2 1
          // (abc) " becomes 2 Tw 1 Tc and then T*, which keeps the spacing and the line position
          // for the text after it.
          if (op.op == "\"" && op.operands.size() >= 3)
            out += op.operands[0] + " Tw " + op.operands[1] + " Tc\n";
          out += "T*\n";
        }
      }
    }
    return S_OK;
  }
  if (span_.kind == kContentForm && replacement_) {
    std::string name;
    if (HRESULT hr = Register(resources, "XObject", replacement_, "VlFm", name); FAILED(hr)) return hr;
    out += "/" + name + " Do\n";
    return S_OK;
  }
  if (span_.kind != kContentText) {
    for (size_t i = span_.begin; i < span_.end; ++i) out += WriteRepointed(ops[i], *keep);
    return S_OK;
  }
  // Text re-pointed to another Type3 font shows it wherever it showed the first one.
  std::map<std::string, std::string> renamed;
  if (replacement_) {
    // Only the font numbered num_ is replaced, under every name the span has for it; other Type3
    // fonts in the text stay.
    for (const Type3Font& f : type3_) {
      if (f.num != num_) continue;
      std::string name;
      if (HRESULT hr = Register(resources, "Font", replacement_, "VlT3F", name); FAILED(hr)) return hr;
      renamed[f.name] = name;
    }
  }
  std::vector<Op> source = mapped_ ? mappedOps_ : std::vector<Op>(ops.begin() + span_.begin, ops.begin() + span_.end);
  for (size_t i = 0; i < source.size(); ++i) {
    Op op = source[i];
    // The operands of Tf end with name and size, so the name is the last but one; its slash is cut
    // for the lookup and put back.
    if (op.op == "Tf" && op.operands.size() >= 2) {
      auto it = renamed.find(op.operands[op.operands.size() - 2].substr(1));
      if (it != renamed.end()) op.operands[op.operands.size() - 2] = "/" + it->second;
    }
    out += WriteRepointed(op, *keep);
    // Text may show a font set before its BT, and then there is no Tf inside to rename. A new Tf
    // with the inherited size goes in right after BT, before any text is shown.
    if (i == 0 && op.op == "BT" && !span_.inheritedFont.empty()) {
      auto it = renamed.find(span_.inheritedFont);
      if (it != renamed.end()) out += "/" + it->second + " " + span_.inheritedSize + " Tf\n";
    }
  }
  return S_OK;
}

// The handle is the object number of the image in the document, the value that SetImage takes.
class ImageObject : public ComObject<IImageObject> {
 public:
  ImageObject(LONG handle, LONG width, LONG height) : handle_(handle), width_(width), height_(height) {}
  HRESULT STDMETHODCALLTYPE GetHandle(LONG* handle) override {
    if (!handle) return E_POINTER;
    *handle = handle_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetWidth(LONG* width) override {
    if (!width) return E_POINTER;
    *width = width_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHeight(LONG* height) override {
    if (!height) return E_POINTER;
    *height = height_;
    return S_OK;
  }

 private:
  LONG handle_, width_, height_;
};

// A form XObject or a tiling pattern: a stream of the document with a content of its own.
class NestedStream {
 public:
  NestedStream(DocumentRef doc, int num, Kept object) : doc_(std::move(doc)), num_(num), object_(std::move(object)) {}

  // Parses anew each time: edits live in the returned content until SetContent writes it.
  HRESULT Content(ICoreDocument** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (doc_->closed()) return kClosedDocument;
    Kept resources;
    if (HRESULT hr = vl_content_resources(doc_->get(), object_.get(), 0, resources.put()); FAILED(hr)) return hr;
    ComPtr<ICoreDocument> made;
    if (HRESULT hr = NewContent(doc_, object_.get(), false, resources.get(), nullptr, made); FAILED(hr))
      return hr;
    *out = made.detach();
    return S_OK;
  }
  // In place: whoever wants other users kept copies the stream first (IPdfDocumentContent::AddObject).
  HRESULT SetContent(ICoreDocument* content) {
    auto* own = dynamic_cast<CoreContent*>(content);
    // The content must come from the same document, because its object numbers mean nothing in
    // another, and must not be a page's. It need not come from this very stream.
    if (!own || own->data()->doc != doc_ || own->data()->isPage) return E_INVALIDARG;
    if (doc_->closed()) return kClosedDocument;
    Kept resources;
    if (HRESULT hr = vl_content_stream_resources(doc_->get(), num_, resources.put()); FAILED(hr)) return hr;
    std::string bytes;
    if (HRESULT hr = Serialise(*own->data(), resources.get(), bytes); FAILED(hr)) return hr;
    return vl_content_set_stream(doc_->get(), num_, bytes.data(), bytes.size());
  }
  HRESULT Matrix(double* m) {
    if (!m) return E_POINTER;
    if (doc_->closed()) return kClosedDocument;
    return vl_content_matrix(doc_->get(), object_.get(), m);
  }
  const DocumentRef& doc() const { return doc_; }
  int num() const { return num_; }
  pdf_obj* object() const { return object_.get(); }

 private:
  DocumentRef doc_;
  int num_;
  Kept object_;
};

class ContentGroup : public ComObject<IContentGroup> {
 public:
  ContentGroup(DocumentRef doc, int num, Kept object) : stream_(std::move(doc), num, std::move(object)) {}
  HRESULT STDMETHODCALLTYPE GetIndex(LONG* index) override {
    if (!index) return E_POINTER;
    *index = stream_.num();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetContent(LONG, ICoreDocument** content) override { return stream_.Content(content); }
  HRESULT STDMETHODCALLTYPE GetMatrix(double* matrix) override { return stream_.Matrix(matrix); }
  HRESULT STDMETHODCALLTYPE SetContent(ICoreDocument* content, LONG) override { return stream_.SetContent(content); }
  HRESULT STDMETHODCALLTYPE GetDictionary(ICoreObject** dictionary) override {
    if (!dictionary) return E_POINTER;
    *dictionary = nullptr;
    if (stream_.doc()->closed()) return kClosedDocument;
    // stream_ keeps its own reference, so the new object is given one more.
    return NewCoreObject(stream_.doc(), vl_content_keep(stream_.object()), dictionary);
  }
  NestedStream& stream() { return stream_; }

 private:
  NestedStream stream_;
};

// Wraps tilings and other patterns alike, but reading or setting content works for a tiling only;
// the rest answer E_NOTIMPL.
class PatternItem : public ComObject<IContentItem> {
 public:
  PatternItem(DocumentRef doc, int num, Kept object, bool tiling)
      : stream_(std::move(doc), num, std::move(object)), tiling_(tiling) {}
  HRESULT STDMETHODCALLTYPE GetKind(LONG* kind) override {
    if (!kind) return E_POINTER;
    *kind = tiling_ ? kItemTilingPattern : kItemOther;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetContent(LONG, ICoreDocument** content) override {
    if (!content) return E_POINTER;
    *content = nullptr;
    return tiling_ ? stream_.Content(content) : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetId(LONG* id) override {
    if (!id) return E_POINTER;
    *id = stream_.num();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetContent(ICoreDocument* content, LONG) override {
    return tiling_ ? stream_.SetContent(content) : E_NOTIMPL;
  }
  NestedStream& stream() { return stream_; }
  bool tiling() const { return tiling_; }

 private:
  NestedStream stream_;
  bool tiling_;
};

// Finds the object and tells its kind within the category. Callers compare the result with S_OK
// rather than test for failure, so any other code, failing or not, is passed on and their out
// pointer stays null.
HRESULT ObjectOf(const DocumentRef& doc, LONG index, const char* category, Kept& object, int& kind) {
  if (!doc) return E_INVALIDARG;
  if (doc->closed()) return kClosedDocument;
  if (HRESULT hr = vl_content_object(doc->get(), index, object.put()); hr != S_OK) return hr;
  return vl_content_object_kind(doc->get(), object.get(), category, &kind);
}

}  // namespace

HRESULT NewPageContentRoot(const DocumentRef& doc, pdf_obj* page, IPdfPage* owner, ICoreDocument** content) {
  if (!content) return E_POINTER;
  *content = nullptr;
  if (!doc || !page) return E_INVALIDARG;
  if (doc->closed()) return kClosedDocument;
  ComPtr<ICoreDocument> made;
  if (HRESULT hr = NewContent(doc, page, true, nullptr, owner, made); FAILED(hr)) return hr;
  *content = made.detach();
  return S_OK;
}

namespace {

// Every name the content's bytes spell (decoded, sorted, once each). Names inside strings or
// image data count too: a resource kept for one of them costs nothing but its room.
std::vector<std::string> NamesIn(const std::string& bytes) {
  // The test for c > 32 comes first, which also keeps NUL away from strchr, where it would match
  // the terminator.
  auto regular = [](unsigned char c) {
    return c > 32 && c < 127 && !std::strchr("()<>[]{}/%", c);
  };
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::set<std::string> names;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '/') continue;
    std::string name;
    size_t j = i + 1;
    for (; j < bytes.size() && regular(static_cast<unsigned char>(bytes[j])); ++j) {
      // #20 spells a space, so /Im#201 gives the name "Im 1". A # without two hex digits behind it
      // is kept as it is.
      if (bytes[j] == '#' && j + 2 < bytes.size() && hex(bytes[j + 1]) && hex(bytes[j + 2])) {
        name.push_back(static_cast<char>(std::stoi(bytes.substr(j + 1, 2), nullptr, 16)));
        j += 2;
      } else {
        name.push_back(bytes[j]);
      }
    }
    if (!name.empty()) names.insert(name);
    // Steps back one because the loop adds one: in /A/B the slash after A is looked at again and B
    // is found.
    i = j - 1;
  }
  return {names.begin(), names.end()};
}

}  // namespace

// The order matters. The page's resources come first, as Serialise adds names to them; then the
// new content is set; unused resources are dropped last, judged by the bytes just written. If an
// earlier step fails, nothing has been dropped.
HRESULT WritePageContent(const DocumentRef& doc, pdf_obj* page, ICoreDocument* content) {
  auto* own = dynamic_cast<CoreContent*>(content);
  if (!own || !doc || !page || own->data()->doc != doc || !own->data()->isPage) return E_INVALIDARG;
  if (doc->closed()) return kClosedDocument;
  Kept resources;
  if (HRESULT hr = vl_content_own_page_resources(doc->get(), page, resources.put()); FAILED(hr)) return hr;
  std::string bytes;
  if (HRESULT hr = Serialise(*own->data(), resources.get(), bytes); FAILED(hr)) return hr;
  if (HRESULT hr = vl_content_set_page(doc->get(), page, bytes.data(), bytes.size()); FAILED(hr)) return hr;
  // What the old content drew and the new one does not (a cropped-away photo) leaves the page.
  const std::vector<std::string> names = NamesIn(bytes);
  std::vector<const char*> listed;
  for (const std::string& name : names) listed.push_back(name.c_str());
  return vl_content_drop_unused_resources(doc->get(), resources.get(), listed.data(), listed.size());
}

HRESULT NewDocumentImage(const DocumentRef& doc, IUnknown* bitmap, IImageObject** image) {
  if (!image) return E_POINTER;
  *image = nullptr;
  ComPtr<IHostBitmap> host = ComPtr<IUnknown>(bitmap).query<IHostBitmap>();
  if (!doc || !host) return E_INVALIDARG;
  if (doc->closed()) return kClosedDocument;
  LONG w = 0, h = 0, format = 0, stride = 0;
  BYTE* pixels = nullptr;
  host->GetSize(&w, &h);
  host->GetFormat(&format);
  // Pixels are taken as 24-bit BGR; a bitmap in another format is refused, not converted.
  if (format != kBitmapBgr24 || FAILED(host->GetPixels(&pixels, &stride)) || !pixels) return E_INVALIDARG;
  int num = 0;
  if (HRESULT hr = vl_content_new_image(doc->get(), pixels, w, h, stride, &num); FAILED(hr)) return hr;
  *image = MakeCom<ImageObject>(num, w, h).detach();
  return *image ? S_OK : E_OUTOFMEMORY;
}

HRESULT ParseStreamContent(const DocumentRef& doc, IUnknown* stream, ICoreObject* resources, ICoreDocument** content) {
  if (!content) return E_POINTER;
  *content = nullptr;
  if (!doc || !stream) return E_INVALIDARG;
  if (doc->closed()) return kClosedDocument;
  pdf_obj* source = CoreObjectOf(stream, doc);
  // Resources are optional, but an object that was given and does not resolve in this document is
  // an error, not the same as none.
  pdf_obj* names = resources ? CoreObjectOf(resources, doc) : nullptr;
  LONG type = 0;
  if (!source || (resources && !names) || FAILED(ComPtr<IUnknown>(stream).query<ICoreObject>()->GetType(&type)) ||
      type != kCoreStream)
    return E_INVALIDARG;
  ComPtr<ICoreDocument> made;
  if (HRESULT hr = NewContent(doc, source, false, names, nullptr, made); FAILED(hr)) return hr;
  *content = made.detach();
  return S_OK;
}

HRESULT GetDocumentObject(const DocumentRef& doc, LONG index, IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  Kept found;
  int kind = 0;
  if (HRESULT hr = ObjectOf(doc, index, "XObject", found, kind); hr != S_OK) return hr;
  // An XObject that is not a form, such as an image, fails here, whereas GetDocumentPattern
  // answers S_FALSE for an object that is no pattern.
  if (kind != VL_RES_FORM) return E_NOINTERFACE;
  *object = static_cast<IContentGroup*>(MakeCom<ContentGroup>(doc, index, std::move(found)).detach());
  return *object ? S_OK : E_OUTOFMEMORY;
}

HRESULT GetDocumentPattern(const DocumentRef& doc, LONG index, IContentItem** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  Kept found;
  int kind = 0;
  if (HRESULT hr = ObjectOf(doc, index, "Pattern", found, kind); hr != S_OK) return hr;
  if (kind != VL_RES_TILING && kind != VL_RES_PATTERN) return S_FALSE;
  *item = MakeCom<PatternItem>(doc, index, std::move(found), kind == VL_RES_TILING).detach();
  return *item ? S_OK : E_OUTOFMEMORY;
}

// Gives the document a new object and returns its number, which SetResourceIndex takes to re-point
// a use. A form or a tiling pattern is copied, so that changing the copy through SetContent leaves
// the other users of the original alone; a core object goes through vl_core_add_object. A form or
// pattern of another document is refused.
HRESULT AddDocumentObject(const DocumentRef& doc, IUnknown* object, LONG* index) {
  if (!index) return E_POINTER;
  *index = 0;
  NestedStream* stream = nullptr;
  bool form = false;
  if (auto* group = dynamic_cast<ContentGroup*>(object)) {
    stream = &group->stream();
    form = true;
  } else if (auto* pattern = dynamic_cast<PatternItem*>(object); pattern && pattern->tiling()) {
    stream = &pattern->stream();
  } else if (pdf_obj* core = doc ? CoreObjectOf(object, doc) : nullptr) {
    if (doc->closed()) return kClosedDocument;
    int num = 0;
    if (HRESULT hr = vl_core_add_object(doc->get(), core, &num); FAILED(hr)) return hr;
    *index = num;
    return S_OK;
  }
  if (!stream || !doc || stream->doc() != doc) return E_INVALIDARG;
  if (doc->closed()) return kClosedDocument;
  int num = 0;
  if (HRESULT hr = vl_content_copy_stream(doc->get(), stream->object(), nullptr, form ? 1 : 0, &num); FAILED(hr))
    return hr;
  *index = num;
  return S_OK;
}

// Opens a PDF from memory, parses one page's content and writes it back into a string that is then
// discarded; what the caller gets is the result code and the number of objects.
HRESULT ParsePageContentFromPdf(const uint8_t* data, size_t size, int index, size_t* objectCount) {
  if (objectCount) *objectCount = 0;
  pdf_document* engine = nullptr;
  if (HRESULT hr = vl_content_open_memory(data, size, &engine); FAILED(hr)) return hr;
  auto doc = std::make_shared<DocumentHandle>(engine);
  pdf_obj* page = nullptr;
  if (vl_pdf_page_object(engine, index, &page) != S_OK || !page) return S_FALSE;
  // Declared after doc, so the page is dropped before doc lets go of the document.
  Kept kept(page);
  ComPtr<ICoreDocument> content;
  if (HRESULT hr = NewContent(doc, page, true, nullptr, nullptr, content); FAILED(hr)) return hr;
  auto* own = static_cast<CoreContent*>(content.get());
  std::string bytes;
  // Written back against the page's resources as they are (names it would add: none).
  for (auto& object : own->data()->items) {
    LONG id = 0;
    object->GetFontId(&id);
  }
  if (objectCount) *objectCount = own->data()->items.size();
  // Null resources work because nothing was edited: no image was inserted and nothing re-pointed,
  // so no name has to be registered.
  return Serialise(*own->data(), nullptr, bytes);
}

}  // namespace vl::editor
