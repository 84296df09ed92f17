// COM objects over a PageLayout: blocks, regions, paragraphs, lines, characters, tables, barcodes.
#include "kestrel/layout.h"

#include "com/object.h"
#include "kestrel/bstr.h"
#include "kestrel/private.h"

#include <algorithm>
#include <functional>

namespace kr {
namespace {

using Keep = std::shared_ptr<const PageLayout>;

// Presents a finished, constant PageLayout as a tree of read-only COM objects. CreateLayout wraps
// the page, its block list builds each block through MakeBlock, and blocks lead on to regions,
// paragraphs, lines, words or table cells, whose content goes through MakeBlock again. Child
// objects are built when asked for. Objects that point into the page also hold a shared reference
// to it, so a child stays valid after its parent is released; small ones copy their values
// instead. Character parameters work the other way round: the caller creates one object and
// paragraphs fill it.
template <class T>
HRESULT Hand(vl::ComPtr<T> object, T** out) {
  // An empty pointer is taken as a failed allocation. The out pointer is not written in that case,
  // so callers set it to null beforehand.
  if (!object) return E_OUTOFMEMORY;
  *out = object.detach();
  return S_OK;
}

// Forms the whole body of a getter, return included, and expects the parameter to be called out.
// The value is evaluated only after the null check.
#define KR_GET(value)      \
  if (!out) return E_POINTER; \
  *out = (value);          \
  return S_OK

// A read-only list: count and item(i) with Windows' argument order of checks.
template <class List, class ItemT>
class ListObject : public vl::ComObject<List> {
 public:
  using Make = std::function<HRESULT(LONG, ItemT**)>;
  // The count is taken once, when the list is made; the page is constant, so it stays in step with
  // the data.
  ListObject(LONG count, Make make) : count_(count), make_(std::move(make)) {}
  HRESULT STDMETHODCALLTYPE get_Count(LONG* out) override { KR_GET(count_); }
  HRESULT STDMETHODCALLTYPE Item(LONG index, ItemT** out) override {
    // A null out pointer is reported before a bad index, and the result is cleared before the
    // range check, so a failed call leaves null behind.
    if (!out) return E_POINTER;
    *out = nullptr;
    // With a count of 3, indexes 0 to 2 pass; -1 and 3 are refused. The make functions rely on
    // this check and index their vectors without another.
    if (index < 0 || index >= count_) return E_INVALIDARG;
    // Builds a new object on each call, so asking twice for the same index gives two separate
    // objects with equal content.
    return make_(index, out);
  }

 private:
  LONG count_;
  // Holds captured copies of the page reference where items point into the page, which keeps those
  // pointers valid for as long as the list lives.
  Make make_;
};

// Wraps a count and an item factory in a list object. It checks and clears the out pointer itself,
// so the getters that end in this call need no check of their own.
template <class List, class ItemT>
HRESULT MakeList(LONG count, typename ListObject<List, ItemT>::Make make, List** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto list = vl::MakeCom<ListObject<List, ItemT>>(count, std::move(make));
  if (!list) return E_OUTOFMEMORY;
  *out = list.detach();
  return S_OK;
}

// Keeps its own copy of the rectangle, so it needs no reference to the page.
class RectObject : public vl::ComObject<IKRRect> {
 public:
  explicit RectObject(Rect r) : r_(r) {}
  HRESULT STDMETHODCALLTYPE get_Left(LONG* out) override { KR_GET(r_.left); }
  HRESULT STDMETHODCALLTYPE get_Top(LONG* out) override { KR_GET(r_.top); }
  // The stored form is edges, the reported form is size: left 10 and right 50 give a width of 40.
  HRESULT STDMETHODCALLTYPE get_Width(LONG* out) override { KR_GET(r_.right - r_.left); }
  HRESULT STDMETHODCALLTYPE get_Height(LONG* out) override { KR_GET(r_.bottom - r_.top); }

 private:
  Rect r_;
};

class RegionObject : public vl::ComObject<IKRRegion> {
 public:
  // The rectangle vector must belong to the page that keep refers to; only the pointer is stored.
  RegionObject(Keep keep, const std::vector<Rect>* rects) : keep_(std::move(keep)), rects_(rects) {}
  HRESULT STDMETHODCALLTYPE get_Count(LONG* out) override { KR_GET(static_cast<LONG>(rects_->size())); }
  HRESULT STDMETHODCALLTYPE GetLeft(LONG i, LONG* out) override { return Side(i, &Rect::left, out); }
  HRESULT STDMETHODCALLTYPE GetTop(LONG i, LONG* out) override { return Side(i, &Rect::top, out); }
  HRESULT STDMETHODCALLTYPE GetRight(LONG i, LONG* out) override { return Side(i, &Rect::right, out); }
  HRESULT STDMETHODCALLTYPE GetBottom(LONG i, LONG* out) override { return Side(i, &Rect::bottom, out); }
  // Returns the smallest rectangle around all parts of the region. Parts with left, top, right,
  // bottom of 10, 10, 50, 20 and 5, 20, 30, 40 join to 5, 10, 50, 40, reported as width 45 and
  // height 30. A region without parts gives an all-zero rectangle, not an error.
  HRESULT STDMETHODCALLTYPE get_BoundingRect(IKRRect** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    Rect u{};
    bool any = false;
    for (const Rect& r : *rects_) {
      // The first rectangle replaces the zero start value; merging with it instead would pull the
      // left and top edges of a region at 10, 10 to 0, 0.
      if (!any) {
        u = r;
        any = true;
      } else {
        u = {std::min(u.left, r.left), std::min(u.top, r.top), std::max(u.right, r.right),
             std::max(u.bottom, r.bottom)};
      }
    }
    return Hand<IKRRect>(vl::MakeCom<RectObject>(u), out);
  }

 private:
  // Shared by the four edge getters, which pass the member to read. A bad index returns before the
  // out value is written, so the caller's variable keeps its old content.
  HRESULT Side(LONG i, LONG Rect::*side, LONG* out) {
    if (!out) return E_POINTER;
    if (i < 0 || i >= static_cast<LONG>(rects_->size())) return E_INVALIDARG;
    *out = (*rects_)[static_cast<size_t>(i)].*side;
    return S_OK;
  }
  // Not read by the methods except to be passed on; it is held so that rects_ does not dangle.
  Keep keep_;
  const std::vector<Rect>* rects_;
};

// A reusable holder for the attributes of one character. The getters read a private copy, so the
// object stays usable after the page is gone.
class CharParamsObject : public vl::ComObject<ICharParams> {
 public:
  // Identifies this class rather than a public interface, so no other class may answer to it.
  static constexpr IID kPrivateIid = VL_GUID("0F6C1B3E-7D2A-4C55-9E61-3B8A2D4F5C10");
  // Replaces the whole record, so nothing from an earlier character remains.
  void Assign(const CharInfo& c) { c_ = c; }

  HRESULT STDMETHODCALLTYPE get_IsItalic(VARIANT_BOOL* out) override { KR_GET(Bool(c_.italic)); }
  HRESULT STDMETHODCALLTYPE get_IsBold(VARIANT_BOOL* out) override { KR_GET(Bool(c_.bold)); }
  HRESULT STDMETHODCALLTYPE get_IsUnderlined(VARIANT_BOOL* out) override { KR_GET(Bool(c_.underlined)); }
  HRESULT STDMETHODCALLTYPE get_IsStrikeout(VARIANT_BOOL* out) override { KR_GET(Bool(c_.strikeout)); }
  HRESULT STDMETHODCALLTYPE get_IsSuperscript(VARIANT_BOOL* out) override { KR_GET(Bool(c_.superscript)); }
  HRESULT STDMETHODCALLTYPE get_IsSubscript(VARIANT_BOOL* out) override { KR_GET(Bool(c_.subscript)); }
  HRESULT STDMETHODCALLTYPE get_IsSmallCaps(VARIANT_BOOL* out) override { KR_GET(Bool(c_.smallCaps)); }
  HRESULT STDMETHODCALLTYPE get_LanguageId(LONG* out) override { KR_GET(c_.languageId); }
  HRESULT STDMETHODCALLTYPE get_LanguageName(BSTR* out) override { return ReturnBstr(c_.languageName, out); }
  HRESULT STDMETHODCALLTYPE get_FontSize(LONG* out) override { KR_GET(c_.fontSize); }
  HRESULT STDMETHODCALLTYPE get_FontName(BSTR* out) override { return ReturnBstr(c_.fontName, out); }
  HRESULT STDMETHODCALLTYPE get_FontFamily(LONG* out) override { KR_GET(c_.fontFamily); }
  HRESULT STDMETHODCALLTYPE get_HorizontalScale(LONG* out) override { KR_GET(c_.horizontalScale); }
  HRESULT STDMETHODCALLTYPE get_Baseline(LONG* out) override { KR_GET(c_.baseline); }
  HRESULT STDMETHODCALLTYPE get_Color(LONG* out) override { KR_GET(c_.color); }
  HRESULT STDMETHODCALLTYPE get_Left(LONG* out) override { KR_GET(c_.left); }
  HRESULT STDMETHODCALLTYPE get_Top(LONG* out) override { KR_GET(c_.top); }
  HRESULT STDMETHODCALLTYPE get_Right(LONG* out) override { KR_GET(c_.right); }
  HRESULT STDMETHODCALLTYPE get_Bottom(LONG* out) override { KR_GET(c_.bottom); }
  HRESULT STDMETHODCALLTYPE get_Confidence(LONG* out) override { KR_GET(c_.confidence); }

 protected:
  // Hands out a pointer to the concrete class, so whoever asks with the private id must cast back
  // to exactly this type.
  void* QueryExtra(REFIID iid) override { return iid == kPrivateIid ? this : nullptr; }

 private:
  // COM's true value is -1, with all bits set, not 1; callers that compare with VARIANT_TRUE
  // depend on it.
  static VARIANT_BOOL Bool(bool b) { return b ? VARIANT_BOOL(-1) : VARIANT_BOOL(0); }
  CharInfo c_;
};

// Copies one character record into an object the caller supplies, which avoids making a new object
// per character. All checks come before the copy, so on failure the object keeps its previous
// content.
HRESULT FillCharParams(const std::vector<CharInfo>& from, LONG index, ICharParams* params) {
  if (!params) return E_POINTER;
  if (index < 0 || index >= static_cast<LONG>(from.size())) return E_INVALIDARG;
  CharParamsObject* own = Recover<CharParamsObject>(params);
  if (!own) return E_INVALIDARG;  // not made by IEngine::CreateCharParams
  own->Assign(from[static_cast<size_t>(index)]);
  return S_OK;
}

// Carries only where the word starts; there is no end or length to ask for.
class WordObject : public vl::ComObject<IKRWord> {
 public:
  explicit WordObject(LONG start) : start_(start) {}
  HRESULT STDMETHODCALLTYPE get_Start(LONG* out) override { KR_GET(start_); }

 private:
  LONG start_;
};

class TabObject : public vl::ComObject<IKRTab> {
 public:
  explicit TabObject(LONG type) : type_(type) {}
  HRESULT STDMETHODCALLTYPE get_Type(LONG* out) override { KR_GET(type_); }

 private:
  LONG type_;
};

// Copies the line record, so unlike a paragraph it needs no page reference.
class LineObject : public vl::ComObject<IKRLine> {
 public:
  explicit LineObject(LineInfo l) : l_(l) {}
  HRESULT STDMETHODCALLTYPE get_Left(LONG* out) override { KR_GET(l_.left); }
  HRESULT STDMETHODCALLTYPE get_Top(LONG* out) override { KR_GET(l_.top); }
  HRESULT STDMETHODCALLTYPE get_Right(LONG* out) override { KR_GET(l_.right); }
  HRESULT STDMETHODCALLTYPE get_Bottom(LONG* out) override { KR_GET(l_.bottom); }
  HRESULT STDMETHODCALLTYPE get_Baseline(LONG* out) override { KR_GET(l_.baseline); }
  HRESULT STDMETHODCALLTYPE get_FirstChar(LONG* out) override { KR_GET(l_.firstChar); }
  HRESULT STDMETHODCALLTYPE get_CharCount(LONG* out) override { KR_GET(l_.charCount); }

 private:
  LineInfo l_;
};

class ParagraphObject : public vl::ComObject<IKRParagraph> {
 public:
  // The paragraph must lie inside the page held by keep.
  ParagraphObject(Keep keep, const ParagraphInfo* p) : keep_(std::move(keep)), p_(p) {}
  HRESULT STDMETHODCALLTYPE get_Lines(IKRLines** out) override {
    // A local copy lets the lambda capture the data pointer instead of this. The list can outlive
    // this paragraph object, and a captured this would then dangle.
    const ParagraphInfo* p = p_;
    return MakeList<IKRLines, IKRLine>(
        static_cast<LONG>(p->lines.size()),
        [keep = keep_, p](LONG i, IKRLine** item) {
          return Hand<IKRLine>(vl::MakeCom<LineObject>(p->lines[static_cast<size_t>(i)]), item);
        },
        out);
  }
  HRESULT STDMETHODCALLTYPE get_Words(IKRWords** out) override {
    const ParagraphInfo* p = p_;
    return MakeList<IKRWords, IKRWord>(
        static_cast<LONG>(p->wordStarts.size()),
        [keep = keep_, p](LONG i, IKRWord** item) {
          return Hand<IKRWord>(vl::MakeCom<WordObject>(p->wordStarts[static_cast<size_t>(i)]), item);
        },
        out);
  }
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* out) override { return ReturnBstr(p_->text, out); }
  HRESULT STDMETHODCALLTYPE get_Length(LONG* out) override { KR_GET(static_cast<LONG>(p_->text.size())); }
  // The index is checked against the number of character records, not against the text length.
  HRESULT STDMETHODCALLTYPE GetCharParams(LONG index, ICharParams* params) override {
    return FillCharParams(p_->chars, index, params);
  }
  // Uses the same copy routine over a separate list; valid positions run from 0 to
  // get_InitialCount minus 1.
  HRESULT STDMETHODCALLTYPE GetInitialCharParams(LONG position, ICharParams* params) override {
    return FillCharParams(p_->initials, position, params);
  }
  HRESULT STDMETHODCALLTYPE get_InitialCount(LONG* out) override { KR_GET(static_cast<LONG>(p_->initials.size())); }
  HRESULT STDMETHODCALLTYPE get_Tabs(IKRTabs** out) override {
    const ParagraphInfo* p = p_;
    return MakeList<IKRTabs, IKRTab>(
        static_cast<LONG>(p->tabs.size()),
        [keep = keep_, p](LONG i, IKRTab** item) {
          return Hand<IKRTab>(vl::MakeCom<TabObject>(p->tabs[static_cast<size_t>(i)]), item);
        },
        out);
  }

 private:
  Keep keep_;
  const ParagraphInfo* p_;
};

class OrientationObject : public vl::ComObject<IKROrientation> {
 public:
  OrientationObject(LONG rotation, LONG mode) : rotation_(rotation), mode_(mode) {}
  HRESULT STDMETHODCALLTYPE get_Rotation(LONG* out) override { KR_GET(rotation_); }
  HRESULT STDMETHODCALLTYPE get_Mode(LONG* out) override { KR_GET(mode_); }

 private:
  LONG rotation_, mode_;
};

class TextObject : public vl::ComObject<IKRText> {
 public:
  TextObject(Keep keep, const BlockInfo* b) : keep_(std::move(keep)), b_(b) {}
  HRESULT STDMETHODCALLTYPE get_Paragraphs(IKRParagraphs** out) override {
    const BlockInfo* b = b_;
    return MakeList<IKRParagraphs, IKRParagraph>(
        static_cast<LONG>(b->paragraphs.size()),
        [keep = keep_, b](LONG i, IKRParagraph** item) {
          // Passes the address of an element inside the page. That is sound because the page is
          // constant and its vectors are not resized while keep is held.
          return Hand<IKRParagraph>(vl::MakeCom<ParagraphObject>(keep, &b->paragraphs[static_cast<size_t>(i)]), item);
        },
        out);
  }
  HRESULT STDMETHODCALLTYPE get_Orientation(IKROrientation** out) override {
    // Needed here because Hand writes through the pointer without testing it.
    if (!out) return E_POINTER;
    *out = nullptr;
    return Hand<IKROrientation>(vl::MakeCom<OrientationObject>(b_->rotation, b_->mode), out);
  }

 private:
  Keep keep_;
  const BlockInfo* b_;
};

// Declared early because of a cycle: a cell can contain a block, a block can be a table, and a
// table has cells.
HRESULT MakeBlock(Keep keep, const BlockInfo* b, IKRBlock** out);

class SeparatorObject : public vl::ComObject<IKRSeparator> {
 public:
  SeparatorObject(Keep keep, const SeparatorInfo* s) : keep_(std::move(keep)), s_(s) {}
  HRESULT STDMETHODCALLTYPE get_Position(LONG* out) override { KR_GET(s_->position); }
  HRESULT STDMETHODCALLTYPE GetEdgeType(LONG index, LONG* out) override {
    if (!out) return E_POINTER;
    // On a bad index the out value is left untouched.
    if (index < 0 || index >= static_cast<LONG>(s_->edges.size())) return E_INVALIDARG;
    *out = s_->edges[static_cast<size_t>(index)];
    return S_OK;
  }

 private:
  Keep keep_;
  const SeparatorInfo* s_;
};

class CellObject : public vl::ComObject<IKRTableCell> {
 public:
  CellObject(Keep keep, const CellInfo* c) : keep_(std::move(keep)), c_(c) {}
  // The numbers in the four getter names run 8 above the array index, so Value8 reads element 0
  // and Value11 reads element 3.
  HRESULT STDMETHODCALLTYPE get_Value8(LONG* out) override { KR_GET(c_->values[0]); }
  HRESULT STDMETHODCALLTYPE get_Value9(LONG* out) override { KR_GET(c_->values[1]); }
  HRESULT STDMETHODCALLTYPE get_Value10(LONG* out) override { KR_GET(c_->values[2]); }
  HRESULT STDMETHODCALLTYPE get_Value11(LONG* out) override { KR_GET(c_->values[3]); }
  HRESULT STDMETHODCALLTYPE get_Block(IKRBlock** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // S_FALSE counts as success, so a caller testing only SUCCEEDED must still check the block
    // pointer for null.
    if (!c_->content) return S_FALSE;  // an empty cell
    // The content is owned by the cell, and so by the page; the new block shares the same page
    // reference. It may itself be a table, so nesting can go deeper.
    return MakeBlock(keep_, c_->content.get(), out);
  }

 private:
  Keep keep_;
  const CellInfo* c_;
};

// Serves both separator directions. The vector must belong to the page behind keep, since the list
// stores only its address.
HRESULT MakeSeparators(Keep keep, const std::vector<SeparatorInfo>* list, IKRSeparators** out) {
  return MakeList<IKRSeparators, IKRSeparator>(
      static_cast<LONG>(list->size()),
      [keep, list](LONG i, IKRSeparator** item) {
        return Hand<IKRSeparator>(vl::MakeCom<SeparatorObject>(keep, &(*list)[static_cast<size_t>(i)]), item);
      },
      out);
}

// One object per block; it answers every type-specific interface its type has, and the
// GetAs* calls of the others give E_NOINTERFACE.
template <class Specific>
class BlockObject : public vl::ComObject<Specific> {
 public:
  BlockObject(Keep keep, const BlockInfo* b) : keep_(std::move(keep)), b_(b) {}

  HRESULT STDMETHODCALLTYPE get_Type(LONG* out) override { KR_GET(b_->type); }
  HRESULT STDMETHODCALLTYPE get_Region(IKRRegion** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Hand<IKRRegion>(vl::MakeCom<RegionObject>(keep_, &b_->rects), out);
  }
  HRESULT STDMETHODCALLTYPE get_Color(LONG* out) override { KR_GET(b_->color); }
  HRESULT STDMETHODCALLTYPE GetAsTextBlock(ITextBlock** out) override { return As(out); }
  HRESULT STDMETHODCALLTYPE GetAsBarcodeBlock(IBarcodeBlock** out) override { return As(out); }
  HRESULT STDMETHODCALLTYPE GetAsPictureBlock(IPictureBlock** out) override { return As(out); }
  HRESULT STDMETHODCALLTYPE GetAsTableBlock(ITableBlock** out) override { return As(out); }
  HRESULT STDMETHODCALLTYPE GetAsRegionBlock(IRegionBlock** out) override { return As(out); }

 protected:
  // Adds the common block interface to what the object answers. The cast goes through Specific so
  // that the pointer handed out is the right base part of this object.
  void* QueryExtra(REFIID iid) override {
    return iid == __uuidof(IKRBlock) ? static_cast<IKRBlock*>(static_cast<Specific*>(this)) : nullptr;
  }
  template <class I>
  HRESULT As(I** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Decided at compile time, since each block class has one specific interface: on a text block
    // GetAsTextBlock returns the object itself and the other four calls fail with a null result.
    if constexpr (std::is_same_v<I, Specific>) {
      // The caller receives its own reference to this same object and must release it.
      this->AddRef();
      *out = this;
      return S_OK;
    } else {
      return E_NOINTERFACE;
    }
  }

  // Visible to the derived block classes, which pass both members on to the objects they create.
  Keep keep_;
  const BlockInfo* b_;
};

class TextBlockObject : public BlockObject<ITextBlock> {
 public:
  using BlockObject::BlockObject;
  HRESULT STDMETHODCALLTYPE get_Text(IKRText** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Hand<IKRText>(vl::MakeCom<TextObject>(keep_, b_), out);
  }
};

class BarcodeBlockObject : public BlockObject<IBarcodeBlock> {
 public:
  using BlockObject::BlockObject;
  HRESULT STDMETHODCALLTYPE get_SecondText(BSTR* out) override { return ReturnBstr(b_->barcodeSecondText, out); }
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* out) override { return ReturnBstr(b_->barcodeText, out); }
};

class TableBlockObject : public BlockObject<ITableBlock> {
 public:
  using BlockObject::BlockObject;
  HRESULT STDMETHODCALLTYPE get_Cells(IKRTableCells** out) override {
    // As in the paragraph lists, the lambda takes the data pointer so that it does not depend on
    // this object staying alive.
    const BlockInfo* b = b_;
    return MakeList<IKRTableCells, IKRTableCell>(
        static_cast<LONG>(b->cells.size()),
        [keep = keep_, b](LONG i, IKRTableCell** item) {
          return Hand<IKRTableCell>(vl::MakeCom<CellObject>(keep, &b->cells[static_cast<size_t>(i)]), item);
        },
        out);
  }
  HRESULT STDMETHODCALLTYPE get_VerticalSeparators(IKRSeparators** out) override {
    return MakeSeparators(keep_, &b_->verticals, out);
  }
  HRESULT STDMETHODCALLTYPE get_HorizontalSeparators(IKRSeparators** out) override {
    return MakeSeparators(keep_, &b_->horizontals, out);
  }
};

using PictureBlockObject = BlockObject<IPictureBlock>;
using RegionBlockObject = BlockObject<IRegionBlock>;

// Does the work of Hand for blocks: it moves the reference out of the smart pointer and converts
// it by way of the specific interface to the common one.
template <class T, class I>
HRESULT HandBlock(vl::ComPtr<T> block, IKRBlock** out) {
  if (!block) return E_OUTOFMEMORY;
  *out = static_cast<I*>(block.detach());
  return S_OK;
}

// Picks the class from the stored type, and that choice fixes which GetAs call will succeed. The
// out pointer must be non-null and already cleared; both the list and the cell getter see to that
// first.
HRESULT MakeBlock(Keep keep, const BlockInfo* b, IKRBlock** out) {
  switch (b->type) {
    case KR_BLOCK_TEXT:
      return HandBlock<TextBlockObject, ITextBlock>(vl::MakeCom<TextBlockObject>(keep, b), out);
    case KR_BLOCK_BARCODE:
      return HandBlock<BarcodeBlockObject, IBarcodeBlock>(vl::MakeCom<BarcodeBlockObject>(keep, b), out);
    case KR_BLOCK_TABLE:
      return HandBlock<TableBlockObject, ITableBlock>(vl::MakeCom<TableBlockObject>(keep, b), out);
    case KR_BLOCK_PICTURE:
      return HandBlock<PictureBlockObject, IPictureBlock>(vl::MakeCom<PictureBlockObject>(keep, b), out);
    // The object still reports the stored type value through get_Type, even when it is served as a
    // region block.
    default:  // KR_BLOCK_REGION and the types a caller does not know
      return HandBlock<RegionBlockObject, IRegionBlock>(vl::MakeCom<RegionBlockObject>(keep, b), out);
  }
}

class LayoutObject : public vl::ComObject<IKRLayout> {
 public:
  explicit LayoutObject(Keep keep) : keep_(std::move(keep)) {}
  // The first argument is ignored, so each value gives the full list of blocks.
  HRESULT STDMETHODCALLTYPE GetBlocks(LONG, IKRBlocks** out) override {
    // Captured by value below, so the block list holds the page by itself and may outlive the
    // layout object.
    Keep keep = keep_;
    return MakeList<IKRBlocks, IKRBlock>(
        static_cast<LONG>(keep->blocks.size()),
        [keep](LONG i, IKRBlock** item) { return MakeBlock(keep, &keep->blocks[static_cast<size_t>(i)], item); },
        out);
  }

 private:
  Keep keep_;
};

}  // namespace

// Entry point for a finished page. The layout shares ownership, so the caller may drop its own
// reference afterwards; a null page is refused with the out pointer cleared.
HRESULT CreateLayout(std::shared_ptr<const PageLayout> page, IKRLayout** layout) {
  if (!layout) return E_POINTER;
  *layout = nullptr;
  if (!page) return E_INVALIDARG;
  return Hand<IKRLayout>(vl::MakeCom<LayoutObject>(std::move(page)), layout);
}

// Makes the holder that a caller passes to GetCharParams or GetInitialCharParams. It is not tied
// to a page, so one object can serve many characters and several layouts.
HRESULT CreateCharParams(ICharParams** params) {
  if (!params) return E_POINTER;
  *params = nullptr;
  return Hand<ICharParams>(vl::MakeCom<CharParamsObject>(), params);
}

}  // namespace kr
