// The run's page steps over the stand-in editor's real page text, form and OCR: a flat text form
// in, named fields out, on upright and turned pages.
#include "formfinder/run_steps.h"

#include "core/atoms.h"
#include "core/page_render.h"
#include "com/bstr.h"
#include "com/hresult_error.h"
#include "com/object.h"
#include "editor/host/documents/documents.h"
#include "editor/host/forms/forms.h"
#include "editor/host/host.h"
#include "formfinder/editor_adapters.h"
#include "support/hr_matchers.h"
#include "support/pdf_objects.h"
#include "support/recording_progress.h"
#include "support/test_paths.h"
#include "text_layout.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace {

using fieldscout::formfinder::FieldFinderRunState;
using vl::ComPtr;
using vl::test::HrIs;

struct TextItem {
  double x, y;
  std::string text;
  double size = 11;
};

// The displayed page's lower-left corner for a 612 x 792 page turned clockwise by `rotation`.
std::pair<double, double> DisplayedOrigin(int rotation) {
  switch (rotation) {
    case 90: return {0, -612};
    case 180: return {-612, -792};
    case 270: return {-792, 0};
    default: return {0, 0};
  }
}

// A one-page PDF of Helvetica text, written by hand so that the fixture shows exactly what it
// holds. Items are placed upright on the page as displayed, from its lower-left corner, as a
// scanner or a writer that turns the page does.
// With `drawnUpright`, items are placed upright in the page's own space instead: a form turned by
// /Rotate after it was made, which shows its text sideways or upside down.
std::filesystem::path WriteTextPdf(const std::string& name, int rotation, const std::vector<TextItem>& items,
                                   const std::string& font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                                             "/Encoding /WinAnsiEncoding >>",
                                   bool drawnUpright = false) {
  // Displayed to page space: the inverse (transpose) of the clockwise turn.
  static const std::map<int, std::string> undo = {
      {0, "1 0 0 1"}, {90, "0 1 -1 0"}, {180, "-1 0 0 -1"}, {270, "0 -1 1 0"}};
  const auto [ox, oy] = DisplayedOrigin(drawnUpright ? 0 : rotation);
  std::ostringstream content;
  content << "q " << undo.at(drawnUpright ? 0 : rotation) << " 0 0 cm\n";
  for (const TextItem& t : items)
    content << "BT /F1 " << t.size << " Tf " << ox + t.x << ' ' << oy + t.y << " Td (" << t.text << ") Tj ET\n";
  content << "Q\n";
  const std::string stream = content.str();
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotation) +
          " /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      font,
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream",
  };
  const std::string pdf = vl::test::PdfFromObjects(objects);
  const std::filesystem::path file = vl::test::ScratchPath(name);
  std::ofstream(file, std::ios::binary) << pdf;
  return file;
}

struct Fixture {
  explicit Fixture(vl::editor::HostConfig config = {}) : host(std::move(config)) {
    run.application = host.application();
  }
  ComPtr<IPdfPage> Open(const std::filesystem::path& file) {
    EXPECT_THAT(vl::editor::OpenPdfDocument(file, doc.put()), HrIs(S_OK));
    ComPtr<IPageList> pages;
    ComPtr<IPdfPage> page;
    doc->GetPages(pages.put());
    pages->GetPage(0, page.put());
    return page;
  }
  // The text-only road of a run over page 0.
  HRESULT FindOnText(IPdfPage* page) {
    fieldscout::formfinder::ResetCheckBoxCodes(run);
    EXPECT_THAT(fieldscout::formfinder::CollectExistingFields(run, doc.get()), HrIs(S_OK));
    run.BeginPage();
    HRESULT hr = fieldscout::formfinder::CollectPageTextRuns(run, page, nullptr, nullptr);
    if (hr != S_OK) return hr;
    EXPECT_THAT(fieldscout::formfinder::BuildPageTextLines(run, page), HrIs(S_OK));
    fieldscout::formfinder::SortTextLines(run);
    fieldscout::formfinder::FitCandidatesToText(run, 0, run.candidates.size());
    fieldscout::formfinder::MatchFieldLabels(run, 0, 0);
    return fieldscout::formfinder::CreateFormFields(run, doc.get());
  }
  // Name → widget rectangle of the document's fields.
  std::map<std::u16string, std::array<double, 4>> Fields() {
    std::map<std::u16string, std::array<double, 4>> out;
    fieldscout::formfinder::EditorFieldWriter writer(host.application(), doc.get());
    for (const auto& f : writer.ExistingFields())
      if (!f.widgets.empty()) {
        const auto& r = f.widgets[0].second;
        out[f.fullName] = {r.x0, r.y0, r.x1, r.y1};
      }
    return out;
  }

  vl::editor::Host host;
  FieldFinderRunState run;
  ComPtr<IPdfDocument> doc;
};

// Page-space box of the underscores of "Name: ______" at (72, 700): Helvetica 11.
constexpr double kLabelWidth = 11 * (0.722 + 0.556 + 0.833 + 0.556 + 0.278 + 0.278);  // "Name: "

TEST(RunSteps, ATextOnlyFormGetsFieldsNamedAfterTheirLabels) {
  const auto file = WriteTextPdf("steps-text-form.pdf", 0,
                                 {{72, 700, "Name: ____________"}, {72, 660, "Date: ......................"},
                                  {72, 620, "Plain words without a line"}});
  Fixture f;
  ComPtr<IPdfPage> page = f.Open(file);
  ASSERT_THAT(f.FindOnText(page.get()), HrIs(S_OK));
  auto fields = f.Fields();
  ASSERT_EQ(fields.size(), 2u);
  ASSERT_TRUE(fields.count(u"Name"));
  ASSERT_TRUE(fields.count(u"Date"));
  const auto& name = fields[u"Name"];
  EXPECT_NEAR(name[0], 72 + kLabelWidth, 1.0);
  EXPECT_LT(name[1], 700.5);  // sits on the line, over the underscores
  EXPECT_GT(name[3], 700.5);
  // The output is a form other readers accept and fill.
  const auto out = vl::test::ScratchPath("steps-text-form-out.pdf");
  ASSERT_THAT(f.doc->SaveAs(out.u16string().c_str()), HrIs(S_OK));
  EXPECT_EQ(std::system(("qpdf --check '" + out.string() + "' >/dev/null 2>&1").c_str()), 0);
  ComPtr<IPdfDocument> again;
  ASSERT_THAT(vl::editor::OpenPdfDocument(out, again.put()), HrIs(S_OK));
  ASSERT_THAT(vl::editor::FillTextField(again.get(), u"Name", u"Ada"), HrIs(S_OK));
  std::u16string value;
  ASSERT_THAT(vl::editor::ReadFieldValue(again.get(), u"Name", value), HrIs(S_OK));
  EXPECT_EQ(value, u"Ada");
}

// Forms set in small print draw their fill-in lines as runs of underscores, the captions of the
// line's parts under it: each part is a field with room to type, up to the text over it. At 6
// points the underscores are too low to type on as they stand.
TEST(RunSteps, UnderscoresInSmallPrintAreFieldsWithRoomToType) {
  const std::string underscores(100, '_');
  for (double size : {7.0, 6.0}) {
    SCOPED_TRACE(size);
    const auto file = WriteTextPdf("steps-small-print.pdf", 0,
                                   {{72, 716, "A heading over the line", size},
                                    {72, 700, underscores, size},
                                    {80, 692, "Last Name", 6},
                                    {180, 692, "First Name", 6},
                                    {280, 692, "Middle Name", 6}});
    Fixture f;
    ComPtr<IPdfPage> page = f.Open(file);
    ASSERT_THAT(f.FindOnText(page.get()), HrIs(S_OK));
    auto fields = f.Fields();
    ASSERT_EQ(fields.size(), 3u);
    // The first part too is named after its caption under it, not after the heading over the line.
    EXPECT_TRUE(fields.count(u"Last Name"));
    EXPECT_TRUE(fields.count(u"First Name"));
    EXPECT_TRUE(fields.count(u"Middle Name"));
    std::vector<std::array<double, 4>> byX;
    for (const auto& [name, r] : fields) byX.push_back(r);
    std::sort(byX.begin(), byX.end());
    const double starts[] = {72, 180, 280}, ends[] = {180, 280, 72 + 100 * size * 0.556};
    for (size_t k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(byX[k][0], starts[k], 1.5);
      EXPECT_NEAR(byX[k][2], ends[k], 1.5);
      EXPECT_GT(byX[k][3] - byX[k][1], 9);  // room to type
      EXPECT_LT(byX[k][1], 700);             // on the line
      EXPECT_LT(byX[k][3], 716);             // under the heading
    }
  }
}

// The page's text is read line by line with the bar moving after each line, not in one jump at
// the end; the last position is the line count.
TEST(RunSteps, TheTextProgressMovesWithEveryLine) {
  const auto file = WriteTextPdf("steps-text-progress.pdf", 0,
                                 {{72, 700, "Name: ____________"}, {72, 660, "Plain words"}, {72, 620, "Date: ......"}});
  Fixture f;
  ComPtr<IPdfPage> page = f.Open(file);
  auto progress = vl::MakeCom<vl::test::RecordingProgress>();
  fieldscout::formfinder::ResetCheckBoxCodes(f.run);
  f.run.BeginPage();
  ASSERT_THAT(fieldscout::formfinder::CollectPageTextRuns(f.run, page.get(), progress.get(), nullptr), HrIs(S_OK));
  EXPECT_EQ(progress->positions, (std::vector<double>{1, 2, 3, 3}));
}

TEST(RunSteps, FieldsOnTurnedPagesLandWhereTheLineIsDrawn) {
  for (int rotation : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotation);
    const auto file = WriteTextPdf("steps-turned-" + std::to_string(rotation) + ".pdf", rotation,
                                   {{72, 500, "Name: ____________"}});
    Fixture f;
    ComPtr<IPdfPage> page = f.Open(file);
    ASSERT_THAT(f.FindOnText(page.get()), HrIs(S_OK));
    auto fields = f.Fields();
    ASSERT_EQ(fields.size(), 1u);
    ASSERT_TRUE(fields.count(u"Name"));
    // The widget is kept in the page's own space; shown turned, it lies over the underscores.
    const auto& w = fields[u"Name"];
    const fieldscout::Rect shown =
        fieldscout::TransformRectBounds(fieldscout::formfinder::PageMatrixOf(page.get()), {w[0], w[1], w[2], w[3]});
    const auto [ox, oy] = DisplayedOrigin(rotation);
    EXPECT_NEAR(shown.x0 - ox, 72 + kLabelWidth, 1.0);
    EXPECT_LT(shown.y0 - oy, 500.5);
    EXPECT_GT(shown.y1 - oy, 500.5);
    EXPECT_LT(shown.y1 - shown.y0, 20);
    EXPECT_GT(shown.x1 - shown.x0, 50);
  }
}

// A form drawn upright and turned afterwards (/Rotate set by a reader or a printer setting) is
// read as it was drawn: the same fields and names as unturned, one-line fields left one-line.
TEST(RunSteps, AFormTurnedAfterItWasMadeGivesTheFieldsOfTheUnturnedForm) {
  const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  for (int rotation : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotation);
    const auto file = WriteTextPdf("steps-turned-after-" + std::to_string(rotation) + ".pdf", rotation,
                                   {{72, 500, "Name: ____________"}, {72, 460, "Date of birth: ____________"},
                                    {72, 420, "Plain words without a line"}},
                                   helvetica, true);
    Fixture f;
    ComPtr<IPdfPage> page = f.Open(file);
    EXPECT_EQ(fieldscout::formfinder::ReadingRotation(f.run, page.get()), 0);
    ASSERT_THAT(f.FindOnText(page.get()), HrIs(S_OK));
    auto fields = f.Fields();
    ASSERT_EQ(fields.size(), 2u);
    ASSERT_TRUE(fields.count(u"Name"));
    ASSERT_TRUE(fields.count(u"Date of birth"));
    const auto& w = fields[u"Name"];
    EXPECT_NEAR(w[0], 72 + kLabelWidth, 1.0);
    EXPECT_LT(w[1], 500.5);
    EXPECT_GT(w[3], 500.5);
    EXPECT_LT(w[3] - w[1], 20);
  }
  // Text drawn upright on the page as displayed keeps the page's rotation.
  Fixture f;
  ComPtr<IPdfPage> page = f.Open(WriteTextPdf("steps-shown-upright.pdf", 90, {{72, 500, "Name: ____________"}}));
  EXPECT_EQ(fieldscout::formfinder::ReadingRotation(f.run, page.get()), 90);
}

TEST(RunSteps, AFailedHandOverOfTheWidgetsIsReported) {
  const auto file = WriteTextPdf("steps-addnew-fails.pdf", 0, {{72, 700, "Name: ____________"}});
  Fixture f;
  f.host.FailCall("op.annots.addNew::Do", E_ACCESSDENIED);
  ComPtr<IPdfPage> page = f.Open(file);
  EXPECT_THAT(f.FindOnText(page.get()), HrIs(E_ACCESSDENIED));
}

TEST(RunSteps, OcrTextBecomesThePagesWordsWhereTheyWereSeen) {
  // The provider reports one word over pixels 300..600 x 100..160 of the 300 dpi page image.
  vl::editor::HostConfig config;
  std::u16string languagesSeen;
  config.ocr = vl::editor::OcrEachPage([&](const vl::editor::OcrImage& image, std::vector<vl::editor::OcrWordBox>& words) {
    languagesSeen = image.languages;
    EXPECT_EQ(image.dpi, 300);
    words.push_back({u"Surname", 300, 100, 600, 160});
    return S_OK;
  });
  const auto file = WriteTextPdf("steps-ocr.pdf", 0, {{72, 700, "x"}});
  Fixture f(config);
  ComPtr<IPdfPage> page = f.Open(file);
  // A white 8-bit rendering of the page at 300 dpi, as the run hands it over.
  fieldscout::PageRenderRequest request;
  request.page = page.get();
  request.resolution = 300;
  request.width = 2550;
  request.height = 3300;
  ComPtr<IUnknown> object;
  f.host.application()->GetExtension(vl::Bstr(u"TEV").get(), object.put());
  ComPtr<IUtilityServices> utilities = object.query<IUtilityServices>();
  ASSERT_THAT(utilities->NewBuffer(2550 * 3300, request.buffer.put()), HrIs(S_OK));
  BYTE* data = nullptr;
  request.buffer->GetData(&data);
  std::fill(data, data + 2550 * 3300, 0xFF);
  ComPtr<IValueNode> options = vl::editor::MakeValueNode();
  options->WriteString(u"Languages", u"");
  ComPtr<IUnknown> text;
  ASSERT_THAT(fieldscout::formfinder::OcrPageViaPlugin(f.run, text, &request, nullptr, options.get()), HrIs(S_OK));
  EXPECT_EQ(languagesSeen, u"eng");
  ASSERT_TRUE(text);
  ASSERT_THAT(fieldscout::formfinder::BuildOcrTextLines(f.run, text.get(), page.get(), nullptr), HrIs(S_OK));
  ASSERT_EQ(f.run.textLines.size(), 1u);
  ASSERT_EQ(f.run.textLines[0].words.size(), 1u);
  const auto& w = f.run.textLines[0].words[0];
  EXPECT_EQ(w.text, u"Surname");
  // 300 px = 72 pt; the top row of the image is the top of the page.
  EXPECT_NEAR(w.x0, 72, 1.5);
  EXPECT_NEAR(w.x1, 144, 1.5);
  EXPECT_NEAR(w.y1, 792 - 24, 1.5);
  EXPECT_NEAR(w.y0, 792 - 38.4, 1.5);
}

// Detector records handed to the OCR step as PixelSift gives them.
class Records final : public vl::ComObject<IFormDetectionResult> {
 public:
  explicit Records(std::vector<PSF_FORM_RECORD> records) : records_(std::move(records)) {}
  HRESULT STDMETHODCALLTYPE GetItem(INT index, PSF_FORM_RECORD* record) override {
    if (index < 0 || static_cast<size_t>(index) >= records_.size()) return E_INVALIDARG;
    *record = records_[static_cast<size_t>(index)];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCount(INT* count) override {
    *count = static_cast<INT>(records_.size());
    return S_OK;
  }

 private:
  std::vector<PSF_FORM_RECORD> records_;
};

// A 300 dpi grey page of `width` x `height` pixels through the OCR step, with the detector's
// `records` as its mask; the provider of `config` sees what the recognizer would read.
HRESULT RecognizeWithMask(const vl::editor::HostConfig& config, const std::string& name,
                          const std::vector<BYTE>& pixels, LONG width, LONG height,
                          std::vector<PSF_FORM_RECORD> records) {
  Fixture f(config);
  ComPtr<IPdfPage> p = f.Open(WriteTextPdf(name, 0, {{72, 700, "x"}}));
  fieldscout::PageRenderRequest request;
  request.page = p.get();
  request.resolution = 300;
  request.width = width;
  request.height = height;
  ComPtr<IUnknown> object;
  f.host.application()->GetExtension(vl::Bstr(u"TEV").get(), object.put());
  ComPtr<IUtilityServices> utilities = object.query<IUtilityServices>();
  if (HRESULT hr = utilities->NewBuffer(static_cast<ULONG>(width * height), request.buffer.put()); FAILED(hr))
    return hr;
  BYTE* data = nullptr;
  request.buffer->GetData(&data);
  std::copy(pixels.begin(), pixels.end(), data);
  auto mask = vl::MakeCom<Records>(std::move(records));
  if (HRESULT hr = fieldscout::formfinder::SetOcrMask(f.run, mask.get()); FAILED(hr)) return hr;
  ComPtr<IUnknown> text;
  return fieldscout::formfinder::OcrPageViaPlugin(f.run, text, &request, nullptr, nullptr);
}

// The page the recognizer reads has the detected outlines whited out. On a turned scan a long side
// runs askew across its box's edge, and the caption inside starts two pixels under it: the side
// goes whole, the caption's letters (stems, a bar) stay whole.
TEST(RunSteps, TheRecognizerReadsTheCaptionsButNotTheOutlinesOfATurnedBox) {
  constexpr LONG kW = 2550, kH = 3300;
  const double slope = std::tan(0.5 * M_PI / 180);
  auto topOf = [&](LONG x, LONG y0) { return y0 + static_cast<LONG>(std::lround((x - 300) * slope)); };
  std::vector<BYTE> page(static_cast<size_t>(kW) * kH, 0xFF);
  auto fill = [&](LONG x0, LONG y0, LONG x1, LONG y1) {
    for (LONG y = y0; y < y1; ++y)
      for (LONG x = x0; x < x1; ++x) page[y * kW + x] = 0;
  };
  for (LONG x = 300; x < 2300; ++x) fill(x, topOf(x, 400), x + 1, topOf(x, 400) + 4), fill(x, topOf(x, 700), x + 1, topOf(x, 700) + 4);
  fill(300, 400, 304, 720);
  fill(2296, 410, 2300, 722);
  struct Mark {
    LONG x0, y0, x1, y1;
  };
  std::vector<Mark> letters;
  for (LONG x : {400, 500, 2200}) letters.push_back({x, topOf(x, 400) + 6, x + 4, topOf(x, 400) + 36});
  letters.push_back({700, topOf(700, 400) + 6, 724, topOf(700, 400) + 10});
  for (const Mark& m : letters) fill(m.x0, m.y0, m.x1, m.y1);
  // The hole's bounding box: under the top side where it is highest, over the bottom side likewise.
  const PSF_FORM_RECORD box{PSF_FORM_TEXT_FIELD, 0, 0, 304, 404, 1992, 296, -1};

  vl::editor::HostConfig config;
  size_t strokeInk = 0, letterInk = 0, letterArea = 0;
  config.ocr = vl::editor::OcrEachPage([&](const vl::editor::OcrImage& image, std::vector<vl::editor::OcrWordBox>&) {
    auto dark = [&](LONG x, LONG y) { return image.grey[y * image.width + x] < 128; };
    for (LONG x = 320; x < 2280; ++x)
      for (LONG y = topOf(x, 400) - 1; y < topOf(x, 400) + 5; ++y) {
        bool inLetter = false;
        for (const Mark& m : letters) inLetter = inLetter || (x >= m.x0 - 1 && x < m.x1 + 1);
        if (!inLetter) strokeInk += dark(x, y);
      }
    for (const Mark& m : letters)
      for (LONG y = m.y0; y < m.y1; ++y)
        for (LONG x = m.x0 + 1; x < m.x1 - 1; ++x) ++letterArea, letterInk += dark(x, y);
    return S_OK;
  });
  ASSERT_THAT(RecognizeWithMask(config, "steps-ocr-outline.pdf", page, kW, kH, {box}), HrIs(S_OK));
  EXPECT_EQ(strokeInk, 0u) << "the top side is left where it strays from the box's edge";
  EXPECT_GT(letterArea, 0u);
  EXPECT_EQ(letterInk, letterArea) << "the caption's letters are cut";
}

// A caption of capitals set tight under a wide box's top side, their bars and stems closer than the
// gaps noise leaves in a scanned stroke: the row through their middle bars runs as long as a side,
// but the letters reach above and below it. They stay whole; the sides go, both rules of a double one.
TEST(RunSteps, TheRecognizerReadsATightCaptionUnderAWideBoxsSide) {
  constexpr LONG kW = 2550, kH = 3300;
  std::vector<BYTE> page(static_cast<size_t>(kW) * kH, 0xFF);
  auto fill = [&](LONG x0, LONG y0, LONG x1, LONG y1) {
    for (LONG y = y0; y < y1; ++y) std::fill(page.begin() + y * kW + x0, page.begin() + y * kW + x1, BYTE{0});
  };
  fill(300, 400, 2300, 404), fill(300, 800, 2300, 804), fill(300, 400, 304, 804), fill(2296, 400, 2300, 804);
  // "HHH...": stems 4 px wide, 28 px high, bars across the middle, letters 2 px apart.
  for (LONG x = 320; x < 720; x += 22)
    fill(x, 412, x + 4, 440), fill(x + 16, 412, x + 20, 440), fill(x, 424, x + 20, 428);
  // A box below, outlined twice at its top: the inner rule is no letter's stem.
  fill(300, 1000, 2300, 1004), fill(300, 1010, 2300, 1014), fill(300, 1400, 2300, 1404);
  fill(300, 1000, 304, 1404), fill(2296, 1000, 2300, 1404);
  const PSF_FORM_RECORD box{PSF_FORM_TEXT_FIELD, 0, 0, 304, 404, 1992, 396, -1};
  const PSF_FORM_RECORD twice{PSF_FORM_TEXT_FIELD, 0, 0, 304, 1004, 1992, 396, -1};
  vl::editor::HostConfig config;
  size_t sideInk = 0, letterInk = 0, letterArea = 0;
  config.ocr = vl::editor::OcrEachPage([&](const vl::editor::OcrImage& image, std::vector<vl::editor::OcrWordBox>&) {
    for (LONG y : {400, 401, 402, 403, 1000, 1001, 1002, 1003, 1010, 1011, 1012, 1013})
      for (LONG x = 800; x < 2200; ++x) sideInk += image.grey[y * image.width + x] < 128;
    for (LONG y = 412; y < 440; ++y)
      for (LONG x = 320; x < 720; ++x)
        if (page[y * kW + x] == 0) ++letterArea, letterInk += image.grey[y * image.width + x] < 128;
    return S_OK;
  });
  ASSERT_THAT(RecognizeWithMask(config, "steps-ocr-tight.pdf", page, kW, kH, {box, twice}), HrIs(S_OK));
  EXPECT_EQ(sideInk, 0u);
  EXPECT_GT(letterArea, 0u);
  EXPECT_EQ(letterInk, letterArea) << "the caption's bars are cut";
}

// A box outlined twice, as a flattened form draws its widgets: the inner rule of each side lies
// up to two points in from the outer one, where the recognizer would read it as "|" or "I" (a
// letter in the box, which drops it). Both rules of every side go; the caption inside stays.
TEST(RunSteps, TheRecognizerReadsNeitherRuleOfADoubleOutline) {
  constexpr LONG kW = 2550, kH = 3300;
  std::vector<BYTE> page(static_cast<size_t>(kW) * kH, 0xFF);
  auto fill = [&](LONG x0, LONG y0, LONG x1, LONG y1) {
    for (LONG y = y0; y < y1; ++y) std::fill(page.begin() + y * kW + x0, page.begin() + y * kW + x1, BYTE{0});
  };
  // A box one line of writing high (24 points); outer rules 4 px, inner rules 3 px, 5 px apart.
  fill(300, 1000, 2300, 1004), fill(300, 1096, 2300, 1100), fill(300, 1000, 304, 1100), fill(2296, 1000, 2300, 1100);
  fill(309, 1009, 2291, 1012), fill(309, 1088, 2291, 1091), fill(309, 1009, 312, 1091), fill(2288, 1009, 2291, 1091);
  // A caption's stems a little right of the inner rule.
  for (LONG x = 330; x < 600; x += 20) fill(x, 1030, x + 4, 1060);
  const PSF_FORM_RECORD box{PSF_FORM_TEXT_FIELD, 0, 0, 300, 1000, 2000, 100, -1};
  vl::editor::HostConfig config;
  size_t sideInk = 0, letterInk = 0, letterArea = 0;
  config.ocr = vl::editor::OcrEachPage([&](const vl::editor::OcrImage& image, std::vector<vl::editor::OcrWordBox>&) {
    for (LONG y = 1020; y < 1080; ++y)
      for (LONG x : {300, 302, 309, 311, 2288, 2290, 2296, 2298}) sideInk += image.grey[y * image.width + x] < 128;
    for (LONG y = 1030; y < 1060; ++y)
      for (LONG x = 330; x < 600; ++x)
        if (page[y * kW + x] == 0) ++letterArea, letterInk += image.grey[y * image.width + x] < 128;
    return S_OK;
  });
  ASSERT_THAT(RecognizeWithMask(config, "steps-ocr-double.pdf", page, kW, kH, {box}), HrIs(S_OK));
  EXPECT_EQ(sideInk, 0u) << "a rule of the sides is left";
  EXPECT_GT(letterArea, 0u);
  EXPECT_EQ(letterInk, letterArea) << "the caption's stems are cut";
}

// A scanned form's paragraphs far from every element cost recognition time and name nothing: the
// recognizer gets the rows near the elements only (a caption above a line, one under it, text on
// its row), and a line of text where such a band ends is read or left out whole, never cut across.
TEST(RunSteps, TheRecognizerReadsOnlyTheRowsNearTheElements) {
  constexpr LONG kW = 2550, kH = 3300;
  std::vector<BYTE> page(static_cast<size_t>(kW) * kH, 0xF4);
  enum Seen { kRead, kLeftOut, kWhole };
  struct Mark {
    const char* what;
    LONG y0, y1;
    Seen seen;
  };
  // A fill-in line whose record spans rows 1470-1504, and lines of text 30 px high and 12 px apart
  // (11 points at 300 dpi): its captions, and paragraphs above and below.
  const PSF_FORM_RECORD line{PSF_FORM_TEXT_FIELD, PSF_FORM_FILL_LINE, 0, 600, 1470, 1200, 34, -1};
  std::vector<Mark> marks = {{"the caption above the line", 1420, 1450, kRead},
                             {"text on the line's row", 1470, 1498, kRead},
                             {"the caption under the line", 1512, 1540, kRead}};
  for (LONG y = 200; y < 1420; y += 42)
    marks.push_back({y < 1300 ? "a paragraph far above" : "a line between", y, y + 30, y < 1300 ? kLeftOut : kWhole});
  for (LONG y = 1554; y < 3100; y += 42)
    marks.push_back({y >= 1900 ? "a paragraph far below" : "a line between", y, y + 30, y >= 1900 ? kLeftOut : kWhole});
  // Letters: dark stems along the row, left of where the line's stroke would be.
  for (const Mark& m : marks)
    for (LONG y = m.y0; y < m.y1; ++y)
      for (LONG x = 200; x < 560; x += 20) std::fill_n(page.begin() + y * kW + x, 5, BYTE{0x20});

  vl::editor::HostConfig config;
  std::vector<size_t> inkSeen(marks.size()), inkDrawn(marks.size());
  config.ocr = vl::editor::OcrEachPage([&](const vl::editor::OcrImage& image, std::vector<vl::editor::OcrWordBox>&) {
    for (size_t k = 0; k < marks.size(); ++k)
      for (LONG y = marks[k].y0; y < marks[k].y1; ++y)
        for (LONG x = 200; x < 560; ++x) {
          inkDrawn[k] += page[y * kW + x] < 128;
          inkSeen[k] += image.grey[y * image.width + x] < 128;
        }
    return S_OK;
  });
  ASSERT_THAT(RecognizeWithMask(config, "steps-ocr-rows.pdf", page, kW, kH, {line}), HrIs(S_OK));
  for (size_t k = 0; k < marks.size(); ++k) {
    SCOPED_TRACE(std::string(marks[k].what) + " at row " + std::to_string(marks[k].y0));
    ASSERT_GT(inkDrawn[k], 0u);
    if (marks[k].seen == kWhole) {
      EXPECT_TRUE(inkSeen[k] == 0 || inkSeen[k] == inkDrawn[k]) << inkSeen[k] << " of " << inkDrawn[k];
    } else {
      EXPECT_EQ(inkSeen[k], marks[k].seen == kRead ? inkDrawn[k] : 0u);
    }
  }
}

// A scanner's copy of `page`: turned by `degrees` about `middle`, softened, with sensor noise and
// saved as JPEG.
cv::Mat Scanned(const cv::Mat& page, double degrees, cv::Point2f middle) {
  cv::Mat turned, soft;
  cv::warpAffine(page, turned, cv::getRotationMatrix2D(middle, degrees, 1.0), page.size(), cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT, cv::Scalar(0xF4));
  cv::GaussianBlur(turned, soft, cv::Size(3, 3), 0.8);
  uint32_t seed = 12345;
  for (int y = 0; y < soft.rows; ++y)
    for (uchar& v : cv::Mat_<uchar>(soft.row(y))) {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<uchar>(std::clamp(v + static_cast<int>((seed >> 24) % 33) - 16, 0, 255));
    }
  std::vector<uchar> jpeg;
  cv::imencode(".jpg", soft, jpeg, {cv::IMWRITE_JPEG_QUALITY, 70});
  return cv::imdecode(jpeg, cv::IMREAD_GRAYSCALE);
}

// Captions in small print set tight under fill-in lines on a turned scan ("(First Name)" a point
// under the line): the row along the tops of their small letters runs as long as a stroke, and the
// line's ends stray from its edge. Each line's stroke goes and every letter's ink stays (a cut "l"
// or "t" is read as "i").
TEST(RunSteps, TheRecognizerReadsCaptionsSetTightUnderTurnedFillInLines) {
  struct Line {
    double x0, x1, y;  // the stroke's bottom, a point thick, in points
    const char* caption;
  };
  const Line lines[] = {{72, 372, 600, "(First Name)            (Middle Name)"},
                        {300, 560, 500, "(Last Name)     (State)"}};
  std::ostringstream content;
  for (const Line& l : lines)
    content << "0 0 0 rg " << l.x0 << ' ' << l.y << ' ' << l.x1 - l.x0 << " 1 re f BT /F1 8 Tf " << l.x0 + 8 << ' '
            << l.y - 1 - 5.8 << " Td (" << l.caption << ") Tj ET\n";
  const std::string stream = content.str();
  const std::string pdf = vl::test::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Oblique /Encoding /WinAnsiEncoding >>",
       "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream"});
  const std::filesystem::path file = vl::test::ScratchPath("steps-ocr-tight-lines.pdf");
  std::ofstream(file, std::ios::binary) << pdf;
  const std::filesystem::path stem = vl::test::ScratchPath("steps-ocr-tight-lines");
  ASSERT_EQ(std::system(("pdftoppm -r 200 -gray -singlefile '" + file.string() + "' '" + stem.string() + "'").c_str()),
            0);
  const cv::Mat at200 = cv::imread(stem.string() + ".pgm", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(at200.empty());
  // Scanned at 200 dpi, rendered at 300 for the recognizer as the run renders the scan's page.
  constexpr LONG kW = 2550, kH = 3300;
  cv::Mat drawn;
  cv::resize(at200, drawn, cv::Size(kW, kH), 0, 0, cv::INTER_LINEAR);
  constexpr double kDegrees = 0.5;
  const cv::Point2f middle(kW / 2.0f, kH / 2.0f);
  const cv::Mat scan = Scanned(drawn, kDegrees, middle);
  const cv::Mat turn = cv::getRotationMatrix2D(middle, kDegrees, 1.0);
  constexpr double kPx = 300.0 / 72;
  // The stroke's middle row at column x after the turn.
  auto strokeRow = [&](const Line& l, int x) {
    return turn.at<double>(1, 0) * x + turn.at<double>(1, 1) * (792 - l.y - 0.5) * kPx + turn.at<double>(1, 2);
  };
  std::vector<PSF_FORM_RECORD> records;
  for (const Line& l : lines) {
    const INT left = static_cast<INT>(std::lround(l.x0 * kPx)),
              edge = static_cast<INT>(std::lround((792 - l.y - 1) * kPx));
    const INT width = static_cast<INT>(std::lround((l.x1 - l.x0) * kPx));
    records.push_back({PSF_FORM_TEXT_FIELD, PSF_FORM_FILL_LINE, 0, left, edge - 60, width, 60, -1});
  }
  std::vector<BYTE> page(scan.datastart, scan.dataend);

  vl::editor::HostConfig config;
  std::vector<size_t> strokeInk(std::size(lines)), letterInk(std::size(lines)), letterArea(std::size(lines));
  config.ocr = vl::editor::OcrEachPage([&](const vl::editor::OcrImage& image, std::vector<vl::editor::OcrWordBox>&) {
    auto seen = [&](int x, int y) { return image.grey[static_cast<size_t>(y) * image.width + x] < 128; };
    for (size_t k = 0; k < std::size(lines); ++k) {
      const Line& l = lines[k];
      for (int x = static_cast<int>(l.x0 * kPx) + 10; x < static_cast<int>(l.x1 * kPx) - 10; ++x) {
        const int mid = static_cast<int>(std::lround(strokeRow(l, x)));
        for (int y = mid - 3; y <= mid + 3; ++y) strokeInk[k] += seen(x, y);
        // From a point under the stroke's middle: the caption's letters.
        for (int y = mid + 5; y < mid + 45; ++y)
          if (scan.at<uchar>(y, x) < 128) ++letterArea[k], letterInk[k] += seen(x, y);
      }
    }
    return S_OK;
  });
  ASSERT_THAT(RecognizeWithMask(config, "steps-ocr-tight-lines-run.pdf", page, kW, kH, records), HrIs(S_OK));
  for (size_t k = 0; k < std::size(lines); ++k) {
    SCOPED_TRACE(lines[k].caption);
    EXPECT_EQ(strokeInk[k], 0u) << "the line's stroke is left";
    EXPECT_GT(letterArea[k], 1000u);
    EXPECT_EQ(letterInk[k], letterArea[k]) << "the caption's letters are cut";
  }
}

// A dark panel beside a section (a banner with its title in light letters) reaches the recognizer
// as its negative: dark letters on paper, with nothing of the panel left to glue the captions
// beside it into one word with it. A thick rule and the caption stay as they are.
TEST(RunSteps, TheRecognizerReadsADarkPanelsLettersDarkOnPaper) {
  constexpr LONG kW = 2550, kH = 3300;
  std::vector<BYTE> page(static_cast<size_t>(kW) * kH, 0xF4);
  auto fill = [&](LONG x0, LONG y0, LONG x1, LONG y1, BYTE v) {
    for (LONG y = y0; y < y1; ++y) std::fill(page.begin() + y * kW + x0, page.begin() + y * kW + x1, v);
  };
  struct Area {
    LONG x0, y0, x1, y1;
  };
  const Area panel{300, 1000, 480, 1500}, rule{600, 1600, 2000, 1620};
  fill(panel.x0, panel.y0, panel.x1, panel.y1, 0x20);
  fill(rule.x0, rule.y0, rule.x1, rule.y1, 0x20);
  // The panel's title: light stems down its middle. The caption beside it: dark stems.
  std::vector<Area> title, caption;
  for (LONG y = 1100; y < 1400; y += 40) title.push_back({360, y, 420, y + 6});
  for (LONG x = 500; x < 800; x += 20) caption.push_back({x, 1180, x + 5, 1210});
  for (const Area& a : title) fill(a.x0, a.y0, a.x1, a.y1, 0xF0);
  for (const Area& a : caption) fill(a.x0, a.y0, a.x1, a.y1, 0x20);
  // A box to the right keeps the rows near it (the recognizer reads only those).
  const PSF_FORM_RECORD box{PSF_FORM_TEXT_FIELD, 0, 0, 1200, 950, 1000, 600, -1};

  vl::editor::HostConfig config;
  size_t panelInk = 0, panelArea = 0, titleInk = 0, titleArea = 0, captionInk = 0, captionArea = 0, ruleInk = 0;
  config.ocr = vl::editor::OcrEachPage([&](const vl::editor::OcrImage& image, std::vector<vl::editor::OcrWordBox>&) {
    auto dark = [&](LONG x, LONG y) { return image.grey[y * image.width + x] < 128; };
    auto inside = [](const std::vector<Area>& areas, LONG x, LONG y) {
      return std::any_of(areas.begin(), areas.end(),
                         [&](const Area& a) { return x >= a.x0 && x < a.x1 && y >= a.y0 && y < a.y1; });
    };
    for (LONG y = panel.y0; y < panel.y1; ++y)
      for (LONG x = panel.x0; x < panel.x1; ++x) {
        if (inside(title, x, y)) {
          ++titleArea, titleInk += dark(x, y);
        } else {
          ++panelArea, panelInk += dark(x, y);
        }
      }
    for (const Area& a : caption)
      for (LONG y = a.y0; y < a.y1; ++y)
        for (LONG x = a.x0; x < a.x1; ++x) ++captionArea, captionInk += dark(x, y);
    for (LONG y = rule.y0; y < rule.y1; ++y)
      for (LONG x = rule.x0; x < rule.x1; ++x) ruleInk += dark(x, y);
    return S_OK;
  });
  ASSERT_THAT(RecognizeWithMask(config, "steps-ocr-panel.pdf", page, kW, kH, {box}), HrIs(S_OK));
  ASSERT_GT(panelArea, 0u);
  EXPECT_EQ(panelInk, 0u) << "the panel is left dark";
  EXPECT_EQ(titleInk, titleArea) << "the panel's title is not read dark";
  EXPECT_EQ(captionInk, captionArea);
  EXPECT_EQ(ruleInk, static_cast<size_t>((rule.x1 - rule.x0) * (rule.y1 - rule.y0))) << "a rule is no panel";
}

TEST(RunSteps, WithoutTheEditorsOcrTheOcrStepFails) {
  const auto file = WriteTextPdf("steps-no-ocr.pdf", 0, {{72, 700, "x"}});
  Fixture f;
  ComPtr<IPdfPage> page = f.Open(file);
  fieldscout::PageRenderRequest request;
  request.page = page.get();
  ComPtr<IUnknown> text(reinterpret_cast<IUnknown*>(0));
  EXPECT_THAT(fieldscout::formfinder::OcrPageViaPlugin(f.run, text, &request, nullptr, nullptr), HrIs(E_INVALIDARG));
  EXPECT_THAT(fieldscout::formfinder::OcrPageViaPlugin(f.run, text, nullptr, nullptr, nullptr), HrIs(E_INVALIDARG));
  EXPECT_FALSE(text);
}

// The symbolic-font test reads the font's descriptor under the document's read lock: while another
// thread writes, it waits, and it leaves the lock as it found it.
TEST(RunSteps, TheSymbolFontTestReadsUnderTheDocumentsReadLock) {
  const auto file = WriteTextPdf("steps-font-lock.pdf", 0, {{72, 700, "Name"}});
  Fixture f;
  ComPtr<IPdfPage> page = f.Open(file);
  ComPtr<IPageText> text;
  ASSERT_THAT(page->GetText(nullptr, 0, text.put()), HrIs(S_OK));
  PageTextCharInfo info{};
  ASSERT_THAT(text->GetCharInfo(0, &info), HrIs(S_OK));
  ComPtr<IDocumentLock> lock = f.doc.query<IDocumentLock>();
  ASSERT_TRUE(lock);

  ASSERT_THAT(lock->LockWrite(-1), HrIs(S_OK));
  std::atomic<bool> released{false};
  bool readAfterRelease = false;
  std::optional<fieldscout::formfinder::FontFacts> facts;
  std::thread reader([&] {
    facts = fieldscout::formfinder::ReadFontFacts(f.doc.get(), info.fontId);
    readAfterRelease = released.load();
  });
  // Gives the reader time to reach the lock; were it not to wait, it would finish before the release.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  released = true;
  ASSERT_THAT(lock->UnlockWrite(), HrIs(S_OK));
  reader.join();
  EXPECT_TRUE(readAfterRelease);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->baseName, u"Helvetica");
  EXPECT_EQ(lock->GetState(), kDocumentUnlocked);
}

// The PDF name atoms the font helpers compare with, as the plug-in's Init registers them.
void RegisterPdfNames(IHostApplication* app) {
  ComPtr<IUnknown> extension;
  ASSERT_THAT(app->GetExtension(vl::Bstr(u"GUH").get(), extension.put()), HrIs(S_OK));
  ComPtr<IPdfNameServices> names = extension.query<IPdfNameServices>();
  ASSERT_TRUE(names);
  fieldscout::RegisterPdfNameAtoms(names.get());
}

// The font dictionary of the fixtures is their object 4; its object number is its font id.
constexpr LONG kFixtureFontId = 4;

TEST(RunSteps, FontHelpersReadTheDescendantOfAType0Font) {
  const std::string descriptor = "/FontDescriptor << /Type /FontDescriptor /FontName /F /Flags 4 >>";
  const std::string type0 = "<< /Type /Font /Subtype /Type0 /BaseFont /F /Encoding /Identity-H /DescendantFonts ";
  struct Row {
    const char* name;
    std::string font;
    const char16_t* subtype;  // null: no subtype
    bool type0;
    bool symbolicDescriptor;
  } rows[] = {
      {"simple font", "<< /Type /Font /Subtype /TrueType /BaseFont /Arial " + descriptor + " >>", u"TrueType", false,
       true},
      {"Type0 with a CID descendant",
       type0 + "[<< /Type /Font /Subtype /CIDFontType2 /BaseFont /F /CIDSystemInfo << /Registry (Adobe) /Ordering "
               "(Identity) /Supplement 0 >> " +
           descriptor + " >>] >>",
       u"CIDFontType2", true, true},
      {"Type0 with an empty descendant array", type0 + "[] >>", nullptr, true, false},
      {"Type0 whose descendant is no dictionary", type0 + "[5] >>", nullptr, true, false},
  };
  Fixture f;
  RegisterPdfNames(f.host.application());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto file = WriteTextPdf(std::string("steps-font-") + std::to_string(&row - rows) + ".pdf", 0,
                                   {{72, 700, "AB"}}, row.font);
    ComPtr<IPdfPage> page = f.Open(file);
    ASSERT_TRUE(page);
    ComPtr<IFontObject> font;
    ASSERT_THAT(f.doc->GetFontById(kFixtureFontId, font.put()), HrIs(S_OK));
    ASSERT_TRUE(font);
    EXPECT_EQ(fieldscout::formfinder::IsType0Font(font.get()), row.type0);
    EXPECT_EQ(fieldscout::formfinder::GetEffectiveFontSubtype(font.get()),
              row.subtype ? fieldscout::PdfNameAtom(row.subtype) : 0);
    EXPECT_EQ(static_cast<bool>(fieldscout::formfinder::GetFontDescriptor(font.get())), row.symbolicDescriptor);
  }
}

// A word whose first character is a box of its symbol font is no text over a check box; the
// same letter in a text font is.
TEST(RunSteps, AWordsFirstCharacterIsTestedInItsOwnFont) {
  struct Row {
    const char* baseFont;
    bool dropped;
  } rows[] = {{"Wingdings", false}, {"Helvetica", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.baseFont);
    const auto file = WriteTextPdf(std::string("steps-first-char-") + row.baseFont + ".pdf", 0, {{72, 700, "q"}},
                                   std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + row.baseFont + " >>");
    Fixture f;
    ComPtr<IPdfPage> page = f.Open(file);
    fieldscout::formfinder::ResetCheckBoxCodes(f.run);
    ASSERT_THAT(fieldscout::formfinder::CollectExistingFields(f.run, f.doc.get()), HrIs(S_OK));
    ComPtr<IPageText> text;
    ASSERT_THAT(page->GetText(nullptr, 0, text.put()), HrIs(S_OK));
    PageTextCharInfo info{};
    ASSERT_THAT(text->GetCharInfo(0, &info), HrIs(S_OK));
    ASSERT_EQ(info.fontId, kFixtureFontId);
    fieldscout::formfinder::TextWord word;
    word.text = u"q";
    word.x0 = 100, word.y0 = 100, word.x1 = 108, word.y1 = 110;
    word.firstFontId = info.fontId;
    fieldscout::formfinder::TextLine line;
    line.x0 = 100, line.y0 = 100, line.x1 = 108, line.y1 = 110, line.middleY = 105;
    line.words.push_back(word);
    f.run.textLines = {line};
    fieldscout::formfinder::FieldCandidate box;
    box.kind = fieldscout::formfinder::kKindCheckBox;
    box.x0 = 98, box.y0 = 98, box.x1 = 110, box.y1 = 112;
    f.run.candidates = {box};
    fieldscout::formfinder::MatchFieldLabels(f.run, 0, 0);
    // A box with text over it is dropped.
    EXPECT_EQ(f.run.candidates.empty(), row.dropped);
  }
}

TEST(RunSteps, AFormThatCannotBeReadIsAnErrorNotAnEmptyForm) {
  const auto file = WriteTextPdf("steps-unreadable-form.pdf", 0, {{72, 700, "Name: ____________"}});
  Fixture f;
  f.Open(file);
  fieldscout::formfinder::EditorFieldWriter writer(f.host.application(), f.doc.get());
  ASSERT_THAT(f.doc->Close(0), HrIs(S_OK));
  HRESULT raised = S_OK;
  try {
    writer.ExistingFields();
  } catch (const vl::HResultError& e) {
    raised = e.hr();
  }
  EXPECT_TRUE(FAILED(raised)) << "a form read as empty lets new fields cover the existing ones";
}

// With the document shown in a view, the fields the run created are what the view selects; without
// a view the run creates them all the same.
TEST(RunSteps, TheActiveViewSelectsTheCreatedFields) {
  const auto file = WriteTextPdf("steps-selection.pdf", 0,
                                 {{72, 700, "Name: ____________"}, {72, 660, "Date: ......................"}});
  {
    Fixture f;
    ComPtr<IPdfPage> page = f.Open(file);
    ComPtr<IDocumentView> view = f.host.OpenView(f.doc.get());
    ASSERT_THAT(f.FindOnText(page.get()), HrIs(S_OK));
    auto selected = vl::editor::SelectedFieldNames(view.get());
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (std::vector<std::u16string>{u"Date", u"Name"}));
  }
  {
    Fixture f;
    ComPtr<IPdfPage> page = f.Open(file);
    ASSERT_THAT(f.FindOnText(page.get()), HrIs(S_OK));
    EXPECT_EQ(f.Fields().size(), 2u);
  }
}

// A word of a synthetic text layer, its box given corner by corner.
fieldscout::formfinder::TextWord WordAt(std::u16string text, double x0, double y0, double x1, double y1) {
  return fieldscout::formfinder::test::Word(std::move(text), {x0, y0, x1, y1});
}

}  // namespace

// The fit step and the label search over tiny pages of detector candidates and words: which
// fields are left and what they are called, with ConsiderFieldsWithContent off and on.
TEST(RunSteps, DetectedBoxesAreFittedToTheirCaptionsAndNamedAfterThem) {
  using namespace fieldscout::formfinder;
  const auto word = WordAt;
  const auto line = test::Line;
  auto box = [](double x0, double y0, double x1, double y1, uint32_t source = 0, int32_t row = -1) {
    FieldCandidate c;
    c.kind = kKindText;
    c.setRect({x0, y0, x1, y1});
    c.sourceFlags = source;
    c.rowId = row;
    return c;
  };
  struct Field {
    std::u16string name;
    double x0, y0, x1, y1;
  };
  struct Case {
    const char* name;
    bool withContent;
    std::vector<FieldCandidate> boxes;
    std::vector<TextLine> lines;
    std::vector<Field> fields;
  } cases[] = {
      {"a caption at a box's top: the part under it", false, {box(100, 500, 300, 530)},
       {line({word(u"Address", 102, 521, 150, 528)})}, {{u"Address", 100, 500, 300, 520.8}}},
      {"the same by the label search's inside caption", true, {box(100, 500, 300, 530)},
       {line({word(u"Address", 102, 521, 150, 528)})}, {{u"Address", 100, 500, 300, 520.8}}},
      {"a value typed into a box is no name", false, {box(200, 500, 400, 520)},
       {line({word(u"First", 100, 505, 130, 515), word(u"Alice", 204, 505, 230, 515)})}, {}},
      {"nor with fields with content, captions above only", true, {box(200, 500, 400, 520)},
       {line({word(u"First", 100, 505, 130, 515), word(u"Alice", 204, 505, 230, 515)})}, {}},
      {"a table's heading row names the empty cells under it", false,
       {box(100, 530, 200, 545, kSourceRowMode, 1), box(200, 530, 300, 545, kSourceRowMode, 1),
        box(100, 510, 200, 530, kSourceRowMode, 2), box(200, 510, 300, 530, kSourceRowMode, 2)},
       {line({word(u"Name", 102, 533, 140, 542), word(u"Date", 202, 533, 240, 542)})},
       {{u"Name", 100, 510, 200, 530}, {u"Date", 200, 510, 300, 530}}},
      {"a heading row with room under its captions names the empty cells under it", false,
       {box(100, 530, 200, 554, kSourceRowMode, 1), box(200, 530, 300, 554, kSourceRowMode, 1),
        box(100, 510, 200, 530, kSourceRowMode, 2), box(200, 510, 300, 530, kSourceRowMode, 2)},
       {line({word(u"Name", 102, 545, 140, 552), word(u"Date", 202, 545, 240, 552)})},
       {{u"Name", 100, 510, 200, 530}, {u"Date", 200, 510, 300, 530}}},
      {"a line with the captions of its parts under it: one field per caption", false,
       {box(100, 500, 400, 514, kSourceFillIn)},
       {line({word(u"First", 110, 491, 130, 499)}), line({word(u"Middle", 201, 491, 226, 499)}),
        line({word(u"Last", 301, 491, 318, 499)})},
       {{u"First", 100, 500, 200.8, 514}, {u"Middle", 200.8, 500, 300.8, 514}, {u"Last", 300.8, 500, 400, 514}}},
      {"captions of parts in brackets, two read as one word", false, {box(100, 500, 400, 514, kSourceFillIn)},
       {line({word(u"(First Name)", 110, 491, 160, 499), word(u"(Middle Name) (Last Name)", 201, 491, 326, 499)})},
       {{u"(First Name)", 100, 500, 200.8, 514},
        {u"(Middle Name)", 200.8, 500, 270.8, 514},
        {u"(Last Name)", 270.8, 500, 400, 514}}},
      {"a rule across the page over a section's heading is no field", false,
       {box(36, 700, 576, 716, kSourceFillIn), box(100, 500, 300, 530)},
       {line({word(u"Part", 36, 687, 60, 698), word(u"3.", 62, 687, 72, 698), word(u"Additional", 78, 687, 140, 698)}),
        line({word(u"Address", 102, 521, 150, 528)}),
        line({word(u"Read", 36, 300, 60, 309), word(u"the", 62, 300, 78, 309), word(u"instructions", 80, 300, 130, 309),
              word(u"first.", 132, 300, 155, 309)})},
       {{u"Address", 100, 500, 300, 520.8}}},
      {"a block captioned a word a line for the office's use holds no field", false,
       {box(80, 620, 300, 650), box(80, 700, 300, 716)},
       {line({word(u"For", 45, 639, 65, 650)}), line({word(u"Office", 40, 627, 70, 638)}),
        line({word(u"Use", 45, 615, 65, 626)}), line({word(u"Only", 44, 603, 66, 614)}),
        line({word(u"Name", 82, 718, 110, 726)})},
       {{u"Name", 80, 700, 300, 716}}},
      {"the same with fields with content", true, {box(100, 500, 400, 514, kSourceFillIn)},
       {line({word(u"First", 110, 491, 130, 499)}), line({word(u"Middle", 201, 491, 226, 499)}),
        line({word(u"Last", 301, 491, 318, 499)})},
       {{u"First", 100, 500, 200.8, 514}, {u"Middle", 200.8, 500, 300.8, 514}, {u"Last", 300.8, 500, 400, 514}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldFinderRunState run;
    run.labelOptions = {true, c.withContent, true};
    run.candidates = c.boxes;
    run.textLines = c.lines;
    SortTextLines(run);
    FitCandidatesToText(run, 0, 0);
    MatchFieldLabels(run, 0, 0);
    ASSERT_EQ(run.candidates.size(), c.fields.size());
    for (size_t k = 0; k < c.fields.size(); ++k) {
      const FieldCandidate& f = run.candidates[k];
      EXPECT_EQ(f.name, c.fields[k].name);
      EXPECT_DOUBLE_EQ(f.x0, c.fields[k].x0);
      EXPECT_DOUBLE_EQ(f.y0, c.fields[k].y0);
      EXPECT_DOUBLE_EQ(f.x1, c.fields[k].x1);
      EXPECT_DOUBLE_EQ(f.y1, c.fields[k].y1);
    }
  }
}

// Underscores typed over a stretch of a drawn rule: the rule is the field, named after its caption
// under it, not the underscores after the words on their row.
TEST(RunSteps, UnderscoresOnARuleGiveWayToTheRule) {
  using namespace fieldscout::formfinder;
  const auto word = WordAt;
  const auto line = test::Line;
  auto fillIn = [](double x0, double y0, double x1, double y1) {
    FieldCandidate c;
    c.kind = kKindText;
    c.setRect({x0, y0, x1, y1});
    c.sourceFlags = kSourceFillIn;
    return c;
  };
  const FieldCandidate rule = fillIn(342, 282, 548, 298);
  struct Case {
    const char* name;
    FieldCandidate run;  // from the text
    size_t fields;
  } cases[] = {
      {"a run on the rule goes", fillIn(486.5, 280.3, 518.7, 292.7), 1},
      {"a run beside the rule stays", fillIn(560, 280.3, 600, 292.7), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldFinderRunState run;
    run.labelOptions = {true, false, true};
    run.candidates = {c.run, rule};
    run.textLines = {line({word(u"Sign here", 238, 279, 330, 300)}),
                     line({word(u"Signature of Petitioner", 342, 271.4, 420, 280.2)})};
    SortTextLines(run);
    FitCandidatesToText(run, 0, 1);
    MatchFieldLabels(run, 0, 0);
    std::erase_if(run.candidates, [](const FieldCandidate& f) { return f.dropMark; });
    ASSERT_EQ(run.candidates.size(), c.fields);
    const auto ruled = std::find_if(run.candidates.begin(), run.candidates.end(),
                                    [](const FieldCandidate& f) { return f.x0 == 342; });
    ASSERT_NE(ruled, run.candidates.end());
    EXPECT_EQ(ruled->name, u"Signature of Petitioner");
  }
}
