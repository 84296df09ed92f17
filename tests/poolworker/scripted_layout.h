// A scripted engine page: blocks, paragraphs, lines and per-character parameters given as data,
// reached through the engine's interfaces at their positions.
#pragma once

#include "kestrel/kestrel.h"

#include "com/object.h"

#include "PoolInterfaces.h"
#include "WorkerSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace layouttest {

inline HRESULT Unused(const char* what) {
  ADD_FAILURE() << "unexpected engine call " << what;
  return E_NOTIMPL;
}
inline BSTR Bstr(const std::u16string& s) { return System().SysAllocString(s.c_str()); }

template <class List, class Element>
class FakeList : public vl::ComObject<List> {
 public:
  std::vector<vl::ComPtr<Element>> items;
  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
    *count = LONG(items.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Item(LONG index, Element** item) override {
    if (index < 0 || size_t(index) >= items.size()) return E_INVALIDARG;
    *item = vl::ComPtr<Element>(items[size_t(index)].get()).detach();
    return S_OK;
  }
};

// One character's parameters as the engine reports them.
struct CharSpec {
  LONG left = 0, top = 0, right = 0, bottom = 0;
  LONG baseline = KR_NO_BASELINE;
  std::u16string font = u"Arial";
  LONG size = 240;
  LONG color = -1;
  LONG family = KR_FONT_SANS;
  bool bold = false, italic = false, superscript = false;
  LONG languageId = 1033;
  std::u16string language = u"English";
  bool fails = false;
};

class FakeCharParams : public vl::ComObject<ICharParams> {
 public:
  CharSpec c;
  HRESULT STDMETHODCALLTYPE get_IsItalic(VARIANT_BOOL* v) override { return Bool(c.italic, v); }
  HRESULT STDMETHODCALLTYPE get_IsBold(VARIANT_BOOL* v) override { return Bool(c.bold, v); }
  HRESULT STDMETHODCALLTYPE get_IsUnderlined(VARIANT_BOOL* v) override { return Bool(false, v); }
  HRESULT STDMETHODCALLTYPE get_IsStrikeout(VARIANT_BOOL* v) override { return Bool(false, v); }
  HRESULT STDMETHODCALLTYPE get_IsSuperscript(VARIANT_BOOL* v) override { return Bool(c.superscript, v); }
  HRESULT STDMETHODCALLTYPE get_IsSubscript(VARIANT_BOOL* v) override { return Bool(false, v); }
  HRESULT STDMETHODCALLTYPE get_IsSmallCaps(VARIANT_BOOL* v) override { return Bool(false, v); }
  HRESULT STDMETHODCALLTYPE get_LanguageId(LONG* v) override { return Set(c.languageId, v); }
  HRESULT STDMETHODCALLTYPE get_LanguageName(BSTR* v) override {
    *v = Bstr(c.language);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_FontSize(LONG* v) override { return Set(c.size, v); }
  HRESULT STDMETHODCALLTYPE get_FontName(BSTR* v) override {
    *v = Bstr(c.font);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_FontFamily(LONG* v) override { return Set(c.family, v); }
  HRESULT STDMETHODCALLTYPE get_HorizontalScale(LONG* v) override { return Set(1000, v); }
  HRESULT STDMETHODCALLTYPE get_Baseline(LONG* v) override { return Set(c.baseline, v); }
  HRESULT STDMETHODCALLTYPE get_Color(LONG* v) override { return Set(c.color, v); }
  HRESULT STDMETHODCALLTYPE get_Left(LONG* v) override { return Set(c.left, v); }
  HRESULT STDMETHODCALLTYPE get_Top(LONG* v) override { return Set(c.top, v); }
  HRESULT STDMETHODCALLTYPE get_Right(LONG* v) override { return Set(c.right, v); }
  HRESULT STDMETHODCALLTYPE get_Bottom(LONG* v) override { return Set(c.bottom, v); }
  HRESULT STDMETHODCALLTYPE get_Confidence(LONG* v) override { return Set(90, v); }

 private:
  static HRESULT Bool(bool b, VARIANT_BOOL* v) {
    *v = b ? -1 : 0;
    return S_OK;
  }
  static HRESULT Set(LONG x, LONG* v) {
    *v = x;
    return S_OK;
  }
};

class FakeWord : public vl::ComObject<IKRWord> {
 public:
  explicit FakeWord(LONG start) : start_(start) {}
  HRESULT STDMETHODCALLTYPE get_Start(LONG* index) override {
    *index = start_;
    return S_OK;
  }

 private:
  LONG start_;
};

class FakeTab : public vl::ComObject<IKRTab> {
 public:
  explicit FakeTab(LONG type) : type_(type) {}
  HRESULT STDMETHODCALLTYPE get_Type(LONG* type) override {
    *type = type_;
    return S_OK;
  }

 private:
  LONG type_;
};

struct LineSpec {
  LONG left, top, right, bottom, baseline, first, count;
};

class FakeLine : public vl::ComObject<IKRLine> {
 public:
  explicit FakeLine(LineSpec s) : s_(s) {}
  HRESULT STDMETHODCALLTYPE get_Left(LONG* v) override { return Set(s_.left, v); }
  HRESULT STDMETHODCALLTYPE get_Top(LONG* v) override { return Set(s_.top, v); }
  HRESULT STDMETHODCALLTYPE get_Right(LONG* v) override { return Set(s_.right, v); }
  HRESULT STDMETHODCALLTYPE get_Bottom(LONG* v) override { return Set(s_.bottom, v); }
  HRESULT STDMETHODCALLTYPE get_Baseline(LONG* v) override { return Set(s_.baseline, v); }
  HRESULT STDMETHODCALLTYPE get_FirstChar(LONG* v) override { return Set(s_.first, v); }
  HRESULT STDMETHODCALLTYPE get_CharCount(LONG* v) override { return Set(s_.count, v); }

 private:
  static HRESULT Set(LONG x, LONG* v) {
    *v = x;
    return S_OK;
  }
  LineSpec s_;
};

struct ParagraphSpec {
  std::u16string text;
  std::vector<LONG> wordStarts;
  std::vector<LineSpec> lines;
  std::vector<CharSpec> chars;  // one per text unit
  std::vector<LONG> tabs;
  LONG initialCount = 0;
};

class FakeParagraph : public vl::ComObject<IKRParagraph> {
 public:
  explicit FakeParagraph(ParagraphSpec s) : s_(std::move(s)) {}
  HRESULT STDMETHODCALLTYPE get_Lines(IKRLines** lines) override {
    auto list = vl::MakeCom<FakeList<IKRLines, IKRLine>>();
    for (const auto& l : s_.lines) list->items.push_back(vl::MakeCom<FakeLine>(l));
    *lines = list.detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Words(IKRWords** words) override {
    auto list = vl::MakeCom<FakeList<IKRWords, IKRWord>>();
    for (LONG w : s_.wordStarts) list->items.push_back(vl::MakeCom<FakeWord>(w));
    *words = list.detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* text) override {
    *text = Bstr(s_.text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Length(LONG* length) override {
    *length = LONG(s_.text.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCharParams(LONG index, ICharParams* params) override {
    if (index < 0 || size_t(index) >= s_.chars.size() || s_.chars[size_t(index)].fails) return E_FAIL;
    static_cast<FakeCharParams*>(params)->c = s_.chars[size_t(index)];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetInitialCharParams(LONG position, ICharParams* params) override {
    return GetCharParams(position, params);
  }
  HRESULT STDMETHODCALLTYPE get_InitialCount(LONG* count) override {
    *count = s_.initialCount;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Tabs(IKRTabs** tabs) override {
    auto list = vl::MakeCom<FakeList<IKRTabs, IKRTab>>();
    for (LONG t : s_.tabs) list->items.push_back(vl::MakeCom<FakeTab>(t));
    *tabs = list.detach();
    return S_OK;
  }

 private:
  ParagraphSpec s_;
};

class FakeOrientation : public vl::ComObject<IKROrientation> {
 public:
  LONG rotation = 0, mode = KR_TEXT_HORIZONTAL;
  HRESULT STDMETHODCALLTYPE get_Rotation(LONG* v) override {
    *v = rotation;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Mode(LONG* v) override {
    *v = mode;
    return S_OK;
  }
};

class FakeText : public vl::ComObject<IKRText> {
 public:
  std::vector<ParagraphSpec> paragraphs;
  LONG rotation = 0, mode = KR_TEXT_HORIZONTAL;
  HRESULT STDMETHODCALLTYPE get_Paragraphs(IKRParagraphs** out) override {
    auto list = vl::MakeCom<FakeList<IKRParagraphs, IKRParagraph>>();
    for (const auto& p : paragraphs) list->items.push_back(vl::MakeCom<FakeParagraph>(p));
    *out = list.detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Orientation(IKROrientation** out) override {
    auto o = vl::MakeCom<FakeOrientation>();
    o->rotation = rotation;
    o->mode = mode;
    *out = o.detach();
    return S_OK;
  }
};

struct RectSpec {
  LONG left, top, right, bottom;
};

class FakeRect : public vl::ComObject<IKRRect> {
 public:
  explicit FakeRect(RectSpec r) : r_(r) {}
  HRESULT STDMETHODCALLTYPE get_Left(LONG* v) override { return Set(r_.left, v); }
  HRESULT STDMETHODCALLTYPE get_Top(LONG* v) override { return Set(r_.top, v); }
  HRESULT STDMETHODCALLTYPE get_Width(LONG* v) override { return Set(r_.right - r_.left, v); }
  HRESULT STDMETHODCALLTYPE get_Height(LONG* v) override { return Set(r_.bottom - r_.top, v); }

 private:
  static HRESULT Set(LONG x, LONG* v) {
    *v = x;
    return S_OK;
  }
  RectSpec r_;
};

class FakeRegion : public vl::ComObject<IKRRegion> {
 public:
  std::vector<RectSpec> rects;
  HRESULT STDMETHODCALLTYPE get_Count(LONG* v) override {
    *v = LONG(rects.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLeft(LONG i, LONG* v) override { return Get(i, &RectSpec::left, v); }
  HRESULT STDMETHODCALLTYPE GetTop(LONG i, LONG* v) override { return Get(i, &RectSpec::top, v); }
  HRESULT STDMETHODCALLTYPE GetRight(LONG i, LONG* v) override { return Get(i, &RectSpec::right, v); }
  HRESULT STDMETHODCALLTYPE GetBottom(LONG i, LONG* v) override { return Get(i, &RectSpec::bottom, v); }
  HRESULT STDMETHODCALLTYPE get_BoundingRect(IKRRect** rect) override {
    RectSpec b = rects.empty() ? RectSpec{0, 0, 0, 0} : rects[0];
    for (const auto& r : rects)
      b = {std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right), std::max(b.bottom, r.bottom)};
    *rect = vl::MakeCom<FakeRect>(b).detach();
    return S_OK;
  }

 private:
  HRESULT Get(LONG i, LONG RectSpec::*field, LONG* v) {
    if (i < 0 || size_t(i) >= rects.size()) return E_INVALIDARG;
    *v = rects[size_t(i)].*field;
    return S_OK;
  }
};

// What every block answers; the kind-specific fakes add their own positions.
template <class I>
class FakeBlockBase : public vl::ComObject<I> {
 public:
  LONG type = KR_BLOCK_TEXT;
  LONG color = -1;
  std::vector<RectSpec> rects;
  HRESULT STDMETHODCALLTYPE get_Type(LONG* v) override {
    *v = type;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Region(IKRRegion** region) override {
    auto r = vl::MakeCom<FakeRegion>();
    r->rects = rects;
    *region = r.detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Color(LONG* v) override {
    *v = color;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAsTextBlock(ITextBlock** b) override { return As(b); }
  HRESULT STDMETHODCALLTYPE GetAsBarcodeBlock(IBarcodeBlock** b) override { return As(b); }
  HRESULT STDMETHODCALLTYPE GetAsPictureBlock(IPictureBlock** b) override { return As(b); }
  HRESULT STDMETHODCALLTYPE GetAsTableBlock(ITableBlock** b) override { return As(b); }
  HRESULT STDMETHODCALLTYPE GetAsRegionBlock(IRegionBlock** b) override { return As(b); }

 protected:
  template <class Q>
  HRESULT As(Q** out) {
    if constexpr (std::is_same_v<Q, I>) {
      this->AddRef();
      *out = this;
      return S_OK;
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
  }
};

class FakeTextBlock : public FakeBlockBase<ITextBlock> {
 public:
  vl::ComPtr<FakeText> text = vl::MakeCom<FakeText>();
  HRESULT STDMETHODCALLTYPE get_Text(IKRText** out) override {
    *out = vl::ComPtr<IKRText>(text.get()).detach();
    return S_OK;
  }
};

class FakeRegionBlock : public FakeBlockBase<IRegionBlock> {};

class FakeBarcodeBlock : public FakeBlockBase<IBarcodeBlock> {
 public:
  std::u16string text, second;
  HRESULT STDMETHODCALLTYPE get_SecondText(BSTR* v) override {
    *v = Bstr(second);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* v) override {
    *v = Bstr(text);
    return S_OK;
  }
};

class FakeCell : public vl::ComObject<IKRTableCell> {
 public:
  LONG v8 = 0, v9 = 0, v10 = 0, v11 = 0;
  vl::ComPtr<IKRBlock> content;
  HRESULT STDMETHODCALLTYPE get_Value8(LONG* v) override { return Set(v8, v); }
  HRESULT STDMETHODCALLTYPE get_Value9(LONG* v) override { return Set(v9, v); }
  HRESULT STDMETHODCALLTYPE get_Value10(LONG* v) override { return Set(v10, v); }
  HRESULT STDMETHODCALLTYPE get_Value11(LONG* v) override { return Set(v11, v); }
  HRESULT STDMETHODCALLTYPE get_Block(IKRBlock** b) override {
    *b = vl::ComPtr<IKRBlock>(content.get()).detach();
    return content ? S_OK : E_FAIL;
  }

 private:
  static HRESULT Set(LONG x, LONG* v) {
    *v = x;
    return S_OK;
  }
};

class FakeSeparator : public vl::ComObject<IKRSeparator> {
 public:
  FakeSeparator(LONG position, std::vector<LONG> edges) : position_(position), edges_(std::move(edges)) {}
  HRESULT STDMETHODCALLTYPE get_Position(LONG* v) override {
    *v = position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetEdgeType(LONG i, LONG* type) override {
    if (i < 0 || size_t(i) >= edges_.size()) return E_INVALIDARG;
    *type = edges_[size_t(i)];
    return S_OK;
  }

 private:
  LONG position_;
  std::vector<LONG> edges_;
};

using FakeSeparators = FakeList<IKRSeparators, IKRSeparator>;

class FakeTableBlock : public FakeBlockBase<ITableBlock> {
 public:
  FakeTableBlock() { type = KR_BLOCK_TABLE; }
  std::vector<vl::ComPtr<FakeCell>> cells;
  vl::ComPtr<FakeSeparators> horizontal = vl::MakeCom<FakeSeparators>();
  vl::ComPtr<FakeSeparators> vertical = vl::MakeCom<FakeSeparators>();
  HRESULT STDMETHODCALLTYPE get_Cells(IKRTableCells** out) override {
    auto list = vl::MakeCom<FakeList<IKRTableCells, IKRTableCell>>();
    for (auto& c : cells) list->items.push_back(vl::ComPtr<IKRTableCell>(c.get()));
    *out = list.detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VerticalSeparators(IKRSeparators** out) override {
    *out = vl::ComPtr<IKRSeparators>(vertical.get()).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HorizontalSeparators(IKRSeparators** out) override {
    *out = vl::ComPtr<IKRSeparators>(horizontal.get()).detach();
    return S_OK;
  }
};

class FakeLayout : public vl::ComObject<IKRLayout> {
 public:
  std::vector<vl::ComPtr<IKRBlock>> blocks;
  HRESULT STDMETHODCALLTYPE GetBlocks(LONG reserved, IKRBlocks** out) override {
    EXPECT_EQ(reserved, 0);
    auto list = vl::MakeCom<FakeList<IKRBlocks, IKRBlock>>();
    list->items = blocks;
    *out = list.detach();
    return S_OK;
  }
};

// Creates the character parameters objects Build asks for.
class FakeEngine : public vl::ComObject<IEngine> {
 public:
  HRESULT STDMETHODCALLTYPE get_Languages(IKRLanguages**) override { return Unused("get_Languages"); }
  HRESULT STDMETHODCALLTYPE CreateDocumentProcessingParams(IDocumentProcessingParams**) override {
    return Unused("CreateDocumentProcessingParams");
  }
  HRESULT STDMETHODCALLTYPE CreateBitmapOptions(IBitmapOptions**) override { return Unused("CreateBitmapOptions"); }
  HRESULT STDMETHODCALLTYPE CreateCharParams(ICharParams** params) override {
    *params = vl::MakeCom<FakeCharParams>().detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateLanguageDatabase(ILanguageDatabase**) override {
    return Unused("CreateLanguageDatabase");
  }
  HRESULT STDMETHODCALLTYPE CreateKRDocument(IKRDocument**) override { return Unused("CreateKRDocument"); }
  HRESULT STDMETHODCALLTYPE OpenBitmapBits(LONG, LONG, LONG, LONG, LONG, LONG, LONGLONG, IBitmapOptions*,
                                           IImageDocument**) override {
    return Unused("OpenBitmapBits");
  }
  HRESULT STDMETHODCALLTYPE StartLogging(BSTR, VARIANT_BOOL) override { return Unused("StartLogging"); }
};

class FakePage : public vl::ComObject<IKRPage> {
 public:
  vl::ComPtr<FakeLayout> layout = vl::MakeCom<FakeLayout>();
  HRESULT STDMETHODCALLTYPE get_Engine(IEngine** engine) override {
    *engine = vl::MakeCom<FakeEngine>().detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ImageDocument(IImageDocument**) override { return Unused("get_ImageDocument"); }
  HRESULT STDMETHODCALLTYPE get_Layout(IKRLayout** out) override {
    *out = vl::ComPtr<IKRLayout>(layout.get()).detach();
    return layout ? S_OK : E_FAIL;
  }
};

}  // namespace layouttest
