// Value trees. Nodes hold one value of a kind; arrays and dictionaries hold child nodes, which
// are shared (a child handed out is the tree's own node). Dictionary keys keep insertion order.
//
// XML text (ParseXmlTree, MergeDefaults): every element below the root element is a value named
// by its tag. The attribute type="bool|int|int64|double|string|stream|object|array|dict|empty"
// gives its kind; without it an element with child elements is a dictionary and any other a
// string. Array items are the child elements in order, whatever their tags. Streams are hex text.
//
// Byte format (IValueTree::Save/Load), little-endian: "VLVT", u32 version 1, then the root node.
// A node is u32 kind followed by: bool u8; int i32; int64 i64; double f64; string u32 count and
// count UTF-16 units; stream u32 size and the bytes; object nothing (objects are not persisted and
// load as empty objects); array u32 count and the items; dictionary u32 count and per entry a
// string key and a node; empty nothing.
#include "editor/host/values/values_internal.h"

#include "com/hresults.h"

#include <pugixml.hpp>

#include <cstring>
#include <unordered_set>

namespace vl::editor {
namespace {

// Keeps typed values in a tree of reference-counted nodes, and moves such trees to and from XML
// text and a compact byte format. Callers reach a node by position, key or dotted path, and get
// the live node rather than a copy. XML passes through XmlTextOf, ParseValueTree and ReadXmlValue;
// bytes pass through Writer and Reader. Both readers fill a fresh node or tree and hand it over
// only when the whole input was good. Functions that take an IValueNode cast it to ValueNode, so a
// node of another class must not be passed in.
constexpr HRESULT kInvalidData = HRESULT_FROM_WIN32(13);  // ERROR_INVALID_DATA
constexpr uint32_t kFormatVersion = 1;
// Bounds the recursion of both readers and of the element search. The root is depth 0, so depth
// 200 is still read and 201 is refused.
constexpr int kMaxDepth = 200;

// kind_ says which of the value fields counts. An empty node takes the kind of the first typed
// setter used on it; after that, a setter of another kind is refused until SetKind or a Write
// method resets the node.
class ValueNode : public ComObject<IValueNode> {
 public:
  LONG STDMETHODCALLTYPE GetKind() override { return kind_; }

  HRESULT STDMETHODCALLTYPE GetByPath(VARIANT descriptor, IValueNode** node) override {
    if (!node) return E_POINTER;
    *node = nullptr;
    ValueNode* found = nullptr;
    if (descriptor.vt == VT_I4) {
      // Only the low 16 bits count, so 0x10002 means position 2. In a dictionary the position is
      // the insertion order, as in GetKeyName.
      found = ChildAt(descriptor.lVal & 0xFFFF);
    } else if (descriptor.vt == VT_LPWSTR || descriptor.vt == VT_BSTR) {
      const WCHAR* text = descriptor.vt == VT_LPWSTR ? descriptor.pwszVal : descriptor.bstrVal;
      if (!text) return E_INVALIDARG;
      found = Walk(text);
    } else {
      return E_INVALIDARG;
    }
    // Not finding a node is a success code with a null node, so callers must test the pointer too.
    if (!found) return S_FALSE;
    found->AddRef();
    *node = found;
    return S_OK;
  }
  // Gets an array item by position, or appends an empty one when the low 16 bits are 0xFFFF, which
  // is also what -1 gives.
  HRESULT STDMETHODCALLTYPE GetItem(VARIANT index, LONG, IValueNode** node) override {
    if (!node) return E_POINTER;
    *node = nullptr;
    if (index.vt != VT_I4) return E_INVALIDARG;
    // An empty node becomes an array here, before the index is checked.
    if (kind_ == kValueEmpty) Reset(kValueArray);
    if (kind_ != kValueArray) return DISP_E_TYPEMISMATCH;
    LONG i = index.lVal & 0xFFFF;
    if (i == 0xFFFF) {
      auto item = MakeCom<ValueNode>();
      if (!item) return E_OUTOFMEMORY;
      items_.push_back(item);
      i = static_cast<LONG>(items_.size() - 1);
    }
    if (static_cast<size_t>(i) >= items_.size()) return DISP_E_BADINDEX;
    return items_[i].copy_to(reinterpret_cast<ValueNode**>(node));
  }
  // Nodes that hold a plain value count as having no children.
  LONG STDMETHODCALLTYPE GetCount() override {
    return static_cast<LONG>(kind_ == kValueArray ? items_.size() : kind_ == kValueDictionary ? entries_.size() : 0);
  }
  HRESULT STDMETHODCALLTYPE GetKeyName(LONG index, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (kind_ != kValueDictionary) return DISP_E_TYPEMISMATCH;
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return DISP_E_BADINDEX;
    *name = NewBstr(entries_[index].first);
    return *name ? S_OK : E_OUTOFMEMORY;
  }

  // The typed getters do not convert: asking an int node for a double gives DISP_E_TYPEMISMATCH.
  // True is returned as -1, the value of VARIANT_TRUE.
  HRESULT STDMETHODCALLTYPE GetBool(VARIANT_BOOL* v) override { return Get(kValueBool, v, VARIANT_BOOL(b_ ? -1 : 0)); }
  HRESULT STDMETHODCALLTYPE GetInt(LONG* v) override { return Get(kValueInt, v, i_); }
  HRESULT STDMETHODCALLTYPE GetInt64(LONGLONG* v) override { return Get(kValueInt64, v, l_); }
  HRESULT STDMETHODCALLTYPE GetDouble(double* v) override { return Get(kValueDouble, v, d_); }
  HRESULT STDMETHODCALLTYPE GetString(BSTR* v) override {
    if (!v) return E_POINTER;
    *v = nullptr;
    if (kind_ != kValueString) return DISP_E_TYPEMISMATCH;
    *v = NewBstr(s_);
    return *v ? S_OK : E_OUTOFMEMORY;
  }
  // Makes a new stream from the node's bytes on each call and passes its reference to the caller.
  HRESULT STDMETHODCALLTYPE GetStream(IStream** v) override {
    if (!v) return E_POINTER;
    *v = nullptr;
    if (kind_ != kValueStream) return DISP_E_TYPEMISMATCH;
    *v = vl::com::CreateMemoryStream(bytes_.data(), bytes_.size()).detach();
    return *v ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetObject(IUnknown** v) override {
    if (!v) return E_POINTER;
    *v = nullptr;
    if (kind_ != kValueObject) return DISP_E_TYPEMISMATCH;
    return object_.copy_to(v);
  }

  // Any nonzero input counts as true and reads back as -1.
  HRESULT STDMETHODCALLTYPE SetBool(VARIANT_BOOL v) override {
    return Set(kValueBool, [&] { b_ = v != VARIANT_FALSE; });
  }
  HRESULT STDMETHODCALLTYPE SetInt(LONG v) override { return Set(kValueInt, [&] { i_ = v; }); }
  HRESULT STDMETHODCALLTYPE SetInt64(LONGLONG v) override { return Set(kValueInt64, [&] { l_ = v; }); }
  HRESULT STDMETHODCALLTYPE SetDouble(double v) override { return Set(kValueDouble, [&] { d_ = v; }); }
  HRESULT STDMETHODCALLTYPE SetString(LPCWSTR v) override {
    if (!v) return E_INVALIDARG;
    return Set(kValueString, [&] { s_ = v; });
  }
  // Takes the stream's bytes from its start.
  HRESULT STDMETHODCALLTYPE SetStream(IStream* v) override {
    if (!v) return E_INVALIDARG;
    // The kind is checked before the caller's stream is touched, so a refused call does not move
    // its position.
    if (kind_ != kValueEmpty && kind_ != kValueStream) return DISP_E_TYPEMISMATCH;
    // The bytes gather in a local buffer, so a failed read leaves the node's old value in place.
    std::vector<BYTE> data;
    LARGE_INTEGER zero{};
    if (HRESULT hr = v->Seek(zero, STREAM_SEEK_SET, nullptr); FAILED(hr)) return hr;
    BYTE chunk[4096];
    for (;;) {
      ULONG got = 0;
      HRESULT hr = v->Read(chunk, sizeof chunk, &got);
      if (FAILED(hr)) return hr;
      data.insert(data.end(), chunk, chunk + got);
      // A short read ends the loop: 10000 bytes arrive as 4096, 4096 and 1808. A length that is an
      // exact multiple of 4096 takes one more read that returns nothing.
      if (got < sizeof chunk) break;
    }
    kind_ = kValueStream;
    bytes_ = std::move(data);
    return S_OK;
  }
  // Null is accepted and makes an object node that holds no object.
  HRESULT STDMETHODCALLTYPE SetObject(IUnknown* v) override {
    return Set(kValueObject, [&] { object_ = ComPtr<IUnknown>(v); });
  }
  // Sets only the kinds without a plain value; the others come from their setters. The old content
  // is dropped even when the kind stays the same.
  HRESULT STDMETHODCALLTYPE SetKind(LONG kind) override {
    if (kind != kValueEmpty && kind != kValueArray && kind != kValueDictionary) return E_INVALIDARG;
    Reset(kind);
    return S_OK;
  }
  // The key is taken whole, unlike in the Read and Write methods: "a.b" makes one entry with a dot
  // in its name, which Walk would look for as "b" inside "a".
  HRESULT STDMETHODCALLTYPE GetOrAddChild(LPCWSTR key, IValueNode** node) override {
    if (!node) return E_POINTER;
    *node = nullptr;
    if (!key || !*key) return E_INVALIDARG;
    if (kind_ == kValueEmpty) Reset(kValueDictionary);
    if (kind_ != kValueDictionary) return DISP_E_TYPEMISMATCH;
    ValueNode* child = Find(key);
    // A new child is empty, so the caller's first setter decides its kind.
    if (!child) child = Add(key, MakeCom<ValueNode>());
    // This reference is the caller's; the tree keeps its own.
    child->AddRef();
    *node = child;
    return S_OK;
  }
  // Looks only at direct children. A caller that still holds the removed node can go on using it,
  // but it is no longer part of this tree.
  HRESULT STDMETHODCALLTYPE RemoveChild(LPCWSTR key) override {
    if (!key) return E_INVALIDARG;
    if (kind_ != kValueDictionary) return DISP_E_TYPEMISMATCH;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == key) {
        entries_.erase(it);
        return S_OK;
      }
    }
    return S_FALSE;
  }
  // The length is in bytes, not characters, because the pointer may also lead to UTF-8 text;
  // XmlTextOf tells the two apart. The root argument names the element whose children are the
  // defaults.
  HRESULT STDMETHODCALLTYPE MergeDefaults(LPCWSTR text, LONG byteLength, LPCWSTR root) override {
    if (!root || (!text && byteLength > 0) || byteLength < 0) return E_INVALIDARG;
    std::string xml = XmlTextOf(text, byteLength);
    if (xml.empty()) return S_FALSE;  // nothing to merge
    ComPtr<IValueTree> tree;
    if (HRESULT hr = ParseValueTree(xml, root, tree); FAILED(hr)) return hr;
    ComPtr<IValueNode> defaults;
    tree->GetRoot(defaults.put());
    Merge(*static_cast<ValueNode*>(defaults.get()));
    return S_OK;
  }
  // Makes a deep copy of the source's children, so later changes to the source do not show here.
  // This node keeps its identity, and references to it stay valid.
  HRESULT STDMETHODCALLTYPE CopyFrom(IValueNode* source) override {
    if (!source) return E_INVALIDARG;
    auto* other = static_cast<ValueNode*>(source);  // every node of this host is a ValueNode
    if (other == this) return S_OK;
    // Copying a child over its own parent is allowed, since CopyValue reads everything before it
    // clears anything.
    if (other->Contains(this)) return E_INVALIDARG;  // a node cannot hold a copy of itself
    CopyValue(*other);
    return S_OK;
  }

  // The Read methods take a dotted path and create nothing. A missing node or one of another kind
  // gives the fallback and S_FALSE, so an int stored under the key is not found by ReadDouble.
  HRESULT STDMETHODCALLTYPE ReadBool(LPCWSTR key, VARIANT_BOOL fallback, VARIANT_BOOL* value) override {
    return Read(key, kValueBool, value, fallback, [](ValueNode& n) { return VARIANT_BOOL(n.b_ ? -1 : 0); });
  }
  HRESULT STDMETHODCALLTYPE ReadInt(LPCWSTR key, LONG fallback, LONG* value) override {
    return Read(key, kValueInt, value, fallback, [](ValueNode& n) { return n.i_; });
  }
  HRESULT STDMETHODCALLTYPE ReadDouble(LPCWSTR key, double fallback, double* value) override {
    return Read(key, kValueDouble, value, fallback, [](ValueNode& n) { return n.d_; });
  }
  // Returns a string in both cases, since a null fallback counts as empty text. It does not use
  // Read because the result has to be allocated, which can fail.
  HRESULT STDMETHODCALLTYPE ReadString(LPCWSTR key, LPCWSTR fallback, BSTR* value) override {
    if (!value) return E_POINTER;
    ValueNode* node = key ? Walk(key) : nullptr;
    bool found = node && node->kind_ == kValueString;
    *value = NewBstr(found ? std::u16string_view(node->s_) : std::u16string_view(fallback ? fallback : u""));
    if (!*value) return E_OUTOFMEMORY;
    return found ? S_OK : S_FALSE;
  }
  // The Write methods take a dotted path, make what is missing and replace a value of any other
  // kind, where the plain setters would refuse.
  HRESULT STDMETHODCALLTYPE WriteBool(LPCWSTR key, VARIANT_BOOL value) override {
    return Write(key, kValueBool, [&](ValueNode& n) { n.b_ = value != VARIANT_FALSE; });
  }
  HRESULT STDMETHODCALLTYPE WriteInt(LPCWSTR key, LONG value) override {
    return Write(key, kValueInt, [&](ValueNode& n) { n.i_ = value; });
  }
  HRESULT STDMETHODCALLTYPE WriteDouble(LPCWSTR key, double value) override {
    return Write(key, kValueDouble, [&](ValueNode& n) { n.d_ = value; });
  }
  HRESULT STDMETHODCALLTYPE WriteString(LPCWSTR key, LPCWSTR value) override {
    if (!value) return E_INVALIDARG;
    return Write(key, kValueString, [&](ValueNode& n) { n.s_ = value; });
  }
  // Drops the children but keeps the kind, so a dictionary stays an empty dictionary. A plain
  // value is not touched.
  HRESULT STDMETHODCALLTYPE Clear() override {
    items_.clear();
    entries_.clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AppendItem(LONG kind, IValueNode** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (kind_ == kValueEmpty) Reset(kValueArray);
    if (kind_ != kValueArray) return DISP_E_TYPEMISMATCH;
    auto made = MakeCom<ValueNode>();
    if (!made) return E_OUTOFMEMORY;
    // Gives the item the zero value of its kind, so that its getter works before anything is set.
    made->Reset(kind);
    // The array takes its own reference here; the one in made then goes to the caller.
    items_.push_back(made);
    *item = made.detach();
    return S_OK;
  }

  // Helpers for the tree, the XML reader and the byte format.
  void Reset(LONG kind) {
    // Clears every field, not just the one of the old kind, so that no value or child from before
    // can show up under the new kind. Children are released here and may be destroyed.
    kind_ = kind;
    b_ = false;
    i_ = 0;
    l_ = 0;
    d_ = 0;
    s_.clear();
    bytes_.clear();
    object_ = nullptr;
    items_.clear();
    entries_.clear();
  }
  // Compares keys exactly, case included, and searches from the front, so the cost grows with the
  // number of entries. The pointer is borrowed and holds no reference for the caller.
  ValueNode* Find(std::u16string_view key) {
    for (auto& e : entries_)
      if (e.first == key) return e.second.get();
    return nullptr;
  }
  // Does not look for an existing key. Callers must rule out duplicates first, by Find or by a set
  // of keys already seen, because Find would return only the first of two.
  ValueNode* Add(std::u16string key, ComPtr<ValueNode> child) {
    entries_.emplace_back(std::move(key), std::move(child));
    return entries_.back().second.get();
  }
  void Append(ComPtr<ValueNode> item) { items_.push_back(std::move(item)); }

  // The fields below are public because the XML reader, Writer, Reader and Describe work on them
  // directly. Code that changes kind_ should go through Reset.
  LONG kind_ = kValueEmpty;
  bool b_ = false;
  LONG i_ = 0;
  LONGLONG l_ = 0;
  double d_ = 0;
  std::u16string s_;
  std::vector<BYTE> bytes_;
  // Copies of a node point to the same object, and Writer stores nothing of it.
  ComPtr<IUnknown> object_;
  std::vector<ComPtr<ValueNode>> items_;
  // A list of pairs rather than a map, so that keys keep the order in which they were added, on
  // disk as well.
  std::vector<std::pair<std::u16string, ComPtr<ValueNode>>> entries_;

 private:
  // Checks the kind before writing, so a mismatch leaves the caller's variable unchanged.
  template <class T, class V>
  HRESULT Get(LONG kind, T* out, V value) {
    if (!out) return E_POINTER;
    if (kind_ != kind) return DISP_E_TYPEMISMATCH;
    *out = value;
    return S_OK;
  }
  // An empty node takes the new kind; a node that already has another kind is refused.
  template <class F>
  HRESULT Set(LONG kind, F&& assign) {
    if (kind_ != kValueEmpty && kind_ != kind) return DISP_E_TYPEMISMATCH;
    if (kind_ == kValueEmpty) Reset(kind);
    assign();
    return S_OK;
  }
  // An empty key reads this node itself, whereas Write refuses one. A null key gives the fallback.
  template <class T, class F>
  HRESULT Read(LPCWSTR key, LONG kind, T* out, T fallback, F&& get) {
    if (!out) return E_POINTER;
    ValueNode* node = key ? Walk(key) : nullptr;
    if (!node || node->kind_ != kind) {
      *out = fallback;
      return S_FALSE;
    }
    *out = get(*node);
    return S_OK;
  }
  // Makes the dictionaries along the path and replaces the last node's value.
  template <class F>
  HRESULT Write(LPCWSTR key, LONG kind, F&& assign) {
    // Writing int 5 to "a.b" on an empty node makes this node a dictionary, adds "a", makes that a
    // dictionary, adds "b" and resets it to an int holding 5.
    if (!key || !*key) return E_INVALIDARG;
    ValueNode* node = this;
    std::u16string_view path(key);
    while (!path.empty()) {
      size_t dot = path.find(u'.');
      std::u16string part(path.substr(0, dot));
      path = dot == std::u16string_view::npos ? std::u16string_view() : path.substr(dot + 1);
      if (part.empty()) return E_INVALIDARG;
      // A plain value or an array in the way is replaced by a dictionary. Numbers are therefore
      // plain keys here: writing "list.0" turns an array at "list" into a dictionary with the key
      // "0".
      if (node->kind_ != kValueDictionary) node->Reset(kValueDictionary);
      ValueNode* child = node->Find(part);
      if (!child) child = node->Add(part, MakeCom<ValueNode>());
      node = child;
    }
    // Resetting first lets the node change its kind.
    node->Reset(kind);
    assign(*node);
    return S_OK;
  }
  // Returns null both for a position past the end and for a node without children.
  ValueNode* ChildAt(LONG i) {
    if (kind_ == kValueArray && static_cast<size_t>(i) < items_.size()) return items_[i].get();
    if (kind_ == kValueDictionary && static_cast<size_t>(i) < entries_.size()) return entries_[i].second.get();
    return nullptr;
  }
  // "a.b.c": dictionary keys, or decimal indexes into arrays; an empty path is the node itself.
  ValueNode* Walk(std::u16string_view path) {
    // The result is a borrowed pointer; GetByPath adds the caller's reference. The loop stops with
    // null at the first part that cannot be followed.
    ValueNode* node = this;
    while (node && !path.empty()) {
      size_t dot = path.find(u'.');
      std::u16string_view part = path.substr(0, dot);
      path = dot == std::u16string_view::npos ? std::u16string_view() : path.substr(dot + 1);
      if (node->kind_ == kValueDictionary) {
        // In a dictionary a part made of digits is still looked up as a key.
        node = node->Find(part);
      } else if (node->kind_ == kValueArray && !part.empty() && part.size() < 6 &&
                 part.find_first_not_of(u"0123456789") == std::u16string_view::npos) {
        // At most five digits get here, so the number stays below 100000 and cannot overflow. "12"
        // goes from 1 to 1 * 10 + 2.
        size_t i = 0;
        for (char16_t c : part) i = i * 10 + (c - u'0');
        node = i < node->items_.size() ? node->items_[i].get() : nullptr;
      } else {
        node = nullptr;
      }
    }
    return node;
  }
  // Compares node addresses, not values, at every depth below this node. The node itself is not
  // counted, which is why CopyFrom tests for that case separately.
  bool Contains(const ValueNode* other) const {
    for (auto& item : items_)
      if (item.get() == other || item->Contains(other)) return true;
    for (auto& e : entries_)
      if (e.second.get() == other || e.second->Contains(other)) return true;
    return false;
  }
  void CopyValue(const ValueNode& o) {
    LONG kind = o.kind_;
    // Build the children first: o may be a child of this node.
    std::vector<ComPtr<ValueNode>> items;
    for (auto& item : o.items_) items.push_back(Clone(*item));
    std::vector<std::pair<std::u16string, ComPtr<ValueNode>>> entries;
    for (auto& e : o.entries_) entries.emplace_back(e.first, Clone(*e.second));
    // The plain fields are copied out too, because the Reset below may release the last reference
    // to o.
    bool b = o.b_;
    LONG i = o.i_;
    LONGLONG l = o.l_;
    double d = o.d_;
    std::u16string s = o.s_;
    std::vector<BYTE> bytes = o.bytes_;
    ComPtr<IUnknown> object = o.object_;
    Reset(kind);
    b_ = b, i_ = i, l_ = l, d_ = d;
    s_ = std::move(s);
    bytes_ = std::move(bytes);
    object_ = std::move(object);
    items_ = std::move(items);
    entries_ = std::move(entries);
  }
  // Works with CopyValue to copy a whole subtree into new nodes; only object pointers are shared
  // with the source.
  static ComPtr<ValueNode> Clone(const ValueNode& o) {
    auto copy = MakeCom<ValueNode>();
    copy->CopyValue(o);
    return copy;
  }
  // Defaults fill what is missing; stored values win.
  void Merge(const ValueNode& defaults) {
    // An empty node counts as missing and takes the default with all its children.
    if (kind_ == kValueEmpty) {
      CopyValue(defaults);
      return;
    }
    // When the kinds differ the stored value stays. Arrays are not merged item by item either; a
    // stored array stays whole.
    if (kind_ != kValueDictionary || defaults.kind_ != kValueDictionary) return;
    // Stored a=1 merged with defaults a=2, b=3 ends as a=1, b=3, with new keys after the stored
    // ones. Cloning keeps the two trees from sharing nodes.
    for (auto& e : defaults.entries_) {
      if (ValueNode* stored = Find(e.first))
        stored->Merge(*e.second);
      else
        Add(e.first, Clone(*e.second));
    }
  }
};

// Owns one root node, which starts as an empty dictionary. Load copies into that node instead of
// replacing it, so a root handed out earlier still shows the tree's current content.
class ValueTree : public ComObject<IValueTree> {
 public:
  ValueTree() : root_(MakeCom<ValueNode>()) { root_->Reset(kValueDictionary); }
  HRESULT STDMETHODCALLTYPE GetRoot(IValueNode** root) override {
    if (!root) return E_POINTER;
    *root = root_.get();
    root_->AddRef();
    return S_OK;
  }
  // Reads from the stream's current position to its end, without going back to the start as
  // SetStream does. Data that is refused leaves the tree as it was.
  HRESULT STDMETHODCALLTYPE Load(IStream* stream, LONG) override {
    if (!stream) return E_INVALIDARG;
    std::string bytes;
    char chunk[4096];
    for (;;) {
      ULONG got = 0;
      HRESULT hr = stream->Read(chunk, sizeof chunk, &got);
      if (FAILED(hr)) return hr;
      bytes.append(chunk, got);
      if (got < sizeof chunk) break;
    }
    return LoadValueNode(bytes, root_.get());
  }
  HRESULT STDMETHODCALLTYPE Save(IStream* stream) override {
    if (!stream) return E_INVALIDARG;
    // The whole tree is turned into bytes first, so the stream gets a single write.
    std::string bytes;
    if (HRESULT hr = SaveValueNode(root_.get(), bytes); FAILED(hr)) return hr;
    ULONG written = 0;
    HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (FAILED(hr)) return hr;
    // A write that took only part of the data counts as a failure, though the call itself
    // succeeded.
    return written == bytes.size() ? S_OK : E_FAIL;
  }
  ComPtr<ValueNode> root_;
};

// XML reading.
std::u16string Utf16(const char* text) { return ToUtf16(text ? text : ""); }

// Returns -1 for a character that is no hex digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Fills node from the element and calls itself for child elements. A false result at any level
// ends the whole read, and ParseValueTree then throws away the half-filled tree.
bool ReadXmlValue(const pugi::xml_node& element, ValueNode& node, int depth) {
  if (depth > kMaxDepth) return false;
  std::string type = element.attribute("type").value();
  bool hasChildren = false;
  // Only elements count, so a comment inside the tag does not turn a string into a dictionary.
  for (auto child : element.children())
    if (child.type() == pugi::node_element) hasChildren = true;
  if (type.empty()) type = hasChildren ? "dict" : "string";
  std::string text = element.text().get();
  if (type == "dict" || type == "array") {
    node.Reset(type == "dict" ? kValueDictionary : kValueArray);
    std::unordered_set<std::u16string> keys;  // a repeated tag keeps its first value
    for (auto child : element.children()) {
      if (child.type() != pugi::node_element) continue;
      auto value = MakeCom<ValueNode>();
      if (!ReadXmlValue(child, *value, depth + 1)) return false;
      if (type == "array") {
        // Array items may share a tag, so no key check is made here.
        node.Append(value);
      } else if (std::u16string key = Utf16(child.name()); keys.insert(key).second) {
        node.Add(std::move(key), value);
      }
    }
  } else if (type == "bool") {
    node.Reset(kValueBool);
    // Only these exact spellings are true; "True" or "yes" read as false.
    node.b_ = text == "true" || text == "1";
  } else if (type == "int") {
    node.Reset(kValueInt);
    // Text after the number is ignored and text without a number gives 0: "12px" reads as 12.
    node.i_ = static_cast<LONG>(std::strtol(text.c_str(), nullptr, 10));
  } else if (type == "int64") {
    node.Reset(kValueInt64);
    node.l_ = std::strtoll(text.c_str(), nullptr, 10);
  } else if (type == "double") {
    node.Reset(kValueDouble);
    node.d_ = std::strtod(text.c_str(), nullptr);
  } else if (type == "string") {
    node.Reset(kValueString);
    node.s_ = ToUtf16(text);
  } else if (type == "stream") {
    // Pairs of hex digits; any other text is no stream.
    node.Reset(kValueStream);
    if (text.size() % 2) return false;
    // Two digits make one byte, so "0AFF" gives 0 * 16 + 10 = 10 and 15 * 16 + 15 = 255. A space
    // between pairs fails the read.
    for (size_t i = 0; i < text.size(); i += 2) {
      const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
      if (high < 0 || low < 0) return false;
      node.bytes_.push_back(static_cast<BYTE>(high * 16 + low));
    }
  } else if (type == "object") {
    node.Reset(kValueObject);
  } else if (type == "empty") {
    node.Reset(kValueEmpty);
  } else {
    // An unknown type name fails the whole text, not just this value.
    return false;
  }
  return true;
}

// The first element named name, depth first; no deeper than a value could be read.
pugi::xml_node FindElement(const pugi::xml_node& parent, const std::string& name, int depth = 0) {
  if (depth > kMaxDepth) return {};
  for (auto child : parent.children()) {
    if (child.type() != pugi::node_element) continue;
    // The element is tested before its children, so an outer match wins over one nested in it. A
    // match nested in an earlier sibling still comes before a later sibling.
    if (name == child.name()) return child;
    if (auto found = FindElement(child, name, depth + 1)) return found;
  }
  return {};
}

// Byte format.
class Writer {
 public:
  // Appends to the caller's string, which must outlive the Writer.
  explicit Writer(std::string& out) : out_(out) {}
  template <class T>
  void Put(T v) {
    // Copies the value in the machine's own byte order, which is the format's order on a
    // little-endian machine.
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out_.append(b, sizeof(T));
  }
  // The count is in UTF-16 units, not bytes: "ab" becomes 02 00 00 00 61 00 62 00.
  void PutText(const std::u16string& s) {
    Put<uint32_t>(static_cast<uint32_t>(s.size()));
    for (char16_t c : s) Put<uint16_t>(c);
  }
  void Node(const ValueNode& n) {
    // The number of the kind goes to disk as it is, so changing the kind constants would make
    // stored data unreadable.
    Put<uint32_t>(static_cast<uint32_t>(n.kind_));
    switch (n.kind_) {
      case kValueBool: Put<uint8_t>(n.b_ ? 1 : 0); break;
      case kValueInt: Put<int32_t>(n.i_); break;
      case kValueInt64: Put<int64_t>(n.l_); break;
      case kValueDouble: Put<double>(n.d_); break;
      case kValueString: PutText(n.s_); break;
      case kValueStream:
        Put<uint32_t>(static_cast<uint32_t>(n.bytes_.size()));
        out_.append(reinterpret_cast<const char*>(n.bytes_.data()), n.bytes_.size());
        break;
      case kValueArray:
        // The count comes before the items because nothing marks the end of a list.
        Put<uint32_t>(static_cast<uint32_t>(n.items_.size()));
        for (auto& item : n.items_) Node(*item);
        break;
      case kValueDictionary:
        Put<uint32_t>(static_cast<uint32_t>(n.entries_.size()));
        for (auto& e : n.entries_) {
          PutText(e.first);
          Node(*e.second);
        }
        break;
      // Empty and object nodes consist of the kind alone.
      default: break;
    }
  }

 private:
  std::string& out_;
};

class Reader {
 public:
  // Only views the bytes, which must stay alive while the Reader is used.
  explicit Reader(std::string_view in) : in_(in) {}
  template <class T>
  bool Get(T& v) {
    // pos_ never passes the end, so the subtraction cannot wrap around.
    if (in_.size() - pos_ < sizeof(T)) return false;
    std::memcpy(&v, in_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  bool GetText(std::u16string& s) {
    uint32_t n = 0;
    // Dividing what is left, rather than doubling n, keeps a huge count from overflowing. With 10
    // bytes left, up to 5 units are accepted.
    if (!Get(n) || (in_.size() - pos_) / 2 < n) return false;
    s.resize(n);
    for (auto& c : s) {
      uint16_t u = 0;
      Get(u);  // cannot fail: the length was checked above
      c = u;
    }
    return true;
  }
  // Mirrors Writer::Node case by case; a change to one needs the same change in the other. On
  // failure n may be partly filled, so it must be a node that can be thrown away.
  bool Node(ValueNode& n, int depth) {
    uint32_t kind = 0;
    if (depth > kMaxDepth || !Get(kind)) return false;
    n.Reset(static_cast<LONG>(kind));
    uint32_t count = 0;
    switch (kind) {
      case kValueEmpty: case kValueObject: return true;
      case kValueBool: {
        uint8_t b;
        // Only 0 and 1 are valid, the two values Writer produces.
        if (!Get(b) || b > 1) return false;
        n.b_ = b;
        return true;
      }
      // Reads as many bytes as LONG has, which fits the four bytes written as long as LONG is a
      // 32-bit type.
      case kValueInt: return Get(n.i_);
      case kValueInt64: return Get(n.l_);
      case kValueDouble: return Get(n.d_);
      case kValueString: return GetText(n.s_);
      case kValueStream:
        // The size is checked against what is left before any memory is taken for it.
        if (!Get(count) || in_.size() - pos_ < count) return false;
        n.bytes_.assign(in_.data() + pos_, in_.data() + pos_ + count);
        pos_ += count;
        return true;
      case kValueArray:
        // Checking the count first refuses an impossible one before the loop creates any nodes.
        if (!Get(count) || count > in_.size() - pos_) return false;  // every node takes 4 bytes at least
        for (uint32_t i = 0; i < count; ++i) {
          auto item = MakeCom<ValueNode>();
          if (!Node(*item, depth + 1)) return false;
          n.Append(item);
        }
        return true;
      case kValueDictionary: {
        if (!Get(count) || count > in_.size() - pos_) return false;
        std::unordered_set<std::u16string> keys;  // a repeated key makes the data invalid
        for (uint32_t i = 0; i < count; ++i) {
          std::u16string key;
          auto value = MakeCom<ValueNode>();
          // The order follows the format: the key, then its node. The key set does the duplicate
          // check because Add does not.
          if (!GetText(key) || !Node(*value, depth + 1) || !keys.insert(key).second) return false;
          n.Add(std::move(key), value);
        }
        return true;
      }
      default: return false;
    }
  }
  // Lets LoadValueNode refuse data that goes on after the root node.
  bool AtEnd() const { return pos_ == in_.size(); }

 private:
  std::string_view in_;
  size_t pos_ = 0;
};

// Prints one line for each entry and goes down only into dictionaries, two more spaces per level:
// a dictionary "a" holding b=1 gives "a:" and then "  b = 1". Arrays show just their length. A
// node that is no dictionary has no entries and prints nothing.
void Describe(const ValueNode& n, int indent, std::string& out) {
  auto line = [&](const std::string& text) { out += text + "\n"; };
  std::string pad(indent * 2, ' ');
  for (auto& e : n.entries_) {
    const ValueNode& v = *e.second;
    std::string head = pad + ToUtf8(e.first);
    switch (v.kind_) {
      case kValueDictionary: line(head + ":"); Describe(v, indent + 1, out); break;
      case kValueArray: line(head + ": array of " + std::to_string(v.items_.size())); break;
      case kValueBool: line(head + " = " + (v.b_ ? "true" : "false")); break;
      case kValueInt: line(head + " = " + std::to_string(v.i_)); break;
      case kValueInt64: line(head + " = " + std::to_string(v.l_)); break;
      case kValueDouble: line(head + " = " + std::to_string(v.d_)); break;
      case kValueString: line(head + " = \"" + ToUtf8(v.s_) + "\""); break;
      case kValueStream: line(head + ": stream of " + std::to_string(v.bytes_.size()) + " bytes"); break;
      case kValueObject: line(head + ": object"); break;
      default: line(head + ": empty"); break;
    }
  }
}

}  // namespace

std::string XmlTextOf(LPCWSTR text, LONG byteLength) {
  if (!text || byteLength <= 0) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const size_t n = static_cast<size_t>(byteLength);
  // UTF-16 is recognised by the mark FF FE, or by a nonzero byte followed by a zero one, as when
  // '<' is stored as 3C 00. UTF-8 XML text starts with two nonzero bytes.
  const bool utf16 = n >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] != 0 && bytes[1] == 0));
  if (!utf16) {
    // Skips the three-byte UTF-8 mark if there is one.
    size_t skip = n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    return std::string(reinterpret_cast<const char*>(bytes) + skip, n - skip);
  }
  // An odd last byte is dropped, since it cannot form a unit.
  std::u16string wide(n / 2, u'\0');
  std::memcpy(wide.data(), bytes, wide.size() * 2);
  if (!wide.empty() && wide[0] == 0xFEFF) wide.erase(0, 1);
  return ToUtf8(wide);
}

ComPtr<IValueTree> NewValueTree() {
  auto tree = MakeCom<ValueTree>();
  return tree ? ComPtr<IValueTree>(tree.get()) : nullptr;
}

ComPtr<IValueNode> NewValueNode() {
  auto node = MakeCom<ValueNode>();
  return node ? ComPtr<IValueNode>(node.get()) : nullptr;
}

// Searches the whole document for the root name, so the element may lie below other elements. The
// tree argument is set only on success.
HRESULT ParseValueTree(std::string_view xml, std::u16string_view root, ComPtr<IValueTree>& tree) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size())) return E_INVALIDARG;
  pugi::xml_node element = FindElement(doc, ToUtf8(root));
  if (!element) return E_INVALIDARG;
  auto made = MakeCom<ValueTree>();
  if (!made) return E_OUTOFMEMORY;
  if (!ReadXmlValue(element, *made->root_, 0)) return E_INVALIDARG;
  // A root without child elements reads as a string, so an empty root tag would not give a
  // dictionary. The reset gives callers an empty dictionary instead.
  if (made->root_->kind_ != kValueDictionary) made->root_->Reset(kValueDictionary);
  tree = ComPtr<IValueTree>(made.get());
  return S_OK;
}

HRESULT SaveValueNode(IValueNode* node, std::string& bytes) {
  if (!node) return E_INVALIDARG;
  // Replaces whatever the string held. The four letters and the version make up the 8-byte header
  // that LoadValueNode expects.
  bytes = "VLVT";
  Writer w(bytes);
  w.Put<uint32_t>(kFormatVersion);
  w.Node(*static_cast<ValueNode*>(node));
  return S_OK;
}

HRESULT LoadValueNode(std::string_view bytes, IValueNode* node) {
  if (!node) return E_INVALIDARG;
  if (bytes.size() < 8 || bytes.substr(0, 4) != "VLVT") return kInvalidData;
  Reader r(bytes.substr(4));
  uint32_t version = 0;
  // The data is read into a separate node, so damaged input never reaches the caller's node.
  auto loaded = MakeCom<ValueNode>();
  // The order matters: the version is read before the node, and the check for the end makes sense
  // only after both.
  if (!r.Get(version) || version != kFormatVersion || !r.Node(*loaded, 0) || !r.AtEnd()) return kInvalidData;
  // Copying keeps the caller's node itself in place, along with every reference to it.
  return node->CopyFrom(loaded.get());
}

std::string DescribeValueNode(IValueNode* node) {
  std::string out;
  if (node) Describe(*static_cast<ValueNode*>(node), 0, out);
  return out;
}

}  // namespace vl::editor

namespace vl::editor {
ComPtr<IValueNode> MakeValueNode() { return NewValueNode(); }
std::string DescribeValues(IValueNode* node) { return DescribeValueNode(node); }

// Finds a node by dotted path and returns null when there is none; an empty path gives the node
// itself.
ComPtr<IValueNode> ValueChild(IValueNode* node, std::u16string_view path) {
  if (!node) return nullptr;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = NewBstr(path);
  ComPtr<IValueNode> found;
  HRESULT hr = node->GetByPath(v, found.put());
  // Frees the string made above, whether or not the lookup worked.
  VariantClear(&v);
  // S_FALSE also counts as success here, but found is null then, so both ways of not finding a
  // node look the same.
  return SUCCEEDED(hr) ? found : nullptr;
}

// Returns the object of an object node or, for an array, that of its first item. Any other kind
// gives null, because GetObject refuses it and leaves the result empty.
ComPtr<IUnknown> ValueObject(IValueNode* node) {
  ComPtr<IUnknown> object;
  if (!node) return object;
  if (node->GetKind() == kValueArray) {
    if (node->GetCount() < 1) return object;
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = 0;
    ComPtr<IValueNode> item;
    if (SUCCEEDED(node->GetItem(index, 0, item.put())) && item) item->GetObject(object.put());
    return object;
  }
  node->GetObject(object.put());
  return object;
}

}  // namespace vl::editor
