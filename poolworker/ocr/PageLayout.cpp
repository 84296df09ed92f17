// Turns the engine's layout of a recognised page into the result's records: blocks, lines, words,
// characters, fonts, table cells and grid segments, barcodes.
#include "RecognitionResult.h"
#include "RecognizeImage.h"
#include "WorkerErrors.h"

#include "WorkerSystem.h"
#include "WorkerText.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace ocr {

namespace {

// Walks the engine's layout of one page and appends flat records to the result. Build goes through
// the blocks, ConvertBlock picks a reader by type, and table cells lead back into ConvertBlock
// with their content. Records refer to each other by index and by first-and-count ranges, so what
// belongs to one range must be appended in one run. Text is read by paragraph, line and character;
// a stored character settles its language and font, opens a line and a word where none is open,
// and widens the boxes around it. The open line, open word and line frame are builder state
// carried between these calls.
constexpr HRESULT kTableEnds = VL_HR(0x8010006E);
constexpr LONG kThai = 1054;
constexpr LONG kHebrew = 1037;

// Ids are matched exactly, so a regional variant outside the list counts as other text. The answer
// decides the kCharCjkWord flag, through OpenWord.
bool IsCjkLanguage(LONG id) {
  switch (id) {
    case 1041: case 1042: case 2066: case 2052: case 4100: case 1028: case 3076: case 5124:
      return true;
    default:
      return false;
  }
}

// An engine baseline that says nothing.
bool NoBaseline(LONG y) { return y < 0 || y >= KR_NO_BASELINE; }

// Written as a negated "greater than", so a box without width or height counts as empty, and so
// does one with a NaN coordinate.
bool EmptyBox(const OcrTextBox& b) { return !(b.maxS > b.minS && b.maxT > b.minT); }

// An empty box adds nothing. That lets the zeroed box of a new word or line take over its first
// character's box as it is, instead of stretching to the origin.
OcrTextBox Union(const OcrTextBox& a, const OcrTextBox& b) {
  bool ea = EmptyBox(a), eb = EmptyBox(b);
  if (ea && eb) return {0, 0, 0, 0};
  if (ea) return b;
  if (eb) return a;
  return {std::min(a.minS, b.minS), std::min(a.minT, b.minT), std::max(a.maxS, b.maxS), std::max(a.maxT, b.maxT)};
}

// Code units of the common length, then the shorter first.
int CompareNames(const std::u16string& a, const std::u16string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  // "Arial" comes before "Arial Narrow": the five common units are equal and the shorter name goes
  // first.
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// A total order over the four fields, which the binary search in FontIndex needs; SelectFont uses
// it as a test for equality. Names are compared by their index, not by their text.
int CompareFonts(const OcrFontRecord& a, const OcrFontRecord& b) {
  if (a.style != b.style) return a.style < b.style ? -1 : 1;
  if (a.colour != b.colour) return a.colour < b.colour ? -1 : 1;
  if (a.name != b.name) return a.name < b.name ? -1 : 1;
  if (a.size != b.size) return a.size < b.size ? -1 : 1;
  return 0;
}

// Engine pixels with y growing downwards. OcrRect is filled in the order left, bottom, right, top,
// so the two cannot be copied member by member.
struct Box {
  LONG left = 0, top = 0, right = 0, bottom = 0;
};

// A paragraph's text as far as the engine's length reaches, where its words start, and its tab
// stops' types in the order the tabs come.
struct ParagraphText {
  std::u16string text;
  // One entry for each code unit of text, so an index into the text is valid here too. It stays
  // false throughout for vertical text.
  std::vector<bool> wordStart;
  std::vector<LONG> tabTypes;
  // Advanced at each tab character, also past the end of tabTypes, where the type counts as 0.
  size_t nextTab = 0;
};

// A line's characters and its box and baseline (the baseline made up from the box when the
// engine has none).
struct LineFrame {
  // first and count are kept as the engine reports them; Paragraph clamps them to the text before
  // use.
  LONG first = 0, count = 0, baseline = 0;
  Box box;
};

// One character of a paragraph on its way into the result.
struct TextChar {
  // Starts as the unit from the paragraph's text; ClassifyChar and ReplaceChar may put another one
  // in its place.
  char16_t code;
  int kind;       // the kind of word it belongs to
  LONG index;     // in the paragraph's text
  // GetInitialCharParams is asked by this number, GetCharParams by index. The two part as soon as
  // the lines do not cover the text from its start without gaps.
  LONG position;  // among the characters visited, which counts the initials
  bool initial;   // a drop cap, described by its own parameters
};

class LayoutBuilder {
 public:
  // Keeps references to both arguments, so they must outlive the builder, which lives for one
  // RecognizeImage_Result::Build call.
  LayoutBuilder(RecognizeImage_Result& r, const ResultBuildParams& p) : r_(r), p_(p) {}

  HRESULT Build();
  HRESULT ConvertBlock(IKRBlock* block, LONG type, int parent);

 private:
  int NewBlock(uint32_t kind, int parent);
  bool BlockRect(IKRBlock* block, OcrRect* rect);
  HRESULT Region(IKRBlock* block, int parent);
  HRESULT Barcode(IKRBlock* block, int parent);
  HRESULT Table(IKRBlock* block, int parent);
  HRESULT Grid(ITableBlock* table, int tableBlock);
  HRESULT Text(IKRBlock* block, int parent);
  HRESULT Paragraph(IKRParagraph* paragraph, int block, int parent);
  // False for horizontal text without words: nothing of it is stored.
  bool ReadParagraphText(IKRParagraph* paragraph, ParagraphText& scan);
  LineFrame ReadLine(IKRLine* line) const;
  // The baseline of a box that has none: its bottom edge as the text is turned.
  LONG EdgeBaseline(const Box& box) const;
  // Closes words at their boundaries and gives the character's word kind; false for a character
  // that is not stored.
  bool ClassifyChar(ParagraphText& scan, TextChar& at);
  void AddChar(ICharParams* params, TextChar& at, const LineFrame& frame, int block, int parent);
  // own: the engine gave the character a baseline of its own.
  LONG CharBaseline(const Box& cb, LONG baseline, LONG lineBaseline, bool initial, bool* own) const;
  void UpdateLanguage(ICharParams* params, LONG languageId);
  char16_t ReplaceChar(char16_t c, LONG languageId) const;
  void OpenLine(const Box& cb, LONG baseline, const LineFrame& frame, int block, int parent);
  // Makes the character's font the last one; the answer is its script position: normal 0,
  // subscript 1, superscript 2.
  int SelectFont(ICharParams* params, LONG languageId, bool initial);
  void OpenWord(int block, const TextChar& at, int breakValue, LONG languageId);
  OcrCharRecord MakeChar(ICharParams* params, const TextChar& at, const Box& cb, LONG baseline,
                         bool ownBaseline) const;
  void AppendChar(const OcrCharRecord& ch, int block);
  // S_OK to go on; HRESULT_CANCELLED when the client asked to stop, or the RPC failure of a client
  // that is gone.
  HRESULT StopReason();

  // The line's frame: origin and unit direction by orientation.
  void Frame(const Box& box, LONG baseline, double* ox, double* oy, double* ux, double* uy) const;
  void ToText(double x, double y, float* s, float* t) const;
  int FontNameIndex(const std::u16string& name);
  int FontIndex(const OcrFontRecord& font);
  void CloseWord();

  RecognizeImage_Result& r_;
  const ResultBuildParams& p_;
  // One object is refilled for character after character, so its values hold until the next
  // GetCharParams call and must be read before that.
  vl::ComPtr<ICharParams> shared_;
  vl::ComPtr<ICharParams> initial_;

  // Per text block.
  LONG orientation_ = 0;
  // While this is set orientation_ is 0, so the frame and edge calculations take their unturned
  // case.
  bool vertical_ = false;
  // Per paragraph and line.
  int openWord_ = -1;
  // Script position of the open word as SelectFont numbers it; a character with another value
  // cannot join that word.
  int openWordValue_ = 0;
  // Decided by the word's first character and kept for the rest of the word, even if a later
  // character has another language.
  bool openWordCjk_ = false;
  // -1 until a character of the line is stored, so a line whose characters are all dropped leaves
  // no record.
  int openLine_ = -1;
  double lineOx_ = 0, lineOy_ = 0, lineUx_ = 1, lineUy_ = 0;
};

HRESULT LayoutBuilder::StopReason() { return PollCancel(p_.progress); }

// S_FALSE means that there was no page, layout or block to read; S_OK that the blocks were gone
// through, even if none gave a record. Failures and a stop asked for by the client are passed on.
HRESULT LayoutBuilder::Build() {
  if (!p_.page) return S_FALSE;
  vl::ComPtr<IKRLayout> layout;
  vl::ComPtr<IKRBlocks> blocks;
  LONG count = 0;
  if (FAILED(p_.page->get_Layout(layout.put())) || !layout) return S_FALSE;
  if (FAILED(layout->GetBlocks(0, blocks.put())) || !blocks) return S_FALSE;
  if (FAILED(blocks->get_Count(&count)) || count <= 0) return S_FALSE;

  // The engine is optional here. Without parameter objects pictures, tables and barcodes are still
  // converted, but Paragraph gets E_FAIL for its characters and stores none.
  vl::ComPtr<IEngine> engine;
  if (SUCCEEDED(p_.page->get_Engine(engine.put())) && engine) {
    engine->CreateCharParams(shared_.put());
    engine->CreateCharParams(initial_.put());
  }
  // An id the engine is not expected to give, so that the first stored character looks its
  // language up.
  r_.lastLanguageId = -1;
  r_.lastLanguageIndex = 0;

  for (LONG i = 0; i < count; ++i) {
    vl::ComPtr<IKRBlock> block;
    LONG type = -1;
    if (SUCCEEDED(blocks->Item(i, block.put())) && block && SUCCEEDED(block->get_Type(&type))) {
      HRESULT hr = ConvertBlock(block.get(), type, -1);
      // S_FALSE from a block of unknown type or without content is not a failure, and the walk
      // goes on.
      if (FAILED(hr)) return hr;
    }
    if (HRESULT stop = StopReason(); stop != S_OK) return stop;
  }
  return S_OK;
}

// parent is the index of the table cell that holds the block, or -1 for a block directly on the
// page.
HRESULT LayoutBuilder::ConvertBlock(IKRBlock* block, LONG type, int parent) {
  switch (type) {
    case KR_BLOCK_TEXT: return Text(block, parent);
    case KR_BLOCK_PICTURE:
    case KR_BLOCK_REGION: return Region(block, parent);
    case KR_BLOCK_TABLE: return Table(block, parent);
    case KR_BLOCK_BARCODE: return Barcode(block, parent);
    default: return S_FALSE;
  }
}

// The new block starts with empty ranges at the current ends of the line and cell arrays. Its
// counts are set by the caller once the content is appended, so the ranges are right only if
// nothing else is appended in between.
int LayoutBuilder::NewBlock(uint32_t kind, int parent) {
  OcrBlockRecord b{};
  b.kind = kind;
  b.page = p_.pageNumber;
  b.transform = p_.transform;
  b.angle = float(p_.angle);
  b.parentCell = parent;
  b.firstLine = r_.lines.count();
  b.firstCell = r_.cells.count();
  b.barcode = -1;
  return r_.blocks.Append(b);
}

// Left 10, top 20, width 100, height 30 gives {10, 50, 110, 20}. The rectangle is written even
// when the answer is false for lack of size, but stays untouched when the engine has no region or
// bounding box.
bool LayoutBuilder::BlockRect(IKRBlock* block, OcrRect* rect) {
  vl::ComPtr<IKRRegion> region;
  vl::ComPtr<IKRRect> r;
  if (FAILED(block->get_Region(region.put())) || !region) return false;
  if (FAILED(region->get_BoundingRect(r.put())) || !r) return false;
  LONG left = 0, top = 0, width = 0, height = 0;
  r->get_Left(&left);
  r->get_Top(&top);
  r->get_Width(&width);
  r->get_Height(&height);
  *rect = {float(left), float(top + height), float(left + width), float(top)};
  return width > 0 && height > 0;
}

// A region is a set of rectangles and becomes one block for each that has an area: an L shape of
// two rectangles gives two blocks. None of them refers to the others.
HRESULT LayoutBuilder::Region(IKRBlock* block, int parent) {
  vl::ComPtr<IKRRegion> region;
  LONG count = 0;
  if (FAILED(block->get_Region(region.put())) || !region || FAILED(region->get_Count(&count))) return S_FALSE;
  bool any = false;
  for (LONG i = 0; i < count; ++i) {
    LONG l = 0, t = 0, rt = 0, b = 0;
    region->GetLeft(i, &l);
    region->GetTop(i, &t);
    region->GetRight(i, &rt);
    region->GetBottom(i, &b);
    if (rt - l <= 0 || b - t <= 0) continue;
    int index = NewBlock(kRegionBlock, parent);
    r_.blocks[index].rect = {float(l), float(b), float(rt), float(t)};
    any = true;
  }
  return any ? S_OK : S_FALSE;
}

// Everything that can fail is checked before NewBlock, so a barcode that cannot be read leaves no
// record behind. Unlike text, it needs a rectangle with an area.
HRESULT LayoutBuilder::Barcode(IKRBlock* block, int parent) {
  vl::ComPtr<IBarcodeBlock> barcode;
  OcrRect rect{};
  if (FAILED(block->GetAsBarcodeBlock(barcode.put())) || !barcode || !BlockRect(block, &rect)) return S_FALSE;
  int index = NewBlock(kBarcodeBlock, parent);
  r_.blocks[index].rect = rect;
  pool::OwnedBstr text, second;
  barcode->get_Text(text.put());
  barcode->get_SecondText(second.put());
  // Gives the index of the stored text, or -1 for a null or empty string, which is not stored.
  auto add = [&](const pool::OwnedBstr& b) {
    if (!b.get() || !b.get()[0]) return -1;
    r_.barcodeTexts.push_back(b.str());
    return int(r_.barcodeTexts.size() - 1);
  };
  OcrBarcodeRecord record{};
  record.text = add(text);
  record.secondText = add(second);
  r_.blocks[index].barcode = r_.barcodes.Append(record);
  return S_OK;
}

// Works in two passes: first the records of all cells, then their contents. A table nested in a
// cell appends cells of its own, and if that happened during the first pass the outer table's
// first-and-count range would take in foreign cells.
HRESULT LayoutBuilder::Table(IKRBlock* block, int parent) {
  vl::ComPtr<ITableBlock> table;
  vl::ComPtr<IKRTableCells> cells;
  LONG count = 0;
  if (FAILED(block->GetAsTableBlock(table.put())) || !table) return S_FALSE;
  if (FAILED(table->get_Cells(cells.put())) || !cells || FAILED(cells->get_Count(&count)) || count <= 0) return S_FALSE;
  const int tableIndex = NewBlock(kTableBlock, parent);
  const int firstLine = r_.lines.count();

  // Keeps a cell's block alive between the passes. The record index is stored because cells the
  // engine fails to give are skipped, so the engine's number may differ from it.
  struct Content {
    vl::ComPtr<IKRBlock> block;
    LONG type = -1;
    int cell = -1;
  };
  std::vector<Content> contents;
  r_.blocks[tableIndex].firstCell = r_.cells.count();
  for (LONG i = 0; i < count; ++i) {
    vl::ComPtr<IKRTableCell> cell;
    if (FAILED(cells->Item(i, cell.put())) || !cell) continue;
    LONG v8 = 0, v9 = 0, v10 = 0, v11 = 0;
    cell->get_Value8(&v8);
    cell->get_Value9(&v9);
    cell->get_Value10(&v10);
    cell->get_Value11(&v11);
    Content c;
    // A cell without a block still gets its record; the second pass then gives it an empty line
    // range.
    if (SUCCEEDED(cell->get_Block(c.block.put())) && c.block) c.block->get_Type(&c.type);
    c.cell = r_.cells.Append({tableIndex, 0, 0, 0, 0, v8, v11, v10, float(v9)});
    contents.push_back(std::move(c));
  }
  r_.blocks[tableIndex].cellCount = r_.cells.count() - r_.blocks[tableIndex].firstCell;

  HRESULT hr = Grid(table.get(), tableIndex);
  if (FAILED(hr)) return hr;

  for (Content& c : contents) {
    // The range is measured around the conversion, so the lines of a nested table also count as
    // lines of the outer cell. The cell is looked up by index again because the conversion may
    // have appended cells.
    r_.cells[c.cell].firstLine = r_.lines.count();
    hr = c.block ? ConvertBlock(c.block.get(), c.type, c.cell) : S_FALSE;
    r_.cells[c.cell].lineCount = r_.lines.count() - r_.cells[c.cell].firstLine;
    // These failures end the table and, through Build, the page; another one costs just the
    // content of this cell.
    if (hr == E_OUTOFMEMORY || hr == HRESULT_CANCELLED || hr == kTableEnds || pool::IsRpcFailure(hr)) return hr;
  }
  r_.blocks[tableIndex].lineCount = r_.lines.count() - firstLine;
  return S_OK;
}

// The grid is optional: when separators cannot be read the table keeps its cells without segments,
// and the answer is S_OK all the same.
HRESULT LayoutBuilder::Grid(ITableBlock* table, int tableBlock) {
  vl::ComPtr<IKRSeparators> horizontal, vertical;
  if (FAILED(table->get_HorizontalSeparators(horizontal.put())) || !horizontal) return S_OK;
  if (FAILED(table->get_VerticalSeparators(vertical.put())) || !vertical) return S_OK;
  // One separator that cannot be had gives up the whole grid. Edge i of a separator is matched
  // with position i of the other direction, so a gap in the list would shift the edges after it.
  auto read = [](IKRSeparators* list, std::vector<vl::ComPtr<IKRSeparator>>* items, std::vector<LONG>* positions) {
    LONG n = 0;
    list->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
      vl::ComPtr<IKRSeparator> s;
      LONG pos = 0;
      if (FAILED(list->Item(i, s.put())) || !s) return false;
      s->get_Position(&pos);
      items->push_back(s);
      positions->push_back(pos);
    }
    return true;
  };
  std::vector<vl::ComPtr<IKRSeparator>> hs, vs;
  std::vector<LONG> hy, vx;
  if (!read(horizontal.get(), &hs, &hy) || !read(vertical.get(), &vs, &vx)) return S_OK;

  // One pixel for every full 96 dpi: 300 / 96 = 3.125 gives 3, and a resolution below 96 gives 0.
  const float thickness = float(int(p_.inputResolution / 96.0));
  r_.blocks[tableBlock].firstGrid = r_.grid.count();
  // Runs of visible edges along each separator; a run still open at the last edge ends at the last
  // separator of the other direction, and a run that would have no length is left out.
  auto runs = [&](IKRSeparator* sep, const std::vector<LONG>& across, LONG at, bool alongX) {
    int start = -1;
    const int n = int(across.size());
    // The extra step at i == n counts as not visible, which closes a run that reaches the last
    // edge.
    for (int i = 0; i <= n; ++i) {
      LONG type = KR_EDGE_NONE;
      if (i < n) sep->GetEdgeType(i, &type);
      bool visible = i < n && type == KR_EDGE_VISIBLE;
      if (visible && start < 0) start = i;
      if (!visible && start >= 0) {
        // Edge i starts at across[i]. With positions 0, 100, 200, 300 and edges 0 and 1 visible,
        // the run starts at 0 and is closed at i = 2, giving one segment from 0 to 200. If edge 3
        // alone is visible, start and end are both 3 and nothing is stored.
        int end = i < n ? i : n - 1;
        if (across[end] != across[start]) {
          OcrGridRecord g{tableBlock, 0, 0, thickness, 0, 0, 0, 0};
          if (alongX) {
            g.startX = float(across[start]), g.startY = float(at), g.endX = float(across[end]), g.endY = float(at);
          } else {
            g.startX = float(at), g.startY = float(across[start]), g.endX = float(at), g.endY = float(across[end]);
          }
          r_.grid.Append(g);
        }
        start = -1;
      }
    }
  };
  // A horizontal separator lies at its own y and is cut at the x positions of the vertical ones;
  // the vertical ones are treated the other way round.
  for (size_t h = 0; h < hs.size(); ++h) runs(hs[h].get(), vx, hy[h], true);
  for (size_t v = 0; v < vs.size(); ++v) runs(vs[v].get(), hy, vx[v], false);
  r_.blocks[tableBlock].gridCount = r_.grid.count() - r_.blocks[tableBlock].firstGrid;
  return S_OK;
}

HRESULT LayoutBuilder::Text(IKRBlock* block, int parent) {
  vl::ComPtr<ITextBlock> textBlock;
  vl::ComPtr<IKRText> text;
  vl::ComPtr<IKRParagraphs> paragraphs;
  LONG count = 0;
  if (FAILED(block->GetAsTextBlock(textBlock.put())) || !textBlock) return S_FALSE;
  if (FAILED(textBlock->get_Text(text.put())) || !text) return S_FALSE;
  if (FAILED(text->get_Paragraphs(paragraphs.put())) || !paragraphs || FAILED(paragraphs->get_Count(&count)) ||
      count <= 0)
    return S_FALSE;
  // The builder is reused from block to block, so the turn of the previous block must not carry
  // over when this one reports none.
  orientation_ = 0;
  vertical_ = false;
  vl::ComPtr<IKROrientation> orientation;
  if (SUCCEEDED(text->get_Orientation(orientation.put())) && orientation) {
    LONG mode = 0;
    orientation->get_Rotation(&orientation_);
    orientation->get_Mode(&mode);
    // Vertical mode overrides the rotation.
    if (mode == KR_TEXT_VERTICAL) vertical_ = true, orientation_ = 0;
  }

  const int index = NewBlock(kTextBlock, parent);
  LONG colour = -1;
  block->get_Color(&colour);
  // -1 means no colour and becomes 0; other values get full alpha, so 0x0000FF is stored as
  // 0xFF0000FF and black stays distinct from no colour.
  r_.blocks[index].colour = colour == -1 ? 0 : (0xFF000000u | uint32_t(colour));
  OcrRect rect{};
  // The answer is ignored on purpose of keeping the text: a block without a usable rectangle still
  // has its characters, and AppendChar widens the rectangle with them.
  BlockRect(block, &rect);
  r_.blocks[index].rect = rect;
  const int firstLine = r_.lines.count();

  for (LONG i = 0; i < count; ++i) {
    vl::ComPtr<IKRParagraph> paragraph;
    LONG length = 0;
    if (FAILED(paragraphs->Item(i, paragraph.put())) || !paragraph) continue;
    if (FAILED(paragraph->get_Length(&length)) || length <= 0) continue;
    if (HRESULT stop = StopReason(); stop != S_OK) return stop;
    HRESULT hr = Paragraph(paragraph.get(), index, parent);
    if (FAILED(hr)) return hr;
  }
  r_.blocks[index].lineCount = r_.lines.count() - firstLine;
  return S_OK;
}

// Gives a point on the baseline and the unit vector of the writing direction, in page pixels.
// Baselines are measured on the turned page, hence the subtraction: with orientation 1, width 1000
// and baseline 300, the text runs down the page at x = 700. For an orientation outside 0 to 3 the
// outputs are untouched, so the caller must have set them.
void LayoutBuilder::Frame(const Box& box, LONG baseline, double* ox, double* oy, double* ux, double* uy) const {
  switch (orientation_) {
    case 0: *ox = box.left, *oy = baseline, *ux = 1, *uy = 0; break;
    case 1: *ox = p_.processedWidth - baseline, *oy = box.top, *ux = 0, *uy = 1; break;
    case 2: *ox = baseline, *oy = box.bottom, *ux = 0, *uy = -1; break;
    case 3: *ox = box.right, *oy = p_.processedHeight - baseline, *ux = -1, *uy = 0; break;
    default: break;  // keeps what it had
  }
}

// The inverse of x = a s + c t + e, y = b s + d t + f with a = ux, b = uy, c = uy, d = -ux.
void LayoutBuilder::ToText(double x, double y, float* s, float* t) const {
  // Needs the frame that OpenLine set. Along horizontal text s grows to the right and t upwards
  // from the baseline: with the origin at (100, 200), the point (130, 180) becomes s = 30, t = 20.
  double dx = x - lineOx_, dy = y - lineOy_;
  *s = float(lineUx_ * dx + lineUy_ * dy);
  *t = float(lineUy_ * dx - lineUx_ * dy);
}

// fontNames keeps the order of arrival, so indexes already handed out stay valid; fontNameOrder
// holds the same indexes sorted by name and is what the binary search runs on. An empty name has
// no entry and gives -1.
int LayoutBuilder::FontNameIndex(const std::u16string& name) {
  if (name.empty()) return -1;
  int lo = 0, hi = r_.fontNameOrder.count();
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int c = CompareNames(r_.fontNames[r_.fontNameOrder[mid]], name);
    if (c == 0) return int(r_.fontNameOrder[mid]);
    if (c < 0) lo = mid + 1; else hi = mid;
  }
  // The search ended with lo at the first name greater than this one, which is where the new index
  // keeps the order sorted.
  r_.fontNames.push_back(name);
  uint32_t index = uint32_t(r_.fontNames.size() - 1);
  r_.fontNameOrder.Insert(lo, index);
  return int(index);
}

// The same scheme as for the names: fonts stay where they were appended, because characters refer
// to them by index, and fontOrder carries the sorting.
int LayoutBuilder::FontIndex(const OcrFontRecord& font) {
  int lo = 0, hi = r_.fontOrder.count();
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int c = CompareFonts(r_.fonts[int(r_.fontOrder[mid])], font);
    if (c == 0) return int(r_.fontOrder[mid]);
    if (c < 0) lo = mid + 1; else hi = mid;
  }
  int index = r_.fonts.Append(font);
  r_.fontOrder.Insert(lo, uint32_t(index));
  return index;
}

// May be called with no word open. A word of several characters whose first one lies more than 1
// to the right of its last, in text coordinates, gets direction 2: 80 against 20 does, 21 against
// 20 does not.
void LayoutBuilder::CloseWord() {
  if (openWord_ < 0) return;
  OcrWordRecord& w = r_.words[openWord_];
  if (w.kind == kOrdinaryWord && w.charCount > 1 &&
      r_.characters[w.firstChar].box.minS > r_.characters[w.firstChar + w.charCount - 1].box.minS + 1)
    w.direction = 2;
  openWord_ = -1;
}

HRESULT LayoutBuilder::Paragraph(IKRParagraph* paragraph, int block, int parent) {
  ParagraphText scan;
  if (!ReadParagraphText(paragraph, scan)) return S_OK;
  LONG initialCount = 0;
  paragraph->get_InitialCount(&initialCount);

  vl::ComPtr<IKRLines> lines;
  LONG lineCount = 0;
  if (FAILED(paragraph->get_Lines(lines.put())) || !lines || FAILED(lines->get_Count(&lineCount))) return S_OK;
  // Runs on across the paragraph's lines, since initialCount is compared with it and a drop cap is
  // known by being among the first characters visited.
  LONG visited = 0;
  openWord_ = -1;
  for (LONG li = 0; li < lineCount; ++li) {
    vl::ComPtr<IKRLine> line;
    if (FAILED(lines->Item(li, line.put())) || !line) continue;
    LineFrame frame = ReadLine(line.get());
    openLine_ = -1;
    const LONG n = LONG(scan.text.size());
    // With 10 units of text, first 8 and count 5, the end is 10 and units 8 and 9 are read. A
    // negative first gives an empty line, a negative count counts as 0.
    const LONG end = frame.first < 0 ? 0 : std::min<LONG>(n, frame.first + std::max<LONG>(frame.count, 0));
    for (LONG k = std::max<LONG>(frame.first, 0); k < end; ++k) {
      // Counted before ClassifyChar, so characters that are not stored advance the position too.
      const LONG position = visited++;
      TextChar at{scan.text[size_t(k)], kOrdinaryWord, k, position, position < initialCount};
      if (!ClassifyChar(scan, at)) continue;
      // A character the engine cannot describe ends the line (a vertical one only skips it).
      ICharParams* params = at.initial ? initial_.get() : shared_.get();
      const HRESULT hr = !params     ? E_FAIL
                         : at.initial ? paragraph->GetInitialCharParams(position, params)
                                      : paragraph->GetCharParams(k, params);
      if (FAILED(hr)) {
        if (vertical_) continue;
        break;
      }
      AddChar(params, at, frame, block, parent);
    }
    // Words do not run on over the end of a line, because a word record belongs to a single line.
    CloseWord();
  }
  return S_OK;
}

bool LayoutBuilder::ReadParagraphText(IKRParagraph* paragraph, ParagraphText& scan) {
  pool::OwnedBstr textBstr;
  paragraph->get_Text(textBstr.put());
  // The engine's length is only trusted as far as its text reaches.
  LONG length = 0;
  paragraph->get_Length(&length);
  // The shorter of the two wins: a length of 12 with 10 units of text gives 10, and a negative
  // length gives an empty text.
  scan.text = textBstr.str().substr(0, size_t(std::max<LONG>(length, 0)));
  const LONG n = LONG(scan.text.size());
  scan.wordStart.assign(size_t(n), false);
  // In vertical text each stored character is a word of its own, so neither word starts nor tab
  // types are needed.
  if (vertical_) return true;
  // Horizontal text needs its words; the tab stops are optional.
  vl::ComPtr<IKRWords> words;
  LONG count = 0;
  if (FAILED(paragraph->get_Words(words.put())) || !words || FAILED(words->get_Count(&count)) || count <= 0)
    return false;
  // A word that cannot be read, or starts outside the text, sets no mark; its characters then join
  // the word before them unless something else separates them.
  for (LONG i = 0; i < count; ++i) {
    vl::ComPtr<IKRWord> word;
    LONG start = -1;
    if (SUCCEEDED(words->Item(i, word.put())) && word && SUCCEEDED(word->get_Start(&start)) && start >= 0 &&
        start < n)
      scan.wordStart[size_t(start)] = true;
  }
  vl::ComPtr<IKRTabs> tabs;
  if (SUCCEEDED(paragraph->get_Tabs(tabs.put())) && tabs && SUCCEEDED(tabs->get_Count(&count)))
    for (LONG i = 0; i < count; ++i) {
      vl::ComPtr<IKRTab> tab;
      LONG type = 0;
      // A tab that cannot be read keeps its place with type 0, so the later types still meet their
      // own tab characters. ClassifyChar takes 0 as a mere word boundary.
      if (SUCCEEDED(tabs->Item(i, tab.put())) && tab) tab->get_Type(&type);
      scan.tabTypes.push_back(type);
    }
  return true;
}

LineFrame LayoutBuilder::ReadLine(IKRLine* line) const {
  LineFrame frame;
  Box& lb = frame.box;
  line->get_FirstChar(&frame.first);
  line->get_CharCount(&frame.count);
  line->get_Left(&lb.left);
  line->get_Top(&lb.top);
  line->get_Right(&lb.right);
  line->get_Bottom(&lb.bottom);
  line->get_Baseline(&frame.baseline);
  // A line box without an area has no edge to go by, and its baseline becomes 0.
  if (NoBaseline(frame.baseline)) frame.baseline = lb.right <= lb.left || lb.bottom <= lb.top ? 0 : EdgeBaseline(lb);
  return frame;
}

// The counterpart of Frame. With orientation 1, width 1000 and left edge 300 the baseline is 700,
// which Frame turns back into x = 300.
LONG LayoutBuilder::EdgeBaseline(const Box& box) const {
  return orientation_ == 0   ? box.bottom
         : orientation_ == 1 ? p_.processedWidth - box.left
         : orientation_ == 2 ? box.right
                             : p_.processedHeight - box.top;
}

// A word start closes the previous word before the character itself is looked at, so this happens
// even if the character is then dropped. The new word is opened later, by OpenWord.
bool LayoutBuilder::ClassifyChar(ParagraphText& scan, TextChar& at) {
  if (vertical_ || scan.wordStart[size_t(at.index)]) CloseWord();
  if (at.code == 9) {
    const LONG type = !vertical_ && scan.nextTab < scan.tabTypes.size() ? scan.tabTypes[scan.nextTab] : 0;
    // Also advanced for tabs that are dropped, to keep tab characters and tab types in step.
    ++scan.nextTab;
    if (type < 1 || type > 4) {
      CloseWord();
      return false;
    }
    // Types 1 to 4 map to four consecutive kinds, so type 3 becomes kFirstTabWord + 2.
    at.kind = kFirstTabWord + int(type) - 1;
  } else if (at.code == 0xFFFC) {
    at.kind = kObjectPlaceholder;
  }
  // Tab stops and placeholders are words of their own, stored as a space.
  if (at.kind != kOrdinaryWord) {
    CloseWord();
    at.code = 32;
    return true;
  }
  // The not sign is stored as a plain hyphen, and since it goes on as ordinary text it does not
  // break the word.
  if (at.code == 0xAC) at.code = 45;
  // Spaces, control characters, the line separator and '^' end a word and leave no character
  // record.
  if (at.code <= 32 || at.code == 0x2028 || at.code == u'^') {
    CloseWord();
    return false;
  }
  return true;
}

// Horizontal text without a baseline of its own takes the line's. Vertical characters and initials
// do not sit on the line, so their value counts only inside their own box: with top 100 and bottom
// 140, 140 is taken but 100 is replaced by the edge. own stays false for them in both cases.
LONG LayoutBuilder::CharBaseline(const Box& cb, LONG baseline, LONG lineBaseline, bool initial,
                                 bool* own) const {
  *own = false;
  if (vertical_ || initial) return baseline > cb.top && baseline <= cb.bottom ? baseline : EdgeBaseline(cb);
  if (NoBaseline(baseline)) return lineBaseline;
  *own = true;
  return baseline;
}

// The name is fetched and looked up only when the id changes; between changes lastLanguageIndex
// holds for the characters that follow.
void LayoutBuilder::UpdateLanguage(ICharParams* params, LONG languageId) {
  if (languageId == r_.lastLanguageId) return;
  pool::OwnedBstr name;
  params->get_LanguageName(name.put());
  r_.lastLanguageId = languageId;
  r_.lastLanguageIndex = FindLanguageByInternalName(p_.languages, name.str());
}

char16_t LayoutBuilder::ReplaceChar(char16_t c, LONG languageId) const {
  // In Hebrew text the white square is stored as final mem, a letter of much the same shape.
  if (c == 0x25A1 && languageId == kHebrew) return 0x05DD;
  // Corner and angle brackets get their vertical presentation forms: 0x300C is entry 4 and becomes
  // 0xFE41. The range check keeps the index within the eight entries.
  if (vertical_ && c >= 0x3008 && c <= 0x300F) {
    static constexpr char16_t kVertical[] = {0xFE3F, 0xFE40, 0xFE3D, 0xFE3E, 0xFE41, 0xFE42, 0xFE43, 0xFE44};
    return kVertical[c - 0x3008];
  }
  return c;
}

// Acts on the first stored character of a line and is a no-op for the rest. It must come before
// OpenWord, because firstWord is the count of words at this moment.
void LayoutBuilder::OpenLine(const Box& cb, LONG baseline, const LineFrame& frame, int block, int parent) {
  if (openLine_ >= 0) return;
  // Vertical lines run along their first character, horizontal ones along the engine's line.
  if (vertical_)
    Frame(cb, baseline, &lineOx_, &lineOy_, &lineUx_, &lineUy_);
  else
    Frame(frame.box, frame.baseline, &lineOx_, &lineOy_, &lineUx_, &lineUy_);
  OcrLineRecord record{};
  record.block = block;
  record.parentCell = parent;
  record.firstWord = r_.words.count();
  // Maps text coordinates to page pixels; ToText is its inverse. A horizontal line starting at
  // (100, 200) has {1, 0, 0, -1, 100, 200}, the -1 turning t upwards.
  record.matrix = {lineUx_, lineUy_, lineUy_, -lineUx_, lineOx_, lineOy_};
  openLine_ = r_.lines.Append(record);
}

// Must run before OpenWord, as it may end the open word. It leaves the font in lastFontIndex,
// where MakeChar picks it up.
int LayoutBuilder::SelectFont(ICharParams* params, LONG languageId, bool initial) {
  VARIANT_BOOL bold = 0, italic = 0, underline = 0, strike = 0, super = 0, sub = 0, caps = 0;
  LONG family = -1;
  params->get_IsBold(&bold);
  params->get_IsItalic(&italic);
  params->get_IsUnderlined(&underline);
  params->get_IsStrikeout(&strike);
  params->get_IsSuperscript(&super);
  params->get_IsSubscript(&sub);
  params->get_IsSmallCaps(&caps);
  params->get_FontFamily(&family);
  uint32_t style = (bold ? 0x1u : 0) | (italic ? 0x2u : 0) | (family == 0 ? 0x4u : 0) | (family == 1 ? 0x8u : 0) |
                   (family == 2 ? 0x10u : 0) | (underline ? 0x20u : 0) | (strike ? 0x40u : 0) |
                   (caps ? 0x80u : 0) | (sub ? 0x100u : 0) | (super ? 0x200u : 0) | (initial ? 0x10000000u : 0);
  // A change between normal, subscript and superscript starts a new word.
  const int breakValue = super ? 2 : sub ? 1 : 0;
  if (openWord_ >= 0 && breakValue != openWordValue_) openWord_ = -1;
  OcrFontRecord font{};
  font.name = r_.lastFontIndex >= 0 ? r_.lastFont.name : -1;
  // The name is asked for only where a word starts or the face changes.
  if (openWord_ < 0 || r_.lastFontIndex < 0 || (style & 0x1F) != (r_.lastFont.style & 0x1F)) {
    pool::OwnedBstr name;
    params->get_FontName(name.put());
    std::u16string fontName = name.str();
    // The stored style loses the 0x10 bit, so the next such character differs from it in that bit,
    // asks for its name again and is replaced as well.
    if (languageId == kThai && (style & 0x10) && fontName == u"Courier New") {
      fontName = u"Times New Roman";
      style &= ~0x10u;
    }
    font.name = FontNameIndex(fontName);
  }
  font.style = style;
  LONG rgb = -1, size = 0;
  params->get_Color(&rgb);
  params->get_FontSize(&size);
  font.colour = rgb == -1 ? 0 : (0xFF000000u | uint32_t(rgb));
  // Engine sizes are divided by 20 and scaled by the resolution ratio: 240 at ratio 1 gives 12. A
  // size that is missing or not positive counts as 200, which gives 10.
  font.size = float((size > 0 ? size : 200) * p_.resolutionRatio / 20.0);
  // A run of characters in one font is settled by this comparison, without a search.
  if (r_.lastFontIndex < 0 || CompareFonts(font, r_.lastFont) != 0) {
    r_.lastFontIndex = FontIndex(font);
    r_.lastFont = font;
  }
  return breakValue;
}

// Needs an open line, and the character must be appended right afterwards, because firstChar is
// the index it is going to get.
void LayoutBuilder::OpenWord(int block, const TextChar& at, int breakValue, LONG languageId) {
  if (openWord_ >= 0) return;
  OcrWordRecord w{};
  w.block = block;
  w.line = openLine_;
  w.firstChar = r_.characters.count();
  w.kind = at.kind;
  openWord_ = r_.words.Append(w);
  ++r_.lines[openLine_].wordCount;
  openWordValue_ = breakValue;
  openWordCjk_ = !vertical_ && !at.initial && IsCjkLanguage(languageId);
}

// Reads the open word, the last font, the last language and the line's frame, so it comes after
// the calls that set them. The record holds the box twice: rect in page pixels and box in the
// line's text coordinates.
OcrCharRecord LayoutBuilder::MakeChar(ICharParams* params, const TextChar& at, const Box& cb, LONG baseline,
                                      bool ownBaseline) const {
  LONG perMille = 0;
  params->get_HorizontalScale(&perMille);
  float scale = 1.0f;
  // The scale comes in thousandths, so 1050 becomes 1.05; zero or a negative value means that
  // there is none and gives 1.
  if (perMille > 0 && perMille != 1000) {
    scale = float(perMille / 1000.0);
    if (std::fabs(scale - 1.0f) < 0.001f) scale = 1.0f;
  }
  const bool horizontal = !vertical_ && !at.initial;
  OcrCharRecord ch{};
  ch.code = at.code;
  ch.word = openWord_;
  ch.font = r_.lastFontIndex;
  ch.flags = kCharAlways | (horizontal ? kCharHorizontal : 0u) | (ownBaseline ? kCharOwnBaseline : 0u) |
             (openWordCjk_ && horizontal ? kCharCjkWord : 0u);
  ch.language = r_.lastLanguageIndex;
  ch.one = 1.0f;
  ch.rect = {float(cb.left), float(cb.bottom), float(cb.right), float(cb.top)};
  float s[4], t[4];
  // All four corners are converted because the turn of the text decides which of them gives the
  // smallest and largest s and t.
  ToText(cb.left, cb.top, &s[0], &t[0]);
  ToText(cb.right, cb.top, &s[1], &t[1]);
  ToText(cb.left, cb.bottom, &s[2], &t[2]);
  ToText(cb.right, cb.bottom, &s[3], &t[3]);
  ch.box = {*std::min_element(s, s + 4), *std::min_element(t, t + 4), *std::max_element(s, s + 4),
            *std::max_element(t, t + 4)};
  // Preset because Frame leaves its outputs alone for an orientation outside 0 to 3; the character
  // then starts at the line's origin with an advance of 0.
  double ox = lineOx_, oy = lineOy_, ux = 0, uy = 0;
  Frame(cb, baseline, &ox, &oy, &ux, &uy);
  const float advance = orientation_ == 0 || orientation_ == 3   ? float(cb.right - cb.left)
                        : orientation_ == 1 || orientation_ == 2 ? float(cb.bottom - cb.top)
                                                                 : 0.0f;
  // A baseline of the character's own shows as a t other than 0: on a horizontal line at 200, a
  // character at 195 gets t = 5. The baseline's end has the same t, moved along s by the advance.
  ToText(ox, oy, &ch.baselineStartS, &ch.baselineStartT);
  ch.baselineEndS = ch.baselineStartS + advance;
  ch.baselineEndT = ch.baselineStartT;
  ch.baselineStartS2 = ch.baselineStartS;
  ch.baselineStartT2 = ch.baselineStartT;
  ch.horizontalScale = scale;
  return ch;
}

// Needs an open word and an open line. It brings the word's count and box, the line's box and the
// block's rectangle up to date together, so they match the stored characters after each call.
void LayoutBuilder::AppendChar(const OcrCharRecord& ch, int block) {
  r_.characters.Append(ch);
  OcrWordRecord& w = r_.words[openWord_];
  ++w.charCount;
  w.box = Union(w.box, ch.box);
  r_.lines[openLine_].box = Union(r_.lines[openLine_].box, ch.box);
  OcrRect& br = r_.blocks[block].rect;
  // The block's rectangle is in page pixels, where bottom is the larger number; hence the maximum
  // for bottom and the minimum for top.
  br = {std::min(br.left, ch.rect.left), std::max(br.bottom, ch.rect.bottom), std::max(br.right, ch.rect.right),
        std::min(br.top, ch.rect.top)};
}

// The order of the steps matters: the baseline is settled before OpenLine may build a frame on it,
// the language before the replacement and the font that depend on it, and line, font and word
// before the record that refers to them.
void LayoutBuilder::AddChar(ICharParams* params, TextChar& at, const LineFrame& frame, int block, int parent) {
  Box cb;
  LONG baseline = 0;
  params->get_Baseline(&baseline);
  params->get_Left(&cb.left);
  params->get_Top(&cb.top);
  params->get_Right(&cb.right);
  params->get_Bottom(&cb.bottom);
  bool ownBaseline = false;
  baseline = CharBaseline(cb, baseline, frame.baseline, at.initial, &ownBaseline);
  LONG languageId = 0;
  params->get_LanguageId(&languageId);
  UpdateLanguage(params, languageId);
  at.code = ReplaceChar(at.code, languageId);
  OpenLine(cb, baseline, frame, block, parent);
  const int breakValue = SelectFont(params, languageId, at.initial);
  OpenWord(block, at, breakValue, languageId);
  AppendChar(MakeChar(params, at, cb, baseline, ownBaseline), block);
  // Tab stops, placeholders, vertical characters and initials are words of one character.
  if (at.kind != kOrdinaryWord || vertical_ || at.initial) CloseWord();
}

}  // namespace

// Running out of memory becomes an HRESULT here instead of an exception for the caller. Records
// appended up to then are not taken back.
HRESULT RecognizeImage_Result::Build(const ResultBuildParams& params) {
  try {
    LayoutBuilder builder(*this, params);
    return builder.Build();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace ocr
