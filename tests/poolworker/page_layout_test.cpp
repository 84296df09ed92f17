// Page layout conversion against scripted engine pages.
#include "RecognitionResult.h"
#include "support/hr_matchers.h"

#include "scripted_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace layouttest;
using ocr::RecognizeImage_Result;
using vl::test::HrIs;

// A one-line paragraph: character k at x 10k..10k+8, y 0..20, on the line's baseline 16.
ParagraphSpec Paragraph(std::u16string text, std::vector<LONG> wordStarts = {0}, std::vector<LONG> tabs = {}) {
  ParagraphSpec p;
  p.text = std::move(text);
  p.wordStarts = std::move(wordStarts);
  p.tabs = std::move(tabs);
  const LONG n = LONG(p.text.size());
  // The line box spans the full text, 10 units per character. Three characters give 0,0 .. 30,20
  // with the baseline at 16, which is the box that the line frame test works out its matrices
  // from.
  p.lines = {{0, 0, 10 * n, 20, 16, 0, n}};
  for (LONG k = 0; k < n; ++k) {
    CharSpec c;
    c.left = 10 * k, c.right = 10 * k + 8, c.top = 0, c.bottom = 20;
    p.chars.push_back(c);
  }
  return p;
}

// The block has one rectangle, so it yields one block record. Its size is fixed at 100 x 20 and
// doesn't follow the text, so tests that check line or character boxes must take their numbers
// from the paragraph.
vl::ComPtr<FakeTextBlock> TextBlock(std::vector<ParagraphSpec> paragraphs) {
  auto b = vl::MakeCom<FakeTextBlock>();
  b->text->paragraphs = std::move(paragraphs);
  b->rects = {{0, 0, 100, 20}};
  return b;
}

// Holds an engine page and the result it is converted into. The params keep a plain pointer to the
// page member, so the pair has to stay alive, and in place, for as long as Build is used. Input
// and processed resolution are equal, so no expected coordinate in these tests has to allow for
// scaling.
struct Page {
  vl::ComPtr<FakePage> page = vl::MakeCom<FakePage>();
  vl::ComPtr<RecognizeImage_Result> result = vl::MakeCom<RecognizeImage_Result>();
  ocr::ResultBuildParams params;
  Page() {
    params.page = page.get();
    params.processedWidth = 1000;
    params.processedHeight = 2000;
    params.inputResolution = 300;
    params.processedResolution = 300;
  }
  void Add(IKRBlock* block) { page->layout->blocks.push_back(vl::ComPtr<IKRBlock>(block)); }
  HRESULT Build() { return result->Build(params); }
};

// The stored text, words separated by "|".
std::u16string Words(const RecognizeImage_Result& r) {
  // Walks the word records rather than the character array, so a wrong firstChar or charCount
  // shows up as wrong text. The narrowing to char16_t suits only codes below 0x10000, which is
  // what the tests use.
  std::u16string out;
  for (int w = 0; w < r.words.count(); ++w) {
    if (w) out += u'|';
    for (int i = 0; i < r.words[w].charCount; ++i) out += char16_t(r.characters[r.words[w].firstChar + i].code);
  }
  return out;
}

TEST(PageLayoutTest, PageWithoutBlocksIsSFalseAndSerialisesEmpty) {
  Page page;
  EXPECT_THAT(page.Build(), HrIs(S_FALSE));
  // A missing layout must end the same way as an empty one. The same result object is built a
  // second time here, and its 104 bytes are the 8-byte header, ten empty arrays of 8 and two empty
  // string tables of 8.
  page.page->layout = nullptr;
  EXPECT_THAT(page.Build(), HrIs(S_FALSE));
  EXPECT_EQ(page.result->SerializedSize(), 104u);
}

TEST(PageLayoutTest, CharacterStepKeepsDropsAndReplaces) {
  struct Case {
    const char* name;
    ParagraphSpec paragraph;
    std::u16string words;
    std::vector<int> kinds;
  };
  // A tab of type 1 becomes a one-space word of kind 2, and type 4 gives kind 5. A tab with type
  // 7, or with no entry in the list, stores nothing but still ends the word. The caret, the line
  // separator and the carriage return do the same, while U+00AC turns into a hyphen inside its
  // word and breaks nothing.
  const Case cases[] = {
      {"word starts", Paragraph(u"ab cd", {0, 3}), u"ab|cd", {0, 0}},
      {"tab of type 1", Paragraph(u"a\tb", {0}, {1}), u"a| |b", {0, 2, 0}},
      {"tab of type 4", Paragraph(u"a\tb", {0}, {4}), u"a| |b", {0, 5, 0}},
      {"tab without a known type", Paragraph(u"a\tb", {0}, {7}), u"a|b", {0, 0}},
      {"tab beyond the tab list", Paragraph(u"a\tb", {0}, {}), u"a|b", {0, 0}},
      {"object placeholder", Paragraph(u"a\uFFFCb"), u"a| |b", {0, 1, 0}},
      {"soft hyphen sign", Paragraph(u"x\u00ACy"), u"x-y", {0}},
      {"caret and line separator", Paragraph(u"a^b\u2028c"), u"a|b|c", {0, 0, 0}},
      {"control characters", Paragraph(u"a\rb"), u"a|b", {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    auto block = TextBlock({c.paragraph});
    page.Add(block.get());
    ASSERT_THAT(page.Build(), HrIs(S_OK));
    EXPECT_EQ(Words(*page.result), c.words);
    std::vector<int> kinds;
    for (int w = 0; w < page.result->words.count(); ++w) kinds.push_back(page.result->words[w].kind);
    EXPECT_EQ(kinds, c.kinds);
    ASSERT_EQ(page.result->lines.count(), 1);
    // Words made from tabs and placeholders count towards the line as ordinary ones do, so "a| |b"
    // makes three.
    EXPECT_EQ(page.result->lines[0].wordCount, int(c.kinds.size()));
  }
}

TEST(PageLayoutTest, SuperscriptStartsAWordAndHebrewBoxBecomesFinalMem) {
  // The only word start given is at 0, so both breaks in the expected text come from the
  // characters' own attributes and not from the engine's word list.
  ParagraphSpec p = Paragraph(u"a2\u25A1");
  p.chars[1].superscript = true;
  p.chars[2].languageId = 1037;
  p.chars[2].language = u"Hebrew";
  Page page;
  auto block = TextBlock({p});
  page.Add(block.get());
  ASSERT_THAT(page.Build(), HrIs(S_OK));
  EXPECT_EQ(Words(*page.result), u"a|2|\u05DD");
}

TEST(PageLayoutTest, FontsAndNamesAreShared) {
  // The second word starts where bold changes, at character 2. The flag changes at the same place,
  // so characters 0 and 1 share font 0 and characters 2 and 3 share font 1.
  ParagraphSpec p = Paragraph(u"abcd", {0, 2});
  p.chars[1].bold = false;
  p.chars[2].bold = true;  // same name, other flags: a second font, the same name entry
  p.chars[3].bold = true;
  Page page;
  auto block = TextBlock({p});
  page.Add(block.get());
  ASSERT_THAT(page.Build(), HrIs(S_OK));
  const auto& r = *page.result;
  ASSERT_EQ(r.fonts.count(), 2);
  EXPECT_EQ(r.fontNames, std::vector<std::u16string>{u"Arial"});
  EXPECT_EQ(r.fonts[0].name, 0);
  EXPECT_EQ(r.fonts[1].name, 0);
  // The two styles, 0x8 and 0x9, differ only in bit 0, which is the bold flag. Any difference in
  // style needs a font record of its own, while both records point at name entry 0.
  EXPECT_EQ(r.fonts[0].style, 0x8u);
  EXPECT_EQ(r.fonts[1].style, 0x9u);
  EXPECT_FLOAT_EQ(r.fonts[0].size, 12.0f);  // 240 twentieths of a point
  std::vector<int> fonts;
  for (int i = 0; i < r.characters.count(); ++i) fonts.push_back(r.characters[i].font);
  EXPECT_EQ(fonts, (std::vector<int>{0, 0, 1, 1}));
  // The order array lists the fonts by (flags, colour, name, size).
  EXPECT_EQ(r.fontOrder[0], 0u);
  // The entries are indexes into the font array. Flags are compared first and 0x8 is below 0x9, so
  // the sorted order happens to equal the order in which the fonts were added.
  EXPECT_EQ(r.fontOrder[1], 1u);
}

TEST(PageLayoutTest, ThaiCourierNewIsStoredAsTimesNewRoman) {
  ParagraphSpec p = Paragraph(u"ab");
  // All three settings matter to the case: the name, the fixed family and the Thai language id.
  // The stored font must be the replacement throughout, so bit 0x10 of the style has to be clear
  // although the engine reported a fixed family.
  for (auto& c : p.chars) c.font = u"Courier New", c.family = KR_FONT_FIXED, c.languageId = 1054;
  Page page;
  auto block = TextBlock({p});
  page.Add(block.get());
  ASSERT_THAT(page.Build(), HrIs(S_OK));
  ASSERT_EQ(page.result->fonts.count(), 1);
  EXPECT_EQ(page.result->fontNames, std::vector<std::u16string>{u"Times New Roman"});
  EXPECT_EQ(page.result->fonts[0].style & 0x10u, 0u);
}

TEST(PageLayoutTest, WordRunningRightToLeftGetsDirectionTwo) {
  ParagraphSpec p = Paragraph(u"abc");
  // The left edges run 100, 80, 60, so each character lies to the left of the one before it. The
  // second paragraph keeps the usual rising positions and shows that the direction is decided per
  // word.
  for (LONG k = 0; k < 3; ++k) p.chars[size_t(k)].left = 100 - 20 * k, p.chars[size_t(k)].right = 108 - 20 * k;
  Page page;
  auto block = TextBlock({p, Paragraph(u"de")});
  page.Add(block.get());
  ASSERT_THAT(page.Build(), HrIs(S_OK));
  ASSERT_EQ(page.result->words.count(), 2);
  EXPECT_EQ(page.result->words[0].direction, 2);
  EXPECT_EQ(page.result->words[1].direction, 0);
}

TEST(PageLayoutTest, LineFrameFollowsTheOrientation) {
  // A matrix takes text space (s, t) to the page as x = a*s + c*t + e and y = b*s + d*t + f. For
  // rotation 0 that is x = s and y = 16 - t, so t grows upwards from the baseline. Rotations 1 and
  // 3 take the baseline from the far side of the processed page: 1000 - 16 = 984 and 2000 - 16 =
  // 1984.
  struct Case {
    LONG rotation;
    ocr::OcrMatrix matrix;
  };
  // Line box 0,0 .. 30,20 with baseline 16 on a 1000 x 2000 processed page.
  const Case cases[] = {
      {0, {1, 0, 0, -1, 0, 16}},
      {1, {0, 1, 1, 0, 1000 - 16, 0}},
      {2, {0, -1, -1, 0, 16, 20}},
      {3, {-1, 0, 0, 1, 30, 2000 - 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    Page page;
    auto block = TextBlock({Paragraph(u"abc")});
    block->text->rotation = c.rotation;
    page.Add(block.get());
    ASSERT_THAT(page.Build(), HrIs(S_OK));
    ASSERT_EQ(page.result->lines.count(), 1);
    const ocr::OcrMatrix& m = page.result->lines[0].matrix;
    EXPECT_EQ(std::vector<double>({m.a, m.b, m.c, m.d, m.e, m.f}),
              std::vector<double>({c.matrix.a, c.matrix.b, c.matrix.c, c.matrix.d, c.matrix.e, c.matrix.f}));
  }
  // Upright text: the first character's box in text space sits on the baseline.
  Page page;
  auto block = TextBlock({Paragraph(u"abc")});
  page.Add(block.get());
  ASSERT_THAT(page.Build(), HrIs(S_OK));
  const ocr::OcrCharRecord& ch = page.result->characters[0];
  // The character's page box is 0,0 .. 8,20. With t = 16 - y its top edge becomes 16 and its
  // bottom edge -4, so the part below the baseline is negative.
  EXPECT_EQ(std::vector<float>({ch.box.minS, ch.box.minT, ch.box.maxS, ch.box.maxT}),
            std::vector<float>({0, -4, 8, 16}));
  EXPECT_EQ(ch.baselineEndS, 8.0f);
  EXPECT_EQ(ch.flags, ocr::kCharAlways | ocr::kCharHorizontal);
}

TEST(PageLayoutTest, RegionWithTwoRectanglesGivesTwoRecords) {
  auto region = vl::MakeCom<FakeRegionBlock>();
  region->type = KR_BLOCK_REGION;
  // The middle rectangle has equal left and right edges, so it gets no record. The third one
  // therefore lands at index 1. Its stored bottom, 50, is larger than its top, 30, because y runs
  // downwards on the page.
  region->rects = {{0, 0, 10, 10}, {5, 5, 5, 20}, {20, 30, 40, 50}};  // the middle one is empty
  Page page;
  page.Add(region.get());
  ASSERT_THAT(page.Build(), HrIs(S_OK));
  ASSERT_EQ(page.result->blocks.count(), 2);
  const ocr::OcrRect& r = page.result->blocks[1].rect;
  EXPECT_EQ(page.result->blocks[1].kind, uint32_t(ocr::kRegionBlock));
  EXPECT_EQ(std::vector<float>({r.left, r.bottom, r.right, r.top}), std::vector<float>({20, 50, 40, 30}));
  EXPECT_EQ(page.result->blocks[1].parentCell, -1);
}

TEST(PageLayoutTest, BarcodeKeepsItsNonEmptyTexts) {
  auto barcode = vl::MakeCom<FakeBarcodeBlock>();
  barcode->type = KR_BLOCK_BARCODE;
  barcode->rects = {{10, 20, 110, 60}};
  barcode->text = u"X1";
  Page page;
  page.Add(barcode.get());
  ASSERT_THAT(page.Build(), HrIs(S_OK));
  ASSERT_EQ(page.result->barcodes.count(), 1);
  // Texts live in a table of their own and the record holds indexes into it, with -1 for a text
  // that is empty. The block record in turn points at the barcode record by index.
  EXPECT_EQ(page.result->barcodes[0].text, 0);
  EXPECT_EQ(page.result->barcodes[0].secondText, -1);
  EXPECT_EQ(page.result->barcodeTexts, std::vector<std::u16string>{u"X1"});
  EXPECT_EQ(page.result->blocks[0].barcode, 0);
  EXPECT_EQ(page.result->blocks[0].rect.bottom, 60.0f);
}

TEST(PageLayoutTest, TableGivesCellsGridAndItsCellsText) {
  auto table = vl::MakeCom<FakeTableBlock>();
  for (int i = 0; i < 2; ++i) {
    auto cell = vl::MakeCom<FakeCell>();
    // Each value is distinct between its fields, so a swap between them in the cell record would
    // show. Cell 1 carries 1, 7, 11 and 21.
    cell->v8 = i, cell->v9 = 7, cell->v10 = 10 + i, cell->v11 = 20 + i;
    auto content = TextBlock({Paragraph(i == 0 ? u"ab" : u"c")});
    cell->content = vl::ComPtr<IKRBlock>(content.get());
    table->cells.push_back(cell);
  }
  // Three horizontal and three vertical separators; "3" marks a drawn edge.
  table->horizontal->items = {vl::MakeCom<FakeSeparator>(0, std::vector<LONG>{3, 3, 3}),
                              vl::MakeCom<FakeSeparator>(50, std::vector<LONG>{3, 0, 0}),
                              vl::MakeCom<FakeSeparator>(100, std::vector<LONG>{0, 0, 0})};
  // Entry k of a separator stands for the stretch between crossing separators k and k + 1, so with
  // three crossings the third entry covers nothing, even when it is 3. Neighbouring drawn
  // stretches join: the top line's 0..60 and 60..120 become one segment from 0 to 120.
  table->vertical->items = {vl::MakeCom<FakeSeparator>(0, std::vector<LONG>{3, 3, 0}),
                            vl::MakeCom<FakeSeparator>(60, std::vector<LONG>{0, 0, 0}),
                            vl::MakeCom<FakeSeparator>(120, std::vector<LONG>{0, 0, 0})};
  Page page;
  page.Add(table.get());
  ASSERT_THAT(page.Build(), HrIs(S_OK));
  const auto& r = *page.result;
  ASSERT_EQ(r.blocks.count(), 3);  // the table, then its cells' text blocks
  EXPECT_EQ(r.blocks[0].kind, uint32_t(ocr::kTableBlock));
  EXPECT_EQ(r.blocks[0].cellCount, 2);
  // The table's line range takes in the lines of its cells: one from each cell's paragraph, two in
  // all.
  EXPECT_EQ(r.blocks[0].lineCount, 2);
  EXPECT_EQ(r.blocks[1].parentCell, 0);
  EXPECT_EQ(r.blocks[2].parentCell, 1);
  ASSERT_EQ(r.cells.count(), 2);
  EXPECT_EQ(std::vector<int>({r.cells[1].table, r.cells[1].firstLine, r.cells[1].lineCount, r.cells[1].value8,
                              r.cells[1].value11, r.cells[1].value10}),
            std::vector<int>({0, 1, 1, 1, 21, 11}));
  EXPECT_EQ(r.cells[1].value9, 7.0f);
  EXPECT_EQ(r.lines[1].parentCell, 1);
  // Segments: y=0 from x 0 to 120, y=50 from 0 to 60, x=0 from y 0 to 100.
  ASSERT_EQ(r.grid.count(), 3);
  EXPECT_EQ(r.blocks[0].gridCount, 3);
  std::vector<std::vector<float>> segments;
  for (int i = 0; i < r.grid.count(); ++i)
    segments.push_back({r.grid[i].startX, r.grid[i].startY, r.grid[i].endX, r.grid[i].endY, r.grid[i].thickness});
  // The order is part of the expectation: segments from the horizontal separators come first, then
  // those from the vertical ones.
  EXPECT_EQ(segments, (std::vector<std::vector<float>>{{0, 0, 120, 0, 3}, {0, 50, 60, 50, 3}, {0, 0, 0, 100, 3}}));
}

// Counts the polls over the whole build and answers cancel from the second one on, using -1 as the
// true value of a VARIANT_BOOL. The tally is never reset, so each build that is to be cancelled at
// the same place needs a new object.
class CancellingProgress : public vl::ComObject<IWorkProgress> {
 public:
  int polls = 0;
  HRESULT STDMETHODCALLTYPE Begin() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE End() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProgress(double, VARIANT_BOOL*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* cancel) override {
    *cancel = ++polls >= 2 ? -1 : 0;  // the paragraph's poll passes, the one after the block cancels
    return S_OK;
  }
};

TEST(PageLayoutTest, CancellationAfterABlockStopsBuild) {
  auto progress = vl::MakeCom<CancellingProgress>();
  Page page;
  auto first = TextBlock({Paragraph(u"ab")});
  auto second = TextBlock({Paragraph(u"cd")});
  page.Add(first.get());
  page.Add(second.get());
  page.params.progress = progress.get();
  EXPECT_THAT(page.Build(), HrIs(HRESULT_CANCELLED));
  // The record of the first block stays in the result after the cancellation, and the second block
  // is never converted. The HRESULT, not an empty result, is what tells a caller that the build is
  // incomplete.
  EXPECT_EQ(page.result->blocks.count(), 1);
}

}  // namespace
