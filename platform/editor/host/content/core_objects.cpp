// Core objects over the engine's objects. A new dictionary belongs to no document until it meets
// one (an entry, a copy, a place in another object): the engine keeps each object with its
// document and refuses to mix them.
#include "editor/host/content/core_objects.h"

#include "editor/host/content/core_object_seam.h"
#include "editor/host/documents/pdf_seam.h"
#include "editor/host/host_internal.h"
#include "editor/host/text/page_text_seam.h"

#include "com/object.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vl::editor {
namespace {

// Holds one reference to an engine object together with the document it belongs to. A null `doc_`
// means no document yet, a state that Bind can end only for a plain dictionary. Methods that reach
// into the object call Usable first, because its document may have been closed while the wrapper
// lives on.
class CoreObject : public ComObject<ICoreObject> {
 public:
  // Takes over the caller's reference to `adopted`; the destructor drops it.
  CoreObject(DocumentRef doc, pdf_obj* adopted) : doc_(std::move(doc)), obj_(adopted) {}
  ~CoreObject() override { vl_pdf_drop_object(obj_); }

  HRESULT STDMETHODCALLTYPE GetType(LONG* type) override {
    if (!type) return E_POINTER;
    *type = vl_pdf_obj_type(obj_);
    return S_OK;
  }
  // Anything that is not a name object gives 0 with S_OK, not an error.
  HRESULT STDMETHODCALLTYPE GetName(EditorAtom* name) override {
    if (!name) return E_POINTER;
    *name = vl_pdf_obj_type(obj_) == kCoreName ? PdfNameOf(ToUtf16(vl_pdf_obj_name(obj_))) : 0;
    return S_OK;
  }
  // Works on a stream's dictionary too. When the lookup yields no object, the result is S_FALSE
  // with `value` null, so testing for failure alone is not enough.
  HRESULT STDMETHODCALLTYPE GetValue(LPCWSTR key, ICoreObject** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!key) return E_INVALIDARG;
    if (!IsDictionary()) return E_INVALIDARG;
    if (HRESULT hr = Usable(); FAILED(hr)) return hr;
    return Wrap(vl_pdf_obj_get(obj_, ToUtf8(key).c_str()), value);
  }
  HRESULT STDMETHODCALLTYPE GetCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = vl_pdf_obj_count(obj_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItem(LONG index, ICoreObject** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    // Checked against the object's own count: with three items, 0 to 2 pass and 3 is refused.
    if (index < 0 || index >= vl_pdf_obj_count(obj_)) return E_INVALIDARG;
    if (HRESULT hr = Usable(); FAILED(hr)) return hr;
    return Wrap(vl_pdf_obj_item(obj_, index), item);
  }
  HRESULT STDMETHODCALLTYPE GetInt(LONGLONG* value) override {
    if (!value) return E_POINTER;
    *value = vl_pdf_obj_int(obj_);
    return S_OK;
  }
  // The second argument is ignored. The caller owns the returned string.
  HRESULT STDMETHODCALLTYPE GetKeyAt(LONG index, LONG, BSTR* key) override {
    if (!key) return E_POINTER;
    *key = nullptr;
    if (!IsDictionary()) return E_INVALIDARG;
    const char* name = vl_core_key_at(obj_, index);
    if (!name) return E_INVALIDARG;
    *key = NewBstr(ToUtf16(name));
    return *key ? S_OK : E_OUTOFMEMORY;
  }
  // A negative `length` means that `key` ends at its null. Otherwise only that many characters
  // count: "FontName" with length 4 sets "Font".
  HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR key, ICoreObject* value, LONG length) override {
    if (!key || !value) return E_POINTER;
    if (!IsDictionary()) return E_INVALIDARG;
    if (HRESULT hr = Usable(); FAILED(hr)) return hr;
    // The cast refuses objects of another implementation, which have no engine object to store.
    // Setting a dictionary into itself would make it contain itself.
    auto* other = dynamic_cast<CoreObject*>(value);
    if (!other || other == this) return E_INVALIDARG;
    // The two meet: whichever belongs to no document yet joins the other's.
    if (!doc_ && other->doc_ && FAILED(Bind(other->doc_))) return E_INVALIDARG;
    // Must come before the put: Bind replaces the engine object inside `other`, and the entry has
    // to refer to the new one, or later changes through `other` would not show here. If neither
    // side has a document, both stay without one.
    if (doc_ && FAILED(other->Bind(doc_))) return E_INVALIDARG;
    if (other->doc_ != doc_) return E_INVALIDARG;
    const std::u16string text = length < 0 ? std::u16string(key) : std::u16string(key, static_cast<size_t>(length));
    return vl_core_put(doc_ ? doc_->get() : nullptr, obj_, ToUtf8(text).c_str(), other->obj_);
  }
  // The target must be a plain dictionary, while the source may also be a stream, whose dictionary
  // entries are then copied. Existing entries of the target are lost.
  HRESULT STDMETHODCALLTYPE CopyFrom(ICoreObject* source) override {
    if (!source) return E_POINTER;
    auto* other = dynamic_cast<CoreObject*>(source);
    if (!other || other == this || vl_pdf_obj_type(obj_) != kCoreDictionary || !other->IsDictionary())
      return E_INVALIDARG;
    if (HRESULT hr = Usable(); FAILED(hr)) return hr;
    if (HRESULT hr = other->Usable(); FAILED(hr)) return hr;
    // Only a source with a document forces this dictionary to join it. A source without one is
    // simply deep-copied, and stays without one.
    if (other->doc_ && FAILED(Bind(other->doc_))) return E_INVALIDARG;
    if (other->doc_ && other->doc_ != doc_) return E_INVALIDARG;
    return vl_core_copy_entries(doc_ ? doc_->get() : nullptr, obj_, other->obj_);
  }

  // Hands out the bytes as stored, still encoded, and ignores the two numbers.
  HRESULT STDMETHODCALLTYPE GetStreamData(IMemoryBuffer* buffer, LONG, LONG) override {
    if (!buffer) return E_POINTER;
    if (vl_pdf_obj_type(obj_) != kCoreStream) return E_INVALIDARG;
    if (HRESULT hr = Usable(); FAILED(hr)) return hr;
    unsigned char* bytes = nullptr;
    size_t length = 0;
    if (HRESULT hr = vl_core_raw_stream(obj_, &bytes, &length); FAILED(hr)) return hr;
    // Owns the malloc'ed copy from here, so that each early return below frees it.
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(bytes, &std::free);
    // The buffer's size is a ULONG; where size_t is wider, a larger length would be cut off by the
    // cast.
    if (length > ULONG_MAX) return E_OUTOFMEMORY;
    if (HRESULT hr = buffer->SetSize(static_cast<ULONG>(length)); FAILED(hr)) return hr;
    BYTE* data = nullptr;
    if (HRESULT hr = buffer->GetData(&data); FAILED(hr)) return hr;
    // Skipped for an empty stream, since memcpy must not be given a null pointer even for zero
    // bytes.
    if (length) std::memcpy(data, bytes, length);
    return S_OK;
  }
  // The bytes replace the stored data unchanged, so they must already be encoded as the stream's
  // /Filter says. The three numbers are ignored.
  HRESULT STDMETHODCALLTYPE SetStreamData(IMemoryBuffer* buffer, LONG, LONG, LONG) override {
    if (!buffer) return E_POINTER;
    if (vl_pdf_obj_type(obj_) != kCoreStream || !doc_) return E_INVALIDARG;
    if (HRESULT hr = Usable(); FAILED(hr)) return hr;
    BYTE* data = nullptr;
    ULONG size = 0;
    if (HRESULT hr = buffer->GetData(&data); FAILED(hr)) return hr;
    if (HRESULT hr = buffer->GetSize(&size); FAILED(hr)) return hr;
    return vl_core_set_raw_stream(doc_->get(), obj_, data, size);
  }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR key, EditorAtom name) override {
    if (!key) return E_POINTER;
    if (!IsDictionary()) return E_INVALIDARG;
    if (HRESULT hr = Usable(); FAILED(hr)) return hr;
    const std::u16string text = PdfNameText(name);
    // An atom that yields no text is refused, so no empty name gets written.
    if (text.empty()) return E_INVALIDARG;
    return vl_core_put_name(doc_ ? doc_->get() : nullptr, obj_, ToUtf8(key).c_str(), ToUtf8(text).c_str());
  }

  // Makes a dictionary of no document one of `doc`; E_INVALIDARG when it belongs to another.
  HRESULT Bind(const DocumentRef& doc) {
    // Also covers the case where both are null. Binding again to the same document costs nothing
    // and makes no second copy.
    if (doc_ == doc) return S_OK;
    // An object never moves between documents, and only a plain dictionary can be copied into one.
    if (doc_ || !doc || vl_pdf_obj_type(obj_) != kCoreDictionary) return E_INVALIDARG;
    if (doc->closed()) return kClosedDocument;
    pdf_obj* bound = nullptr;
    if (HRESULT hr = vl_core_bind_dict(doc->get(), obj_, &bound); FAILED(hr)) return hr;
    // Reached only after the copy succeeded, so a failed Bind leaves the wrapper as it was. A
    // pointer taken from object() before this is no longer the wrapper's object.
    vl_pdf_drop_object(obj_);
    obj_ = bound;
    doc_ = doc;
    return S_OK;
  }
  const DocumentRef& doc() const { return doc_; }
  // Borrowed: it stays valid only while this wrapper lives and is not bound anew.
  pdf_obj* object() const { return obj_; }

 private:
  bool IsDictionary() const {
    const int type = vl_pdf_obj_type(obj_);
    return type == kCoreDictionary || type == kCoreStream;
  }
  // An object without a document cannot be affected by a close, so it is usable.
  HRESULT Usable() const { return doc_ && doc_->closed() ? kClosedDocument : S_OK; }
  // Takes over `adopted` in every case: the new wrapper holds it, or it is dropped when none could
  // be made. The child shares `doc_`, so it sees the same closed state as its parent.
  HRESULT Wrap(pdf_obj* adopted, ICoreObject** out) {
    if (!adopted) return S_FALSE;
    *out = MakeCom<CoreObject>(doc_, adopted).detach();
    if (!*out) vl_pdf_drop_object(adopted);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  DocumentRef doc_;
  pdf_obj* obj_;
};

// Has no methods of its own for callers; it only carries the document from NewCoreStore to
// NewCoreStream.
class CoreStore : public ComObject<IUnknown> {
 public:
  explicit CoreStore(DocumentRef doc) : doc_(std::move(doc)) {}
  const DocumentRef& doc() const { return doc_; }

 private:
  DocumentRef doc_;
};

// Encodes nothing itself. It records that Flate was asked for, and FilterChainFlate reads that
// back.
class FilterChain : public ComObject<ICoreStream> {
 public:
  HRESULT STDMETHODCALLTYPE AddFilter(EditorAtom name) override {
    // Zero is refused first, so it cannot match even if the name lookup were to give 0.
    if (name == 0 || name != PdfNameOf(u"FlateDecode")) return E_INVALIDARG;
    // Encoding twice with the same filter gains nothing; the engine writes one.
    flate_ = true;
    return S_OK;
  }
  bool flate() const { return flate_; }

 private:
  bool flate_ = false;
};

}  // namespace

// Once `out` has passed its check, a non-null `adopted` is consumed on success and failure alike,
// so callers must not drop it afterwards.
HRESULT NewCoreObject(const DocumentRef& doc, pdf_obj* adopted, ICoreObject** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!adopted) return E_INVALIDARG;
  *out = MakeCom<CoreObject>(doc, adopted).detach();
  if (!*out) vl_pdf_drop_object(adopted);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// More than a lookup: a dictionary without a document is bound to `doc` here. The pointer is
// borrowed from the wrapper. Null comes back for a foreign object, a null or closed `doc` it would
// have to join, or an object of another document.
pdf_obj* CoreObjectOf(IUnknown* object, const DocumentRef& doc) {
  auto* own = dynamic_cast<CoreObject*>(object);
  if (!own || !doc || FAILED(own->Bind(doc)) || own->doc() != doc) return nullptr;
  return own->object();
}

HRESULT NewCoreStore(const DocumentRef& doc, IUnknown** store) {
  if (!store) return E_POINTER;
  *store = nullptr;
  if (!doc) return E_INVALIDARG;
  if (doc->closed()) return kClosedDocument;
  *store = MakeCom<CoreStore>(doc).detach();
  return *store ? S_OK : E_OUTOFMEMORY;
}

HRESULT NewCoreStream(IUnknown* store, IUnknown** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  auto* own = dynamic_cast<CoreStore*>(store);
  if (!own) return E_INVALIDARG;
  // The store may outlive the document's closing, so this is checked again here and not only when
  // the store is made.
  if (own->doc()->closed()) return kClosedDocument;
  pdf_obj* made = nullptr;
  if (HRESULT hr = vl_core_new_stream(own->doc()->get(), &made); FAILED(hr)) return hr;
  ComPtr<ICoreObject> object;
  // No cleanup of `made` is needed on failure, as NewCoreObject has already dropped it.
  if (HRESULT hr = NewCoreObject(own->doc(), made, object.put()); FAILED(hr)) return hr;
  *stream = object.detach();
  return S_OK;
}

// The dictionary starts without a document and joins one when it is set into, given an entry from,
// or looked up for an object of that document.
HRESULT NewCoreDictionary(IUnknown** dictionary) {
  if (!dictionary) return E_POINTER;
  *dictionary = nullptr;
  pdf_obj* made = nullptr;
  if (HRESULT hr = vl_core_new_dict(nullptr, &made); FAILED(hr)) return hr;
  ComPtr<ICoreObject> object;
  if (HRESULT hr = NewCoreObject(nullptr, made, object.put()); FAILED(hr)) return hr;
  *dictionary = object.detach();
  return S_OK;
}

HRESULT NewFilterChain(IUnknown** filters) {
  if (!filters) return E_POINTER;
  *filters = static_cast<ICoreStream*>(MakeCom<FilterChain>().detach());
  return *filters ? S_OK : E_OUTOFMEMORY;
}

// No chain at all counts as no compression and succeeds. `flate` must not be null; it is cleared
// first, so it reads false on failure too.
HRESULT FilterChainFlate(IUnknown* filters, bool* flate) {
  *flate = false;
  if (!filters) return S_OK;
  auto* own = dynamic_cast<FilterChain*>(filters);
  if (!own) return E_INVALIDARG;
  *flate = own->flate();
  return S_OK;
}

}  // namespace vl::editor
