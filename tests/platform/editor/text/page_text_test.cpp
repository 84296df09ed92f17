// Page text, page matrices, fonts and the geometry service of the stand-in editor.
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"

#include "support/hr_matchers.h"
#include "support/pdf_objects.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>
#include <string>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

// A failed open is recorded with EXPECT because gtest's ASSERT macros can only return from void
// functions. The test then carries on with the pointer as the call left it, so callers check the
// page they get before they use it.
ComPtr<IPdfDocument> Open(const std::filesystem::path& file) {
  ComPtr<IPdfDocument> doc;
  EXPECT_THAT(vl::editor::OpenPdfDocument(file, doc.put()), HrIs(S_OK));
  return doc;
}

// A null document or a failed GetPages gives an empty pointer instead of a crash. The result of
// GetPage is not reported either, so a bad index shows up only as what the caller finds in the
// returned pointer.
ComPtr<IPdfPage> PageOf(IPdfDocument* doc, LONG index) {
  ComPtr<IPageList> pages;
  ComPtr<IPdfPage> page;
  if (doc && SUCCEEDED(doc->GetPages(pages.put()))) pages->GetPage(index, page.put());
  return page;
}

// The length comes from SysStringLen and not from a search for the terminator, so an embedded null
// would be kept and size() counts UTF-16 units, the same unit as count. A null BSTR reads as an
// empty string, and SysFreeString accepts null, so both cases share one exit.
std::u16string StringOf(IPageText* text, LONG first, LONG count) {
  BSTR s = nullptr;
  EXPECT_THAT(text->GetString(first, count, &s), HrIs(S_OK));
  std::u16string r = s ? std::u16string(s, SysStringLen(s)) : std::u16string();
  SysFreeString(s);
  return r;
}

std::string Narrow(const std::u16string& s) { return vl::editor::ToUtf8(s); }

TEST(PageText, LinesCharactersAndFontsOfATypesetPage) {
  ComPtr<IPdfDocument> doc = Open(std::filesystem::path(vl::test::SamplesDir()) / "pdf/pdflatex-4-pages.pdf");
  ComPtr<IPdfPage> page = PageOf(doc.get(), 0);
  ASSERT_TRUE(page);
  ComPtr<IPageText> text;
  ASSERT_THAT(page->GetText(nullptr, 0, text.put()), HrIs(S_OK));
  LONG lines = 0, chars = 0;
  ASSERT_THAT(text->GetLineCount(&lines), HrIs(S_OK));
  ASSERT_THAT(text->GetCharCount(&chars), HrIs(S_OK));
  ASSERT_GT(lines, 5);

  // The first line reads "Hello, ..." with its baseline 95.148 below the top of an 841.89 page.
  PageTextLine line{};
  ASSERT_THAT(text->GetLine(0, &line), HrIs(S_OK));
  EXPECT_EQ(line.first, 0);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // does not scan the rest of the line.
  EXPECT_EQ(Narrow(StringOf(text.get(), line.first, line.count)).rfind("Hello,", 0), 0u);
  // The expected distances were measured down from the top of the page, while page coordinates
  // grow upwards, hence the subtraction: 841.89 - 95.148 puts the baseline at y = 746.742.
  EXPECT_NEAR(line.placement[5], 841.89 - 95.148, 0.05);
  EXPECT_NEAR(line.placement[0], 1.0, 1e-6);
  // The line box runs from 744.015 to 754.924. Its height, 97.875 - 86.966 = 10.909, is also the
  // font size expected of the first character below.
  EXPECT_NEAR(line.y0, 841.89 - 97.875, 0.05);
  EXPECT_NEAR(line.y1, 841.89 - 86.966, 0.05);
  EXPECT_LE(line.placement[5], line.y1);
  EXPECT_GE(line.placement[5], line.y0);

  // 'H': its box, its quad (lower-left first) and its font.
  double box[4];
  ASSERT_THAT(text->GetCharBox(0, box), HrIs(S_OK));
  EXPECT_NEAR(box[0], 100.2, 0.01);
  EXPECT_NEAR(box[2], 108.382, 0.01);
  EXPECT_NEAR(box[1], 841.89 - 97.875, 0.05);
  PageTextQuad quad{};
  ASSERT_THAT(text->GetCharQuad(0, &quad), HrIs(S_OK));
  // Corner 0 has to match the lower-left of the box and corner 2 the upper-right, which fixes the
  // corners as running round the quad and not row by row.
  EXPECT_NEAR(quad.x[0], box[0], 1e-3);
  EXPECT_NEAR(quad.y[0], box[1], 1e-3);
  EXPECT_NEAR(quad.x[2], box[2], 1e-3);
  EXPECT_NEAR(quad.y[2], box[3], 1e-3);
  PageTextCharInfo info{};
  ASSERT_THAT(text->GetCharInfo(0, &info), HrIs(S_OK));
  EXPECT_NEAR(info.size, 10.909, 0.01);
  // The id is the link from a character to its font: the document turns it back into a font
  // object, so zero or less would leave nothing to look up.
  ASSERT_GT(info.fontId, 0);
  ComPtr<IFontObject> font;
  ASSERT_THAT(doc->GetFontById(info.fontId, font.put()), HrIs(S_OK));
  BSTR base = nullptr;
  ASSERT_THAT(font->GetFontName(&base), HrIs(S_OK));
  // The name is searched and not compared whole, because an embedded subset font carries a tag of
  // six letters and a plus sign in front of its name.
  EXPECT_NE(std::u16string(base).find(u"CMR10"), std::u16string::npos);
  SysFreeString(base);
  ComPtr<ICoreObject> dict, descriptor, flags;
  ASSERT_THAT(font->GetDictionary(dict.put()), HrIs(S_OK));
  LONG type = -1;
  dict->GetType(&type);
  EXPECT_EQ(type, kCoreDictionary);
  ASSERT_THAT(dict->GetValue(u"FontDescriptor", descriptor.put()), HrIs(S_OK));
  ASSERT_THAT(descriptor->GetValue(u"Flags", flags.put()), HrIs(S_OK));
  LONGLONG value = 0;
  flags->GetInt(&value);
  EXPECT_NE(value, 0);
  // A key that is absent answers S_FALSE, which SUCCEEDED also accepts. Code that needs the value
  // has to compare with S_OK or test the returned pointer.
  EXPECT_THAT(dict->GetValue(u"NoSuchKey", descriptor.put()), HrIs(S_FALSE));

  // Every line's characters follow one another, and each character's box lies in its line's box.
  LONG next = 0;
  for (LONG i = 0; i < lines; ++i) {
    SCOPED_TRACE(i);
    ASSERT_THAT(text->GetLine(i, &line), HrIs(S_OK));
    EXPECT_EQ(line.first, next);
    EXPECT_EQ(static_cast<LONG>(StringOf(text.get(), line.first, line.count).size()), line.count);
    next = line.first + line.count;
    // The last character stands for the line: its left edge and its top are compared with the line
    // box, with 0.01 of slack for rounding. The index assumes that the line holds at least one
    // character.
    ASSERT_THAT(text->GetCharBox(line.first + line.count - 1, box), HrIs(S_OK));
    EXPECT_GE(box[0], line.x0 - 0.01);
    EXPECT_LE(box[3], line.y1 + 0.01);
  }
  // With the lines joined end to end, this rules out characters after the last line that belong to
  // no line.
  EXPECT_EQ(next, chars);
}

TEST(PageText, RangesOutsideTheTextAreRefused) {
  ComPtr<IPdfDocument> doc = Open(std::filesystem::path(vl::test::SamplesDir()) / "pdf/pdflatex-4-pages.pdf");
  ComPtr<IPageText> text;
  // The page is a temporary that is released at the end of this statement, so the text object is
  // used from here on without the test holding its page.
  ASSERT_THAT(PageOf(doc.get(), 0)->GetText(nullptr, 0, text.put()), HrIs(S_OK));
  LONG chars = 0, lines = 0;
  text->GetCharCount(&chars);
  text->GetLineCount(&lines);
  // A recognisable non-null value shows that a refused call still clears its out parameter; with a
  // null start the check below would prove nothing.
  BSTR s = reinterpret_cast<BSTR>(0xdeadbeef);
  // The range starts on the last character and ends one past it. It is refused as a whole, not
  // shortened to the part that exists.
  EXPECT_THAT(text->GetString(chars - 1, 2, &s), HrIs(E_INVALIDARG));
  EXPECT_EQ(s, nullptr);
  EXPECT_THAT(text->GetString(-1, 1, &s), HrIs(E_INVALIDARG));
  double box[4];
  // Valid indices end at chars - 1, so the count itself is the first one out of range. The same
  // holds for lines below.
  EXPECT_THAT(text->GetCharBox(chars, box), HrIs(E_INVALIDARG));
  PageTextLine line;
  EXPECT_THAT(text->GetLine(lines, &line), HrIs(E_INVALIDARG));
  EXPECT_THAT(text->GetLine(0, nullptr), HrIs(E_POINTER));
  ComPtr<IFontObject> font;
  // An id that leads to no font is an answer, not an error: S_FALSE comes back and the pointer
  // stays empty.
  EXPECT_THAT(doc->GetFontById(1, font.put()), HrIs(S_FALSE));  // object 1 is no font here
  EXPECT_THAT(doc->GetFontById(0, font.put()), HrIs(S_FALSE));
  EXPECT_FALSE(font);
}

// A one-page PDF whose Helvetica codes A, B and C read, through the font's ToUnicode map, as
// U+1D400 (beyond the Basic Multilingual Plane), U+00E9 and U+1F600.
std::filesystem::path WriteAstralTextPdf() {
  // The targets of a bfchar map are UTF-16BE in hex, so a character beyond the basic plane is
  // written as a pair. For U+1D400, subtracting 0x10000 leaves 0xD400; its upper ten bits, 0x35,
  // give D835 and its lower ten, 0, give DC00.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Astral def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "3 beginbfchar <41> <D835DC00> <42> <00E9> <43> <D83DDE00> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  const std::string content = "BT /F1 24 Tf 72 700 Td (ABC) Tj ET\n";
  // The references count positions in this list from 1: the catalog is object 1, the font object 4
  // and its map object 6. Inserting or moving an entry means renumbering the references. The
  // stream lengths are computed, so the texts above can change freely.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "endstream",
  };
  const std::filesystem::path file = vl::test::ScratchPath("page-text-astral.pdf");
  // The stream is a temporary, so the file is flushed and closed before the path is returned.
  // Binary mode keeps the newlines as single bytes, which the computed stream lengths count on.
  std::ofstream(file, std::ios::binary) << vl::test::PdfFromObjects(objects);
  return file;
}

TEST(PageText, CharactersBeyondTheBasicPlaneReadAsSurrogatePairs) {
  ComPtr<IPdfDocument> doc = Open(WriteAstralTextPdf());
  ComPtr<IPdfPage> page = PageOf(doc.get(), 0);
  ASSERT_TRUE(page);
  ComPtr<IPageText> text;
  ASSERT_THAT(page->GetText(nullptr, 0, text.put()), HrIs(S_OK));
  PageTextLine line{};
  ASSERT_THAT(text->GetLine(0, &line), HrIs(S_OK));
  // One character index per UTF-16 unit: the pair's halves share their glyph's box and font.
  EXPECT_EQ(StringOf(text.get(), line.first, line.count), u"\U0001D400\u00E9\U0001F600");
  // Three glyphs give 2 + 1 + 2 units. The test stops here on another count, because the box and
  // font checks below take the first two indices for the halves of one pair.
  ASSERT_EQ(line.count, 5);
  double high[4], low[4];
  ASSERT_THAT(text->GetCharBox(line.first, high), HrIs(S_OK));
  ASSERT_THAT(text->GetCharBox(line.first + 1, low), HrIs(S_OK));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(high[i], low[i]) << i;
  PageTextCharInfo a{}, b{};
  ASSERT_THAT(text->GetCharInfo(line.first, &a), HrIs(S_OK));
  ASSERT_THAT(text->GetCharInfo(line.first + 1, &b), HrIs(S_OK));
  EXPECT_EQ(a.fontId, b.fontId);
}

TEST(PageText, MatrixTurnsThePageAsItIsShown) {
  // The six numbers are in PDF order: x' = m0*x + m2*y + m4 and y' = m1*x + m3*y + m5. The last
  // two are zero in each row, so the matrix turns the page about the origin without moving it back
  // into the positive quadrant.
  struct Row {
    LONG rotation;
    double m[6];
  } rows[] = {
      {0, {1, 0, 0, 1, 0, 0}},
      {90, {0, -1, 1, 0, 0, 0}},
      {180, {-1, 0, 0, -1, 0, 0}},
      {270, {0, 1, -1, 0, 0, 0}},
  };
  ComPtr<IPdfDocument> doc;
  ASSERT_THAT(vl::editor::NewPdfDocument(doc.put()), HrIs(S_OK));
  ComPtr<IPageList> pages;
  doc->GetPages(pages.put());
  const double box[4] = {0, 0, 612, 792};
  ComPtr<IPdfPage> page;
  ASSERT_THAT(pages->InsertPage(-1, box, page.put()), HrIs(S_OK));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rotation);
    // SetRotation replaces the angle and does not add to it: the same page goes through the rows,
    // and adding would reach 270 at the third one.
    ASSERT_THAT(page->SetRotation(row.rotation), HrIs(S_OK));
    double m[6];
    ASSERT_THAT(page->GetMatrix(m), HrIs(S_OK));
    // Adding 0.0 turns a negative zero, which a rotation can produce, into plain zero.
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(m[i] + 0.0, row.m[i]);
    // The page's top-left corner as drawn goes to the top-left of the page as shown: with 90
    // degrees clockwise, the page's lower-left corner is shown at the top left.
    if (row.rotation == 90) {
      // At 90 degrees a point (x, y) goes to (y, -x). The origin stays where it is, and x = 612 on
      // the bottom edge lands at -612.
      EXPECT_DOUBLE_EQ(m[0] * 0 + m[2] * 0 + m[4], 0);
      EXPECT_DOUBLE_EQ(m[1] * 612 + m[3] * 0 + m[5], -612);
    }
  }
  LONG index = -1;
  EXPECT_THAT(page->GetIndex(&index), HrIs(S_OK));
  EXPECT_EQ(index, 0);
}

TEST(GeometryService, RectanglesAsTheFieldFinderMeasuresThem) {
  vl::editor::Host host;
  ComPtr<IUnknown> object;
  ASSERT_THAT(host.application()->GetExtension(vl::Bstr(u"TEV").get(), object.put()), HrIs(S_OK));
  ComPtr<IUtilityServices> utilities = object.query<IUtilityServices>();
  ComPtr<IGeometryService> geometry;
  ASSERT_THAT(utilities->NewGeometryService(geometry.put()), HrIs(S_OK));
  // Intersects and Intersect must give the same code for a row. Touching edges share a strip of
  // width 10 - 10 = 0, which does not count as an intersection, and corners given in reverse are
  // put in order first.
  struct Row {
    const char* name;
    double a[4], b[4];
    HRESULT intersects;
    double intersection[4];
  } rows[] = {
      {"overlap", {0, 0, 10, 10}, {5, 5, 20, 20}, S_OK, {5, 5, 10, 10}},
      {"touching edges", {0, 0, 10, 10}, {10, 0, 20, 10}, S_FALSE, {0, 0, 0, 0}},
      {"apart", {0, 0, 10, 10}, {30, 30, 40, 40}, S_FALSE, {0, 0, 0, 0}},
      {"reversed corners", {10, 10, 0, 0}, {2, 2, 4, 4}, S_OK, {2, 2, 4, 4}},
      {"inside", {0, 0, 100, 100}, {20, 30, 40, 50}, S_OK, {20, 30, 40, 50}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THAT(geometry->Intersects(row.a, row.b), HrIs(row.intersects));
    // The array is left uninitialised on purpose of the check: the zeros expected in the S_FALSE
    // rows have to be written by Intersect itself.
    double out[4];
    EXPECT_THAT(geometry->Intersect(out, row.a, row.b), HrIs(row.intersects));
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(out[i], row.intersection[i]);
  }
  // The corners of a are reversed, so Union has to order them first: {1, 2, 5, 8} joined with {0,
  // 3, 4, 9} takes the smaller lows 0 and 2 and the larger highs 5 and 9. Normalize then does the
  // same ordering in place.
  double a[4] = {5, 8, 1, 2}, b[4] = {0, 3, 4, 9}, out[4];
  EXPECT_THAT(geometry->Union(out, a, b), HrIs(S_OK));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[2], 5);
  EXPECT_EQ(out[3], 9);
  EXPECT_THAT(geometry->Normalize(a), HrIs(S_OK));
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[3], 8);
  // The quad lists its x values and then its y values. The rectangle is their spread: x from 2 to
  // 9 and y from 1 to 7, whichever corner they come from.
  PageTextQuad quad{{3, 9, 8, 2}, {1, 2, 7, 6}};
  EXPECT_THAT(geometry->QuadToRect(&quad, out), HrIs(S_OK));
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(out[2], 9);
  EXPECT_EQ(out[3], 7);
  // The placement starts at x = 48 while the box starts at x = 50, which tells the two calls
  // apart: LineRect reaches back to the placement's origin, and LineBounds keeps to the box.
  PageTextLine line{{1, 0, 0, 1, 48, 100}, 50, 98, 90, 110, 0, 4, {}};
  EXPECT_THAT(geometry->LineRect(&line, out), HrIs(S_OK));
  EXPECT_EQ(out[0], 48);
  EXPECT_EQ(out[2], 90);
  EXPECT_THAT(geometry->LineBounds(&line, out), HrIs(S_OK));
  EXPECT_EQ(out[0], 50);
}

}  // namespace
