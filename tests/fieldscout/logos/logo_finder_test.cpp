// Logos added through the plug-in's three sources and read back from the file, the logo list's
// edits reaching the file after the quiet time, and the find-logos operation over printed pages:
// found where a logo is printed, nothing where none is, and its results table.
#include "core/atoms.h"
#include "core/operation_factory.h"
#include "core/page_render.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "core/values.h"
#include "editor/host/clipboard/clipboard.h"
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"
#include "logos/find_logos_operation.h"
#include "logos/logo_add.h"
#include "logos/logo_database.h"
#include "logos/logo_list.h"
#include "pixelsift/pixelsift.h"

#include "logo_plugin_fixture.h"
#include "support/hr_matchers.h"
#include "support/logo_scenes.h"
#include "support/run_command.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

using fieldscout::FieldScoutPlugin;
using fieldscout::LogoList;
using vl::ComPtr;
using vl::test::HrIs;

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ComPtr<IHostBitmap> BitmapOf(const cv::Mat& bgr, LONG format) {
  ComPtr<IHostBitmap> bitmap;
  if (FAILED(vl::editor::NewHostBitmap(bgr.cols, bgr.rows, format, 0xFFFFFFFF, bitmap.put()))) return nullptr;
  BYTE* pixels = nullptr;
  LONG stride = 0;
  bitmap->GetPixels(&pixels, &stride);
  cv::Mat converted;
  if (format == 3) cv::cvtColor(bgr, converted, cv::COLOR_BGR2GRAY);
  if (format == 5) converted = bgr;
  if (format == 6) cv::cvtColor(bgr, converted, cv::COLOR_BGR2BGRA);
  for (int y = 0; y < bgr.rows; ++y)
    std::memcpy(pixels + static_cast<size_t>(y) * stride, converted.ptr(y), converted.cols * converted.elemSize());
  return bitmap;
}

cv::Mat MatOf(IHostBitmap* bitmap) {
  LONG w = 0, h = 0, format = 0, stride = 0;
  BYTE* pixels = nullptr;
  bitmap->GetSize(&w, &h);
  bitmap->GetFormat(&format);
  bitmap->GetPixels(&pixels, &stride);
  const int type = format == 3 ? CV_8UC1 : format == 5 ? CV_8UC3 : CV_8UC4;
  return cv::Mat(h, w, type, pixels, static_cast<size_t>(stride)).clone();
}

class LogoFinderTest : public vl::test::LogoPluginTest {
 protected:
  LogoFinderTest() : LogoPluginTest("fieldscout-logo-finder-test", false) {}

  std::filesystem::path DatabaseFile() const { return config_.userDataFolder / "LogoDB" / "logodb.dat"; }

  // A plug-in folder holding the built FieldScout and, as its PixelSift.dll, the module named.
  std::filesystem::path PluginFolderWith(const char* pixelSift) const {
    const std::filesystem::path plugins = config_.userDataFolder / "plugins";
    std::filesystem::create_directories(plugins);
    const std::filesystem::path bin = vl::test::BinDir();
    std::filesystem::copy_file(bin / "FieldScout.dll", plugins / "FieldScout.dll");
    std::filesystem::copy_file(bin / pixelSift, plugins / "PixelSift.dll");
    return plugins;
  }

  // A page of a shared sample at 150 dpi in 8-bit colour.
  cv::Mat RenderPage(const std::string& sample, LONG index) {
    ComPtr<IPdfDocument> doc;
    ComPtr<IPageList> pages;
    ComPtr<IPdfPage> page;
    if (FAILED(vl::editor::OpenPdfDocument(vl::test::SamplesDir() + "/pdf/" + sample, doc.put())) ||
        FAILED(doc->GetPages(pages.put())) || FAILED(pages->GetPage(index, page.put())))
      return {};
    fieldscout::PageRenderContext context;
    fieldscout::CopyHostInterfaces(&context, plugin_.get());
    auto option = vl::MakeCom<fieldscout::IntegerOption>(0);
    fieldscout::PageRenderRequest request;
    request.target = 1;
    request.page = page.get();
    request.resolution = 150;
    request.colourMode = 5;
    request.integerOption = option.get();
    if (fieldscout::RenderPageToBitmap(&context, &request) != S_OK || !request.bitmap) return {};
    cv::Mat bgr;
    cv::cvtColor(MatOf(request.bitmap.get()), bgr, cv::COLOR_BGRA2BGR);
    page = nullptr;
    pages = nullptr;
    doc->Close(0);
    return bgr;
  }

  ComPtr<IOperation> FindOperation() {
    ComPtr<IOperationFactory> factory;
    auto made = vl::MakeCom<fieldscout::PluginOperationFactory>(plugin_.get());
    ComPtr<IOperation> op;
    EXPECT_THAT(made->CreateOperation(host_->application(), fieldscout::PluginAtom(u"op.findLogos"), op.put()),
                HrIs(S_OK));
    return op;
  }

  struct Search {
    HRESULT hr = E_FAIL;
    std::vector<PSF_LOGO_REGION> regions;
    bool outputSet = false;
  };
  Search RunSearch(IOperation* op, IUnknown* input) {
    Search s;
    ComPtr<IValueTree> params;
    ComPtr<IValueNode> root, node;
    EXPECT_THAT(op->GetParams(params.put()), HrIs(S_OK));
    params->GetRoot(root.put());
    root->GetOrAddChild(u"Input", node.put());
    node->SetObject(input);
    s.hr = op->Do(0);
    ComPtr<IValueNode> output = fieldscout::GetChildByPath(root.get(), u"Output");
    s.outputSet = fieldscout::GetValueObject(output.get()) != nullptr;
    ComPtr<IUnknown> object = fieldscout::GetValueObject(fieldscout::GetChildByPath(root.get(), u"Options.ResRegions").get());
    if (auto regions = object ? object.query<ILogoRegions>() : nullptr) {
      INT n = 0;
      regions->GetCount(&n);
      for (INT i = 0; i < n; ++i) {
        PSF_LOGO_REGION r{};
        regions->GetRegion(i, &r);
        s.regions.push_back(r);
      }
    }
    return s;
  }

  // Adds the pictures straight as logos, checked, written at once.
  void AddLogos(const std::vector<cv::Mat>& pictures) {
    LogoList list(*plugin_);
    list.Fill();
    for (size_t i = 0; i < pictures.size(); ++i) {
      ComPtr<IHostBitmap> bitmap = BitmapOf(pictures[i], 6);
      const std::u16string name = u"Logo " + std::u16string(1, static_cast<char16_t>(u'A' + i));
      ASSERT_THAT(fieldscout::AddLogoFromBitmap(*plugin_, list, bitmap.get(),
                                                [&](std::u16string& answer) {
                                                  answer = name;
                                                  return S_OK;
                                                }),
                  HrIs(S_OK));
    }
  }
};

auto Answer(std::u16string text) {
  return [text](std::u16string& name) {
    name = text;
    return S_OK;
  };
}

TEST_F(LogoFinderTest, LogosFromEachSourceComeBackFromTheFileWithPictureAndKeyPoints) {
  const std::vector<cv::Mat> pictures = vl::test::DebianLogoPictures(2);
  ASSERT_EQ(pictures.size(), 2u) << "the libpng and leptonica sample images are missing";
  LogoList list(*plugin_);
  list.Fill();

  // From a file: an area of a page, drawn at 150 dpi.
  ComPtr<IPdfDocument> doc;
  ComPtr<IPageList> pages;
  ComPtr<IPdfPage> page;
  ASSERT_THAT(vl::editor::OpenPdfDocument(vl::test::SamplesDir() + "/pdf/pdflatex-image.pdf", doc.put()), HrIs(S_OK));
  doc->GetPages(pages.put());
  pages->GetPage(0, page.put());
  const double area[4] = {200, 450, 400, 580};
  EXPECT_THAT(fieldscout::AddLogoFromPageArea(*plugin_, list, page.get(), area, Answer(u"  Coati ")), HrIs(S_OK));
  page = nullptr;
  pages = nullptr;
  doc->Close(0);
  // From the clipboard: a 24-bit picture is stored as 32-bit.
  ASSERT_THAT(vl::editor::SetClipboardImage(BitmapOf(pictures[0], 5).get()), HrIs(S_OK));
  EXPECT_THAT(fieldscout::AddLogoFromClipboard(*plugin_, list, Answer(u"")), HrIs(S_OK));
  // From the image under a selection (a grey one), with a blank answer: the default name, made unique.
  // The given bitmap is converted in place: grey to 32-bit without alpha.
  ComPtr<IHostBitmap> grey = BitmapOf(pictures[1], 3);
  EXPECT_THAT(fieldscout::AddLogoFromBitmap(*plugin_, list, grey.get(), Answer(u"   ")), HrIs(S_OK));
  LONG greyFormat = 0;
  grey->GetFormat(&greyFormat);
  EXPECT_EQ(greyFormat, kBitmapBgrx32);
  // A cancelled prompt adds nothing; an empty clipboard is refused without a message.
  EXPECT_THAT(fieldscout::AddLogoFromBitmap(*plugin_, list, BitmapOf(pictures[1], 6).get(),
                                            [](std::u16string&) { return fieldscout::kLogoAddCancelled; }),
              HrIs(fieldscout::kLogoAddCancelled));
  vl::editor::SetClipboardImage(nullptr);
  EXPECT_THAT(fieldscout::AddLogoFromClipboard(*plugin_, list, Answer(u"x")), HrIs(E_INVALIDARG));
  ASSERT_EQ(list.size(), 3u);
  std::vector<fieldscout::LogoEntry> added;
  for (size_t i = 0; i < list.size(); ++i) added.push_back(list.row(i));
  // Grey pictures keep the layout without alpha, colour ones take the one with it.
  const LONG addedFormats[3] = {kBitmapBgra32, kBitmapBgra32, kBitmapBgrx32};
  for (size_t i = 0; i < 3; ++i) {
    LONG format = 0;
    added[i].picture->GetFormat(&format);
    EXPECT_EQ(format, addedFormats[i]) << i;
  }

  const std::vector<fieldscout::LogoEntry> stored = Reread();
  ASSERT_EQ(stored.size(), 3u);
  const std::u16string names[3] = {u"Coati", u"Untitled", u"Untitled 1"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::u16string_view(stored[i].name, SysStringLen(stored[i].name)), names[i]);
    EXPECT_EQ(stored[i].idText(), added[i].idText());
    EXPECT_EQ(stored[i].checked, 1);
    EXPECT_GT(stored[i].keyPoints.size(), 1000u);
    EXPECT_EQ(stored[i].keyPoints, added[i].keyPoints);
    LONG format = 0;
    stored[i].picture->GetFormat(&format);
    EXPECT_EQ(format, 6);
    cv::Mat a = MatOf(stored[i].picture.get()), b = MatOf(added[i].picture.get());
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
  }
  // The clipboard's picture is kept as it was given: the libpng image, trimmed, at full size.
  EXPECT_EQ(MatOf(stored[1].picture.get()).size(), pictures[0].size());
}

// A PixelSift root that takes no caller's pixels: nothing else of it is reached by an add.
class RootRefusingPixels final : public vl::ComObject<IPixelSiftInstance> {
 public:
  HRESULT STDMETHODCALLTYPE GetGeometryEngine(IGeometryEngine**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFormDetector(IFormDetector**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved1() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateImage(INT, INT, INT, INT, IPixelSiftImage**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WrapImageBuffer(void*, INT, INT, INT, INT, IPixelSiftImage** image) override {
    if (image) *image = nullptr;
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE GetCameraManager(ICameraManager**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLogoMatcher(ILogoMatcher**) override { return E_NOTIMPL; }
};

// Pixels PixelSift cannot take still make a logo, without key points; its picture is kept no larger
// than the ones PixelSift prepares (a whole page taken as a logo would weigh on every search), each
// pixel the mean of what it covers, and a small one as it was given.
TEST_F(LogoFinderTest, PixelsPixelSiftCannotTakeMakeALogoWithoutKeyPointsNoLargerThanTheOthers) {
  plugin_->pixelSiftPending = false;
  plugin_->pixelSiftRoot = vl::MakeCom<RootRefusingPixels>();
  // Left half red, right half blue, a one-pixel chequer on the red so that means show.
  auto picture = [](int width, int height) {
    cv::Mat m(height, width, CV_8UC3, cv::Scalar(200, 0, 0));
    m(cv::Rect(0, 0, width / 2, height)).setTo(cv::Scalar(0, 0, 255));
    for (int y = 0; y < height; ++y)
      for (int x = y % 2; x < width / 2; x += 2) m.at<cv::Vec3b>(y, x) = {0, 0, 155};
    return m;
  };
  const struct Row {
    const char* name;
    int width, height, expectedWidth, expectedHeight;
  } rows[] = {
      {"a page's size", 2000, 1200, 512, 307},
      {"tall", 600, 1800, 170, 512},
      {"small", 300, 120, 300, 120},
  };
  LogoList list(*plugin_);
  list.Fill();
  for (const Row& row : rows)
    ASSERT_THAT(fieldscout::AddLogoFromBitmap(*plugin_, list, BitmapOf(picture(row.width, row.height), 6).get(),
                                              Answer(u"plain")),
                HrIs(S_OK));
  plugin_->pixelSiftRoot = nullptr;
  const std::vector<fieldscout::LogoEntry> stored = Reread();
  ASSERT_EQ(stored.size(), std::size(rows));
  for (size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_TRUE(stored[i].keyPoints.empty());
    const cv::Mat kept = MatOf(stored[i].picture.get());
    ASSERT_EQ(kept.size(), cv::Size(rows[i].expectedWidth, rows[i].expectedHeight));
    const cv::Vec4b left = kept.at<cv::Vec4b>(kept.rows / 2, kept.cols / 4),
                    right = kept.at<cv::Vec4b>(kept.rows / 2, kept.cols * 3 / 4);
    EXPECT_EQ(right, cv::Vec4b(200, 0, 0, 255));
    if (kept.cols < rows[i].width) {
      EXPECT_NEAR(left[2], 205, 8);  // the chequer's mean, over 3 to 4 pixels a side
    } else {
      EXPECT_TRUE(left[2] == 255 || left[2] == 155);
    }
    EXPECT_EQ(left[0], 0);
  }
}

TEST_F(LogoFinderTest, ListEditsReachTheFileOnlyAfterTheQuietTimeAndAreNeverLost) {
  AddLogos(vl::test::DebianLogoPictures(4));
  ASSERT_EQ(fieldscout::GetLogoDatabase(*plugin_)->entries.size(), 4u);

  // A fake timer: the flush is due 300 ms after the last change.
  LONG now = 0, due = -1;
  auto list = std::make_unique<LogoList>(*plugin_, fieldscout::kDefaultLogoName,
                                         [&](bool start) { due = start ? now + fieldscout::kLogoFlushDelayMs : -1; });
  list->Fill();
  auto advance = [&](LONG ms) {
    now += ms;
    if (due >= 0 && now >= due) {
      EXPECT_THAT(list->Flush(), HrIs(S_OK));
    }
  };
  const std::string before = ReadFile(DatabaseFile());
  EXPECT_FALSE(list->Rename(0, u"Logo A"));  // its own name: nothing to write
  EXPECT_EQ(due, -1);
  EXPECT_TRUE(list->Rename(0, u"First"));
  advance(100);
  list->CheckAll(false);
  advance(100);
  list->Remove({2});
  advance(299);
  EXPECT_EQ(ReadFile(DatabaseFile()), before) << "written before the quiet time was over";
  advance(1);
  EXPECT_FALSE(list->HasPendingEdits());
  {
    std::vector<fieldscout::LogoEntry> stored = Reread();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(std::u16string_view(stored[0].name, SysStringLen(stored[0].name)), u"First");
    EXPECT_EQ(std::u16string_view(stored[2].name, SysStringLen(stored[2].name)), u"Logo D");
    for (const auto& e : stored) EXPECT_EQ(e.checked, 0);
  }

  // Check all, then the dialog closes at once: the edit is still written.
  list = std::make_unique<LogoList>(*plugin_, fieldscout::kDefaultLogoName, [&](bool start) {
    due = start ? now + fieldscout::kLogoFlushDelayMs : -1;
  });
  list->Fill();
  list->CheckAll(true);
  advance(10);
  list.reset();
  {
    std::vector<fieldscout::LogoEntry> stored = Reread();
    ASSERT_EQ(stored.size(), 3u);
    for (const auto& e : stored) EXPECT_EQ(e.checked, 1);
  }

  // A save that fails keeps the file whole and the edits pending; the next flush writes them.
  list = std::make_unique<LogoList>(*plugin_, fieldscout::kDefaultLogoName, [](bool) {});
  list->Fill();
  fieldscout::GetLogoDatabase(*plugin_);  // the tree is loaded before the file system fails
  const std::string whole = ReadFile(DatabaseFile());
  list->Remove({0, 1});
  host_->FailCall("IStorageServices::GetFileSystem", E_ACCESSDENIED);
  EXPECT_TRUE(FAILED(list->Flush()));
  EXPECT_TRUE(list->HasPendingEdits());
  EXPECT_EQ(ReadFile(DatabaseFile()), whole);
  EXPECT_EQ(fieldscout::GetLogoDatabase(*plugin_)->entries.size(), 3u);
  host_->ClearFaults();
  EXPECT_THAT(list->Flush(), HrIs(S_OK));
  list.reset();
  EXPECT_EQ(Reread().size(), 1u);
}

TEST_F(LogoFinderTest, AnAddedThenRemovedLogoLeavesNothingAndAnAddedThenChangedOneIsStored) {
  const std::vector<cv::Mat> pictures = vl::test::DebianLogoPictures(2);
  LogoList list(*plugin_, fieldscout::kDefaultLogoName, [](bool) {});
  list.Fill();
  ASSERT_THAT(fieldscout::AddLogoFromBitmap(*plugin_, list, BitmapOf(pictures[0], 6).get(), Answer(u"kept")), HrIs(S_OK));
  ASSERT_THAT(fieldscout::AddLogoFromBitmap(*plugin_, list, BitmapOf(pictures[1], 6).get(), Answer(u"gone")), HrIs(S_OK));
  list.SetChecked(0, false);
  list.Rename(0, u"renamed");
  list.Remove({1});
  EXPECT_THAT(list.Flush(), HrIs(S_OK));
  const std::vector<fieldscout::LogoEntry> stored = Reread();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(std::u16string_view(stored[0].name, SysStringLen(stored[0].name)), u"renamed");
  EXPECT_EQ(stored[0].checked, 0);
  EXPECT_FALSE(stored[0].keyPoints.empty());
}

TEST_F(LogoFinderTest, MakeUniqueLogoName) {
  LogoList list(*plugin_, u"Untitled", [](bool) {});
  list.Fill();
  for (const char16_t* name : {u"Acme", u"Acme 1", u"Untitled"}) {
    fieldscout::LogoEntry e;
    e.name = SysAllocString(name);
    list.AddLogoEntry(e);
  }
  list.AddLogoEntry(fieldscout::LogoEntry());  // nameless: shows the default name
  const struct {
    const char16_t* base;
    const char16_t* unique;
  } cases[] = {{u"Acme", u"Acme 2"}, {u"acme", u"acme"}, {u" Fresh ", u"Fresh"}, {u"", u"Untitled 1"},
               {u"Untitled", u"Untitled 1"}};
  for (const auto& c : cases) EXPECT_EQ(list.MakeUniqueLogoName(c.base), c.unique) << vl::editor::ToUtf8(c.base);
}

TEST_F(LogoFinderTest, FindsPrintedLogosScaledTurnedAndScannedAndNothingElsewhere) {
  const std::vector<cv::Mat> logos = vl::test::DebianLogoPictures(3);
  ASSERT_EQ(logos.size(), 3u);
  AddLogos(logos);
  ComPtr<IOperation> op = FindOperation();
  ASSERT_TRUE(op);

  const struct {
    const char* sample;
    LONG page;
    int logo;  // -1: no logo printed
    double scale, degrees;
    float x, y;
  } cases[] = {
      {"pdflatex-4-pages.pdf", 0, 0, 1.0, 0.0, 900, 300},  {"pdflatex-4-pages.pdf", 1, 1, 0.5, 3.0, 300, 1400},
      {"pdflatex-4-pages.pdf", 2, 2, 2.0, -5.0, 620, 900}, {"libreoffice-form.pdf", 0, 1, 1.4, 5.0, 600, 500},
      {"pdflatex-forms.pdf", 0, 0, 0.7, -2.0, 250, 250},   {"pdflatex-4-pages.pdf", 3, -1, 0, 0, 0, 0},
      {"libreoffice-form.pdf", 0, -1, 0, 0, 0, 0},         {"pdflatex-image.pdf", 0, -1, 0, 0, 0, 0},
  };
  unsigned seed = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sample) + " page " + std::to_string(c.page + 1) + " logo " + std::to_string(c.logo));
    cv::Mat page = RenderPage(c.sample, c.page);
    ASSERT_FALSE(page.empty());
    vl::test::PlacedLogo truth;
    if (c.logo >= 0)
      truth = vl::test::PasteLogo(page, logos[static_cast<size_t>(c.logo)], {c.logo, c.scale, c.degrees, {c.x, c.y}});
    vl::test::PrintAndScan(page, seed++);
    ComPtr<IHostBitmap> bitmap = BitmapOf(page, 6);
    const Search s = RunSearch(op.get(), bitmap.get());
    EXPECT_THAT(s.hr, HrIs(S_OK));
    EXPECT_TRUE(s.outputSet);
    if (c.logo < 0) {
      EXPECT_TRUE(s.regions.empty());
      continue;
    }
    ASSERT_EQ(s.regions.size(), 1u);
    EXPECT_EQ(s.regions[0].logo, c.logo);
    cv::Point2f found[4];
    for (int i = 0; i < 4; ++i) found[i] = {s.regions[0].corners[i].x, s.regions[0].corners[i].y};
    EXPECT_GE(vl::test::OutlineIoU(found, truth.corners), 0.8);
  }
}

TEST_F(LogoFinderTest, FindLogosResults) {
  ComPtr<IOperation> op = FindOperation();
  ComPtr<IHostBitmap> page = BitmapOf(cv::Mat(200, 300, CV_8UC3, cv::Scalar(255, 255, 255)), 6);
  // Before any parameter request the run has no tree to read.
  EXPECT_THAT(op->Do(0), HrIs(E_POINTER));
  // No logo at all, then one unchecked: S_FALSE and no outputs.
  Search s = RunSearch(op.get(), page.get());
  EXPECT_THAT(s.hr, HrIs(S_FALSE));
  EXPECT_FALSE(s.outputSet);
  AddLogos(vl::test::DebianLogoPictures(1));
  {
    LogoList list(*plugin_, fieldscout::kDefaultLogoName, [](bool) {});
    list.Fill();
    list.CheckAll(false);
  }
  ComPtr<IValueTree> params;
  ComPtr<IValueNode> root;
  op->GetParams(params.put());
  params->GetRoot(root.put());
  VARIANT_BOOL has = VARIANT_TRUE;
  root->ReadBool(u"Options.HasSelectedItems", VARIANT_TRUE, &has);
  EXPECT_EQ(has, VARIANT_FALSE);
  s = RunSearch(op.get(), page.get());
  EXPECT_THAT(s.hr, HrIs(S_FALSE));
  EXPECT_FALSE(s.outputSet);
  {
    LogoList list(*plugin_, fieldscout::kDefaultLogoName, [](bool) {});
    list.Fill();
    list.CheckAll(true);
  }
  op->GetParams(params.put());
  root->ReadBool(u"Options.HasSelectedItems", VARIANT_FALSE, &has);
  EXPECT_EQ(has, VARIANT_TRUE);

  // Inputs that cannot be searched fail, and leave the outputs alone.
  ComPtr<IValueTree> tree;
  plugin_->utilities()->NewValueTree(tree.put());
  EXPECT_THAT(RunSearch(op.get(), nullptr).hr, HrIs(E_INVALIDARG));
  EXPECT_THAT(RunSearch(op.get(), tree.get()).hr, HrIs(E_INVALIDARG));
  // A page without the logo: S_OK, the outputs set, no region.
  s = RunSearch(op.get(), page.get());
  EXPECT_THAT(s.hr, HrIs(S_OK));
  EXPECT_TRUE(s.outputSet);
  EXPECT_TRUE(s.regions.empty());

  // The format map of editor bitmaps to PixelSift's.
  const std::pair<LONG, INT> formats[] = {{3, 5}, {4, 6}, {5, 1}, {6, 4}, {2, 0}, {7, 0}};
  for (auto [editor, pixelSift] : formats) EXPECT_EQ(fieldscout::PixelSiftFormatOf(editor), pixelSift) << editor;
}

}  // namespace

namespace {

std::string RunVellora(const std::filesystem::path& userData, const std::string& arguments, int* code) {
  return vl::test::RunCommand(
      vl::test::BinDir() + "/vellora --user-data '" + userData.string() + "' " + arguments + " 2>&1", code);
}

TEST_F(LogoFinderTest, VelloraAddsALogoFromAnImageAndFindsItWhereItIsPrinted) {
  // The photograph of the sample page, cut from its 150 dpi drawing, is the logo's image file.
  const std::string sample = vl::test::SamplesDir() + "/pdf/pdflatex-image.pdf";
  cv::Mat page = RenderPage("pdflatex-image.pdf", 0);
  ASSERT_FALSE(page.empty());
  const std::filesystem::path image = config_.userDataFolder / "coati.png";
  std::filesystem::create_directories(config_.userDataFolder);
  ASSERT_TRUE(cv::imwrite(image.string(), page(cv::Rect(417, 546, 416, 271))));
  const std::filesystem::path data = config_.userDataFolder / "vellora";

  int code = -1;
  std::string out = RunVellora(data, "logos add '" + image.string() + "' --name Coati", &code);
  ASSERT_EQ(code, 0) << out;
  // "added ID  ...": a new id is the 35 characters of a GUID in dotted groups.
  const size_t added = out.find("added ");
  ASSERT_NE(added, std::string::npos) << out;
  const std::string id = out.substr(added + 6, out.find(' ', added + 6) - (added + 6));
  EXPECT_EQ(id.size(), 35u) << out;

  out = RunVellora(data, "find-logos '" + sample + "'", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("1 logo found"), std::string::npos) << out;
  EXPECT_NE(out.find("page 1  " + id + " \"Coati\""), std::string::npos) << out;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  const size_t box = out.find('[');
  ASSERT_NE(box, std::string::npos) << out;
  ASSERT_EQ(std::sscanf(out.c_str() + box, "[%lf %lf %lf %lf]", &x0, &y0, &x1, &y1), 4) << out;
  // Where the cut was taken, in page points (y upward).
  EXPECT_NEAR(x0, 200, 3);
  EXPECT_NEAR(x1, 400, 3);
  EXPECT_NEAR(y0, 450, 3);
  EXPECT_NEAR(y1, 580, 3);

  out = RunVellora(data, "find-logos '" + vl::test::SamplesDir() + "/pdf/pdflatex-4-pages.pdf' --pages 1-2", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("0 logos found"), std::string::npos) << out;

  out = RunVellora(data, "logos rename " + id + " 'Nasua'", &code);
  EXPECT_EQ(code, 0) << out;
  out = RunVellora(data, "logos list", &code);
  EXPECT_NE(out.find("[x] \"Nasua\""), std::string::npos) << out;
  out = RunVellora(data, "logos remove " + id, &code);
  EXPECT_EQ(code, 0) << out;
  out = RunVellora(data, "find-logos '" + sample + "'", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("no checked logo"), std::string::npos) << out;

  // Wrong input is refused with a message and a non-zero exit.
  const std::pair<std::string, const char*> refused[] = {
      {"logos add '" + (config_.userDataFolder / "missing.png").string() + "'", "cannot read the image"},
      {"logos remove {00000000-0000-0000-0000-000000000000}", "no logo with the id"},
      {"logos add-from '" + sample + "' --page 1 --rect 10,10,5,5", "usage"},
      {"find-logos '" + sample + "' --pages 2", "not a page range"},
  };
  for (const auto& [arguments, says] : refused) {
    out = RunVellora(data, arguments, &code);
    EXPECT_NE(code, 0) << arguments;
    EXPECT_NE(out.find(says), std::string::npos) << arguments << "\n" << out;
  }
}

// A PixelSift without its export is said in words, whether or not a logo is checked, and the run
// fails: it is no search that found nothing.
TEST_F(LogoFinderTest, VelloraSaysPixelSiftCannotBeLoaded) {
  const std::filesystem::path plugins = PluginFolderWith("ExportlessPixelSift.dll");
  const std::string sample = vl::test::SamplesDir() + "/pdf/pdflatex-image.pdf";
  const std::filesystem::path data = config_.userDataFolder / "vellora";
  int code = -1;
  for (const bool withLogo : {false, true}) {
    SCOPED_TRACE(withLogo ? "a checked logo" : "no logo");
    if (withLogo) {
      const std::string added = RunVellora(data, "logos add-from '" + sample + "' --page 1 --image 1", &code);
      ASSERT_EQ(code, 0) << added;
    }
    const std::string out = RunVellora(data, "--plugin-dir '" + plugins.string() + "' find-logos '" + sample + "'", &code);
    EXPECT_NE(code, 0) << out;
    EXPECT_NE(out.find("The library PixelSift.dll could not be loaded."), std::string::npos) << out;
    EXPECT_EQ(out.find("no checked logo"), std::string::npos) << out;
    EXPECT_EQ(out.find("logos found"), std::string::npos) << out;
  }
}

// Adding a logo from the selection, from the command and from the manager's list, needs PixelSift:
// without it the load error is said, as for the other commands that need it.
TEST_F(LogoFinderTest, AddingALogoWithoutPixelSiftSaysItCannotBeLoaded) {
  const std::filesystem::path plugins = PluginFolderWith("ExportlessPixelSift.dll");
  const std::string sample = vl::test::SamplesDir() + "/pdf/pdflatex-image.pdf";
  const std::string common = "--plugin-dir '" + plugins.string() + "' commands --doc '" + sample +
                             "' --region 1:50,50,300,300 --steps 'text:name.edt=Mine; press:btn.ok' ";
  const struct {
    const char* name;
    std::string arguments;
  } rows[] = {
      {"the add command", "--steps '@findlogos.dlg advance:2000; press:btn.ok' --exec cmd.addLogoToDB"},
      {"the manager's add",
       "--steps '@findlogos.dlg command:cmd.logolist.add.fromSelection; press:btn.ok' --exec cmd.manageLogoDB"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int code = -1;
    const std::string out = RunVellora(config_.userDataFolder / "vellora", common + row.arguments, &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("message box: The library PixelSift.dll could not be loaded."), std::string::npos) << out;
    EXPECT_EQ(out.find("The logo could not be added."), std::string::npos) << out;
  }
}

}  // namespace
