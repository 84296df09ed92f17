// The content writer of the stand-in editor: text layout in boxes, paths, lazily written state,
// fonts found by family, and content added to pages.
#include "editor/host/content/content_writer.h"
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"

#include "support/hr_matchers.h"
#include "support/run_command.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

class ContentWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_THAT(vl::editor::NewPdfDocument(doc.put()), HrIs(S_OK));
    ASSERT_THAT(doc->CreateFont(u"DejaVu Sans", font.put()), HrIs(S_OK));
    ASSERT_THAT(doc->NewContentWriter(writer.put()), HrIs(S_OK));
    ASSERT_THAT(writer->SetFont(font.get()), HrIs(S_OK));
    ASSERT_THAT(writer->SetFontSize(10), HrIs(S_OK));
    lineHeight = Measure(u"x", 0).top - Measure(u"x", 0).bottom;
    ASSERT_GT(lineHeight, 10.0);
  }
  // Bounds of the text laid out in a box of the width at the top of a page.
  ContentBox Measure(const char16_t* text, double width) {
    const ContentBox box{50, 100, 50 + width, 700};
    ContentBox bounds{-1, -1, -1, -1};
    EXPECT_THAT(writer->ShowText(text, &box, &box, TRUE, -1, nullptr, 0, 0, &bounds), HrIs(S_OK));
    return bounds;
  }
  double Width(const char16_t* text) {
    const ContentBox b = Measure(text, 0);
    return b.right - b.left;
  }
  int Lines(const char16_t* text, double width) {
    const ContentBox b = Measure(text, width);
    return static_cast<int>((b.top - b.bottom) / lineHeight + 0.5);
  }
  std::string Finish() {
    ComPtr<IPageContent> content;
    EXPECT_THAT(writer->Finish(content.put()), HrIs(S_OK));
    return vl::editor::PageContentBytes(content.get());
  }

  ComPtr<IPdfDocument> doc;
  ComPtr<IPdfFont> font;
  ComPtr<IContentWriter> writer;
  double lineHeight = 0;
};

TEST_F(ContentWriterTest, TextIsLaidOutFromTheTopAndWrappedToTheBox) {
  const double word = Width(u"abc");
  const double two = Width(u"abc abc");
  ASSERT_GT(word, 0);
  ASSERT_GT(two, 2 * word);
  struct Row {
    const char* name;
    const char16_t* text;
    double width;  // 0: no wrapping
    int lines;
  } rows[] = {
      {"one line without a limit", u"abc abc abc", 0, 1},
      {"fits exactly", u"abc abc", two, 1},
      {"wraps at the space", u"abc abc", two - 1, 2},
      {"three words, two per line", u"abc abc abc", two + 1, 2},
      {"a long word breaks between characters", u"abcabcabc", word, 3},
      {"line feed", u"abc\nabc", 0, 2},
      {"CR LF is one break", u"abc\r\nabc", 0, 2},
      {"lone CR", u"abc\rabc", 0, 2},
      {"an empty line between", u"abc\n\nabc", 0, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Lines(row.text, row.width), row.lines);
  }
  const ContentBox b = Measure(u"abc abc", two - 1);
  EXPECT_DOUBLE_EQ(b.left, 50);
  EXPECT_DOUBLE_EQ(b.top, 700);
  EXPECT_NEAR(b.right - b.left, word, 1e-9);  // the widest laid-out line, not the box
}

TEST_F(ContentWriterTest, EmptyTextMeasuresNothingAndTextIsNotClipped) {
  const ContentBox empty = Measure(u"", 100);
  EXPECT_DOUBLE_EQ(empty.top, 700);
  EXPECT_DOUBLE_EQ(empty.bottom, 700);
  EXPECT_DOUBLE_EQ(empty.right, empty.left);
  const ContentBox box{50, 695, 50 + Width(u"abc") + 1, 700};  // one word wide, lower than a line
  ContentBox bounds{};
  ASSERT_THAT(writer->ShowText(u"abc abc abc", &box, &box, FALSE, -1, nullptr, 0, 0, &bounds), HrIs(S_OK));
  EXPECT_LT(bounds.bottom, box.bottom);
  const std::string ops = Finish();
  size_t shows = 0;
  for (size_t at = ops.find("> Tj"); at != std::string::npos; at = ops.find("> Tj", at + 1)) ++shows;
  EXPECT_EQ(shows, 3u) << ops;  // every line is drawn, also those below the box
}

TEST_F(ContentWriterTest, MeasuringDrawsNothingAndDrawingWritesGlyphs) {
  Measure(u"abc", 100);
  EXPECT_EQ(Finish(), "");
  const ContentBox box{50, 100, 300, 700};
  ASSERT_THAT(writer->ShowText(u"ab\nc", &box, &box, FALSE, -1, nullptr, 0, 0, nullptr), HrIs(S_OK));
  const std::string ops = Finish();
  EXPECT_NE(ops.find("BT\n"), std::string::npos) << ops;
  EXPECT_NE(ops.find("\n/VF"), std::string::npos) << ops;
  EXPECT_NE(ops.find(" 10 Tf\n"), std::string::npos) << ops;
  size_t shows = 0;
  for (size_t at = ops.find("> Tj"); at != std::string::npos; at = ops.find("> Tj", at + 1)) ++shows;
  EXPECT_EQ(shows, 2u);  // one per line
}

size_t Count(const std::string& ops, const std::string& what) {
  size_t n = 0;
  for (size_t at = ops.find(what); at != std::string::npos; at = ops.find(what, at + 1)) ++n;
  return n;
}

// Font, size and render mode belong to the graphics state: written when they change, again in a
// new content and after a restore that dropped them, and lines placed where they were before.
TEST_F(ContentWriterTest, TextStateIsWrittenWhenItChanges) {
  const ContentBox box{50, 100, 300, 700};
  auto show = [&](const char16_t* text) {
    EXPECT_THAT(writer->ShowText(text, &box, &box, FALSE, -1, nullptr, 0, 0, nullptr), HrIs(S_OK));
  };
  show(u"a");
  show(u"b\nc");
  std::string ops = Finish();
  EXPECT_EQ(Count(ops, " Tf\n"), 1u) << ops;
  EXPECT_EQ(Count(ops, " Tr\n"), 0u) << ops;  // filling is where every content starts
  // One text object; each line moves from the start of the line before: the first from the
  // origin to the box, the second text's first line nowhere (the same box), its second line
  // down by a line.
  EXPECT_EQ(Count(ops, "BT\n"), 1u) << ops;
  EXPECT_EQ(Count(ops, "ET\n"), 1u) << ops;
  EXPECT_EQ(Count(ops, "\n0 0 Td\n"), 1u) << ops;
  EXPECT_EQ(Count(ops, "\n0 -"), 1u) << ops;
  EXPECT_EQ(ops.rfind("ET\n"), ops.size() - 3) << ops;
  // A path and a saved state close the text object first (neither may stand inside one).
  show(u"a");
  writer->MoveTo(0, 0);
  writer->LineTo(1, 1);
  writer->Stroke();
  show(u"a");
  writer->SaveState();
  writer->RestoreState();
  ops = Finish();
  EXPECT_EQ(Count(ops, "BT\n"), 2u) << ops;
  EXPECT_LT(ops.find("ET\n"), ops.find(" m\n")) << ops;
  EXPECT_LT(ops.rfind("ET\n"), ops.find("q\n")) << ops;
  show(u"a");
  ASSERT_THAT(writer->SetFontSize(11), HrIs(S_OK));
  show(u"a");
  ASSERT_THAT(writer->SetTextRenderMode(1), HrIs(S_OK));
  show(u"a");
  show(u"a");
  ops = Finish();
  EXPECT_EQ(Count(ops, " Tf\n"), 2u) << ops;
  EXPECT_EQ(Count(ops, "1 Tr\n"), 1u) << ops;
  ASSERT_THAT(writer->SetTextRenderMode(0), HrIs(S_OK));
  ASSERT_THAT(writer->SaveState(), HrIs(S_OK));
  show(u"a");
  ASSERT_THAT(writer->RestoreState(), HrIs(S_OK));
  show(u"a");
  ops = Finish();
  EXPECT_EQ(Count(ops, " Tf\n"), 2u) << ops;
}

// The glyph codes a text is drawn with (the shown strings of Tj and TJ).
std::vector<std::string> DrawnCodes(const std::string& ops) {
  std::vector<std::string> codes;
  for (size_t at = 0, end; at < ops.size(); at = end + 1) {
    end = ops.find('\n', at);
    if (end == std::string::npos) end = ops.size();
    const std::string line = ops.substr(at, end - at);
    if (line.size() < 2 || (line.compare(line.size() - 2, 2, "Tj") != 0 && line.compare(line.size() - 2, 2, "TJ") != 0))
      continue;
    for (size_t open = line.find('<'); open != std::string::npos; open = line.find('<', open + 1)) {
      const size_t close = line.find('>', open);
      for (size_t k = open + 1; k + 4 <= close; k += 4) codes.push_back(line.substr(k, 4));
    }
  }
  return codes;
}

TEST_F(ContentWriterTest, IndicTextIsShaped) {
  const ContentBox box{50, 100, 300, 700};
  auto codesOf = [&](const char16_t* text) {
    EXPECT_THAT(writer->ShowText(text, &box, &box, FALSE, -1, nullptr, 0, 0, nullptr), HrIs(S_OK));
    return DrawnCodes(Finish());
  };
  const auto ka = codesOf(u"क");
  ASSERT_EQ(ka.size(), 1u);
  // A consonant, virama and consonant make one conjunct glyph.
  EXPECT_EQ(codesOf(u"क्ष").size(), 1u);
  // The vowel sign i is written after its consonant and drawn before it.
  const auto ki = codesOf(u"कि");
  ASSERT_EQ(ki.size(), 2u);
  EXPECT_EQ(ki[1], ka[0]);
  // The line still carries its characters in logical order for extraction.
  EXPECT_THAT(writer->ShowText(u"कि", &box, &box, FALSE, -1, nullptr, 0, 0, nullptr), HrIs(S_OK));
  EXPECT_NE(Finish().find("/ActualText <FEFF0915093F>"), std::string::npos);
}

TEST_F(ContentWriterTest, StateIsWrittenBeforePaintingAndAgainAfterFinish) {
  ASSERT_THAT(writer->SetStrokeColor(0xFFFF0000), HrIs(S_OK));
  ASSERT_THAT(writer->SetLineWidth(0), HrIs(S_OK));
  EXPECT_THAT(writer->SetLineWidth(-1), HrIs(E_INVALIDARG));
  EXPECT_THAT(writer->SetTextRenderMode(4), HrIs(E_INVALIDARG));
  auto line = [&] {
    EXPECT_THAT(writer->MoveTo(10, 20), HrIs(S_OK));
    EXPECT_THAT(writer->LineTo(30.5, 20), HrIs(S_OK));
    EXPECT_THAT(writer->FinishPath(0), HrIs(S_OK));
    EXPECT_THAT(writer->Stroke(), HrIs(S_OK));
  };
  line();
  line();
  const std::string first = Finish();
  // The thinnest line is PDF's width 0; colour and width come once, before the first path.
  EXPECT_EQ(first, "1 0 0 RG\n0 w\n10 20 m\n30.5 20 l\nS\n10 20 m\n30.5 20 l\nS\n");
  EXPECT_EQ(Finish(), "");  // the writer starts empty
  line();
  EXPECT_EQ(Finish(), first.substr(0, first.find("S\n") + 2));  // a new content states it again
}

TEST_F(ContentWriterTest, SavedStateComesBackAndFinishBalancesIt) {
  ASSERT_THAT(writer->SaveState(), HrIs(S_OK));
  ASSERT_THAT(writer->SetStrokeColor(0xFF0000FF), HrIs(S_OK));
  writer->MoveTo(0, 0);
  writer->LineTo(1, 1);
  writer->Stroke();
  ASSERT_THAT(writer->RestoreState(), HrIs(S_OK));
  EXPECT_THAT(writer->RestoreState(), HrIs(E_UNEXPECTED));
  writer->MoveTo(0, 0);
  writer->LineTo(1, 1);
  writer->Stroke();
  EXPECT_EQ(Finish(), "q\n0 0 1 RG\n0 0 m\n1 1 l\nS\nQ\n0 0 m\n1 1 l\nS\n");
  writer->SaveState();
  EXPECT_EQ(Finish(), "q\nQ\n");
}

TEST(ContentFontsTest, FamiliesResolveWithSubstitutesAndBoldWeight) {
  std::string regular, bold, missing;
  int index = 0;
  ASSERT_TRUE(vl::editor::MatchFontFile("DejaVu Sans", 400, regular, index));
  ASSERT_TRUE(vl::editor::MatchFontFile("DejaVu Sans", 700, bold, index));
  ASSERT_TRUE(vl::editor::MatchFontFile("No Such Family 4711", 400, missing, index));
  EXPECT_NE(regular, bold);
  EXPECT_NE(bold.find("Bold"), std::string::npos) << bold;
  EXPECT_FALSE(missing.empty());

  ComPtr<IPdfDocument> doc;
  ASSERT_THAT(vl::editor::NewPdfDocument(doc.put()), HrIs(S_OK));
  ComPtr<IPdfFont> font;
  EXPECT_THAT(doc->CreateFontEx(u"Verdana", 0, 700, font.put()), HrIs(S_OK));
  EXPECT_TRUE(font);
}

TEST(ContentPagesTest, ContentGoesOnTheDocumentsOwnPagesOnly) {
  ComPtr<IPdfDocument> a, b;
  ASSERT_THAT(vl::editor::NewPdfDocument(a.put()), HrIs(S_OK));
  ASSERT_THAT(vl::editor::NewPdfDocument(b.put()), HrIs(S_OK));
  ComPtr<IPdfFont> font;
  ComPtr<IContentWriter> writer;
  ASSERT_THAT(a->CreateFont(u"DejaVu Sans", font.put()), HrIs(S_OK));
  ASSERT_THAT(a->NewContentWriter(writer.put()), HrIs(S_OK));
  writer->SetFont(font.get());
  const ContentBox box{10, 10, 200, 200};
  ASSERT_THAT(writer->ShowText(u"Ёж", &box, &box, FALSE, -1, nullptr, 0, 0, nullptr), HrIs(S_OK));
  ComPtr<IPageContent> content;
  ASSERT_THAT(writer->Finish(content.put()), HrIs(S_OK));

  const double pageBox[4] = {0, 0, 300, 300};
  ComPtr<IPageList> pagesA, pagesB;
  a->GetPages(pagesA.put());
  b->GetPages(pagesB.put());
  ASSERT_THAT(pagesA->InsertPages(-1, 2, pageBox, 0, 0), HrIs(S_OK));
  LONG count = 0;
  pagesA->GetCount(&count);
  EXPECT_EQ(count, 2);
  ComPtr<IPdfPage> pageA, pageB;
  ASSERT_THAT(pagesA->GetPage(1, pageA.put()), HrIs(S_OK));
  ASSERT_THAT(pagesB->InsertPage(-1, pageBox, pageB.put()), HrIs(S_OK));
  EXPECT_THAT(pageB->AddContent(content.get(), 2), HrIs(E_INVALIDARG));  // its font is a's
  EXPECT_THAT(pageA->AddContent(content.get(), 2), HrIs(S_OK));
  EXPECT_THAT(pageA->AddContent(content.get(), 2), HrIs(S_OK));  // on top of the first

  const auto file = vl::test::ScratchPath("content-pages.pdf");
  ASSERT_THAT(a->SaveAs(vl::editor::ToUtf16(file.string()).c_str()), HrIs(S_OK));
  ComPtr<IPdfDocument> reopened;
  ASSERT_THAT(vl::editor::OpenPdfDocument(file, reopened.put()), HrIs(S_OK));
}

// Grey pixels of a page as poppler draws it at 72 dpi (one pixel a point), and what it said on stderr.
struct Drawn {
  int width = 0, height = 0;
  std::string pixels, complaints;
  // Dark pixels in a box given in page points (origin bottom left).
  int Ink(const ContentBox& box) const {
    int n = 0;
    for (int y = std::max(0, height - static_cast<int>(box.top)); y < std::min(height, height - static_cast<int>(box.bottom)); ++y)
      for (int x = std::max(0, static_cast<int>(box.left)); x < std::min(width, static_cast<int>(box.right)); ++x)
        n += static_cast<unsigned char>(pixels[static_cast<size_t>(y) * width + x]) < 128;
    return n;
  }
};
Drawn DrawPage(const std::filesystem::path& pdf, int page) {
  Drawn d;
  int code = -1;
  const auto err = vl::test::ScratchPath("content-fonts-draw.err");
  const std::string pgm = vl::test::RunCommand("pdftoppm -gray -r 72 -f " + std::to_string(page) + " -l " +
                                                   std::to_string(page) + " '" + pdf.string() + "' 2>'" +
                                                   err.string() + "'",
                                               &code);
  d.complaints = vl::test::RunCommand("cat '" + err.string() + "'", &code);
  int maxValue = 0, used = 0;
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &d.width, &d.height, &maxValue, &used) == 3 &&
      pgm.size() >= static_cast<size_t>(used + 1) + static_cast<size_t>(d.width) * d.height)
    d.pixels = pgm.substr(static_cast<size_t>(used + 1));
  else
    d.width = d.height = 0;
  return d;
}

TEST(ContentFontsTest, EmbeddedFontsHoldTheGlyphsDrawnAndNoMore) {
  ComPtr<IPdfDocument> doc;
  ASSERT_THAT(vl::editor::NewPdfDocument(doc.put()), HrIs(S_OK));
  ComPtr<IPdfFont> font;
  ComPtr<IContentWriter> writer;
  ASSERT_THAT(doc->CreateFont(u"DejaVu Sans", font.put()), HrIs(S_OK));
  ASSERT_THAT(doc->NewContentWriter(writer.put()), HrIs(S_OK));
  writer->SetFont(font.get());
  writer->SetFontSize(16);
  ComPtr<IPageList> pages;
  doc->GetPages(pages.put());
  const double pageBox[4] = {0, 0, 400, 400};
  // Latin from the chosen font; CJK (a font collection with CFF outlines), Arabic and a
  // character past U+FFFF from fallback fonts.
  auto addPage = [&](const std::vector<std::u16string>& texts) {
    for (size_t i = 0; i < texts.size(); ++i) {
      const double top = 380 - 40.0 * static_cast<double>(i);
      const ContentBox box{20, top - 30, 380, top};
      EXPECT_THAT(writer->ShowText(texts[i].c_str(), &box, &box, FALSE, -1, nullptr, 0, 0, nullptr), HrIs(S_OK));
    }
    ComPtr<IPageContent> content;
    ASSERT_THAT(writer->Finish(content.put()), HrIs(S_OK));
    ComPtr<IPdfPage> page;
    ASSERT_THAT(pages->InsertPage(-1, pageBox, page.put()), HrIs(S_OK));
    ASSERT_THAT(page->AddContent(content.get(), 2), HrIs(S_OK));
  };
  const std::vector<std::u16string> first = {u"Zürich", u"東京都", u"القاهرة", u"☺ \U0001F600"};
  const std::vector<std::u16string> second = {u"Москва", u"서울특별시", u"大阪", u"हिन्दी"};
  const auto file = vl::test::ScratchPath("content-fonts.pdf");
  const auto saveAndCheck = [&](int pageCount) {
    ASSERT_THAT(doc->SaveAs(vl::editor::ToUtf16(file.string()).c_str()), HrIs(S_OK));
    // Whole, the CJK collection alone is megabytes and DejaVu Sans 700 KB.
    EXPECT_LT(std::filesystem::file_size(file), 60u * 1024);
    int code = -1;
    const std::string check = vl::test::RunCommand("qpdf --check '" + file.string() + "' 2>&1", &code);
    EXPECT_EQ(code, 0) << check;
    // Every font embedded and cut down: "emb sub uni" are "yes yes yes" on each font's row.
    const std::string fonts = vl::test::RunCommand("pdffonts '" + file.string() + "' 2>&1 | tail -n +3", &code);
    EXPECT_FALSE(fonts.empty());
    for (size_t at = 0, end; at < fonts.size(); at = end + 1) {
      end = fonts.find('\n', at);
      if (end == std::string::npos) end = fonts.size();
      const std::string row = fonts.substr(at, end - at);
      EXPECT_NE(row.find("yes yes yes"), std::string::npos) << row;
      EXPECT_EQ(row[6], '+') << row;
    }
    for (int p = 1; p <= pageCount; ++p) {
      const auto& texts = p == 1 ? first : second;
      const std::string text = vl::test::RunCommand(
          "pdftotext -f " + std::to_string(p) + " -l " + std::to_string(p) + " '" + file.string() + "' - 2>&1", &code);
      const Drawn drawn = DrawPage(file, p);
      ASSERT_GT(drawn.width, 0);
      EXPECT_EQ(drawn.complaints, "") << "page " << p;
      for (size_t i = 0; i < texts.size(); ++i) {
        const std::u16string& t = texts[i];
        const bool arabic = t.find(u'\u0627') != std::u16string::npos;
        const bool shaped = arabic || t.find(u'\u0939') != std::u16string::npos;
        if (!arabic) {  // poppler's own bidi reorders Arabic runs
          EXPECT_NE(text.find(vl::editor::ToUtf8(t)), std::string::npos) << vl::editor::ToUtf8(t) << " in\n" << text;
        }
        // Each character's own stretch has ink: a glyph cut away would draw nothing. Arabic is
        // joined and drawn right to left, Devanagari reordered, so their runs are looked at whole.
        const double top = 380 - 40.0 * static_cast<double>(i);
        const ContentBox box{20, top - 30, 380, top};
        double left = box.left;
        for (size_t c = 0; c < t.size(); ++c) {
          const bool pair = t[c] >= 0xD800 && t[c] < 0xDC00;
          const size_t end = shaped ? t.size() : c + (pair ? 2 : 1);
          ContentBox bounds{};
          writer->ShowText(t.substr(0, end).c_str(), &box, &box, TRUE, -1, nullptr, 0, 0, &bounds);
          if (t[c] != u' ') {
            EXPECT_GT(drawn.Ink(ContentBox{left, box.bottom, bounds.right, box.top}), 3)
                << vl::editor::ToUtf8(t) << ", character " << c << ", page " << p;
          }
          left = bounds.right;
          c = end - 1;
        }
      }
    }
  };
  addPage(first);
  saveAndCheck(1);
  // Glyphs drawn after a save are in the next save's fonts.
  addPage(second);
  saveAndCheck(2);
}

TEST(ContentInfoTest, EntriesReadBackAndRangeIsChecked) {
  ComPtr<IPdfDocument> doc;
  ASSERT_THAT(vl::editor::NewPdfDocument(doc.put()), HrIs(S_OK));
  ComPtr<IDocumentInfo> info;
  ASSERT_THAT(doc->GetDocumentInfo(info.put()), HrIs(S_OK));
  vl::Bstr text;
  ASSERT_THAT(info->GetEntry(5, text.put()), HrIs(S_OK));
  EXPECT_EQ(text.view(), u"");
  ASSERT_THAT(info->SetEntry(0, u"Tabelle Größe.pdf"), HrIs(S_OK));
  text = vl::Bstr();
  ASSERT_THAT(info->GetEntry(0, text.put()), HrIs(S_OK));
  EXPECT_EQ(text.view(), u"Tabelle Größe.pdf");
  EXPECT_THAT(info->SetEntry(6, u"x"), HrIs(E_INVALIDARG));
  EXPECT_THAT(info->SetEntry(-1, u"x"), HrIs(E_INVALIDARG));
}

}  // namespace
