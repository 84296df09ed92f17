// Documents, page lists and drawing of the stand-in editor over the PDF engine.
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"

#include "com/object.h"
#include "platform/editor/pdf_fixture.h"
#include "support/hr_matchers.h"
#include "support/pdf_objects.h"
#include "support/test_paths.h"
#include "win32/string.h"
#include "support/null_progress.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <vector>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

// Written again in each test that asks: a scratch file goes when the test that made it ends.
std::filesystem::path Fixture() {
  const std::filesystem::path file = vl::test::ScratchPath("pdf-test-fixture.pdf");
  // With an error code exists does not throw. It answers false when the look-up fails, and the
  // fixture is then written.
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) vl::test::WriteFixturePdf(file);
  return file;
}

// Opens the file and hands back page 0, or null when a step fails, which callers check with
// ASSERT_TRUE. The document and the list are released on return, so the tests that use the page
// rely on it working without them held.
ComPtr<IPdfPage> FirstPage(const std::filesystem::path& file) {
  ComPtr<IPdfDocument> doc;
  EXPECT_THAT(vl::editor::OpenPdfDocument(file, doc.put()), HrIs(S_OK));
  ComPtr<IPageList> pages;
  ComPtr<IPdfPage> page;
  if (doc && SUCCEEDED(doc->GetPages(pages.put()))) pages->GetPage(0, page.put());
  return page;
}

// Leaves out the kinds whose bit is set in the mask: kind k is refused when the mask has 1 << k. A
// mask of 2 has bit 1 alone and refuses kind 1; a mask of 0 refuses nothing.
class MaskFilter : public vl::ComObject<IObjectFilter> {
 public:
  explicit MaskFilter(LONG mask) : mask_(mask) {}
  HRESULT STDMETHODCALLTYPE Match(const LONG*, LONG, IPageContentObject* object, VARIANT_BOOL* answer) override {
    LONG kind = 0;
    object->GetKind(&kind);
    // Noted before the mask is looked at, so the set also holds the kinds that were refused.
    kinds.insert(kind);
    // The answer is written only to refuse. For an object that may be drawn it stays as the caller
    // set it.
    if (mask_ & (1 << kind)) *answer = VARIANT_FALSE;
    return S_OK;
  }
  std::set<LONG> kinds;

 private:
  LONG mask_;
};

// Lets a drawing begin and then cancels it: the first two polls answer no, the third and later
// ones yes.
class CancelledProgress : public vl::test::NullProgress {
 public:
  HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* cancelled) override {
    *cancelled = ++polls > 2 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // Success with a null source: this progress offers no other signal, so the drawing can learn of
  // the cancellation only by polling IsCancelled.
  HRESULT STDMETHODCALLTYPE GetCancelSource(ICancelSource** source) override {
    *source = nullptr;
    return S_OK;
  }
  // Counts over the object's whole life, so each drawing needs a new object to get its two polls
  // that answer no.
  int polls = 0;
};

class IndexSet : public vl::ComObject<IIndexSet> {
 public:
  // Both ends belong to the range: Include(1, 2) adds 1 and 2, and Include(0, 0) adds just 0. A
  // last below first adds nothing.
  HRESULT STDMETHODCALLTYPE Include(LONG first, LONG last) override {
    for (LONG i = first; i <= last; ++i) set.insert(i);
    return S_OK;
  }
  // S_FALSE is a success code too, so a caller must compare with S_OK; SUCCEEDED would hold for
  // both answers.
  HRESULT STDMETHODCALLTYPE Contains(LONG index) override { return set.count(index) ? S_OK : S_FALSE; }
  std::set<LONG> set;
};

// One pixel for each point, turned upside down: a page point (x, y) lands at (x, 792 - y), because
// PDF counts y from the bottom and the rows count from the top. The point (350, 350) thus falls in
// row 442.
constexpr double kPageMatrix72[6] = {1, 0, 0, -1, 0, 792};
constexpr LONG kPageRect72[4] = {0, 0, 612, 792};

// Dark pixels (below 128) of a grey image inside a region.
int DarkPixels(const BYTE* pixels, LONG stride, const vl::test::FixtureRegion& r) {
  // The region's right and lower edges are left out, so one of 80 by 80 counts at most 6400. The
  // stride is in bytes, which are pixels here because a grey image has one byte for each.
  int dark = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) dark += pixels[y * stride + x] < 128;
  return dark;
}

// Draws the page on a white grey bitmap of its full size. A null filter is passed on as it is. A
// caller that expects a failure passes result and judges the code itself; otherwise anything but
// S_OK fails the test here.
ComPtr<IHostBitmap> DrawGrey(IPdfPage* page, IObjectFilter* filter, HRESULT* result = nullptr,
                             IProgress* progress = nullptr) {
  ComPtr<IHostBitmap> bitmap;
  EXPECT_THAT(vl::editor::NewHostBitmap(612, 792, kBitmapGrey8, 0xFFFFFFFF, bitmap.put()), HrIs(S_OK));
  ComPtr<IDrawOptions> options;
  vl::editor::NewDrawOptions(options.put());
  options->SetObjectFilter(filter);
  HRESULT hr = page->DrawToBitmap(bitmap.get(), kPageRect72, kPageMatrix72, nullptr, options.get(), progress);
  if (result)
    *result = hr;
  else
    EXPECT_THAT(hr, HrIs(S_OK));
  return bitmap;
}

TEST(PdfDocuments, OpenReportsPagesBoxesAndRotation) {
  ComPtr<IPdfDocument> doc;
  ASSERT_THAT(vl::editor::OpenPdfDocument(vl::test::SamplesDir() + "/pdf/pdflatex-4-pages.pdf", doc.put()),
              HrIs(S_OK));
  ComPtr<IPageList> pages;
  ASSERT_THAT(doc->GetPages(pages.put()), HrIs(S_OK));
  LONG count = 0;
  EXPECT_THAT(pages->GetCount(&count), HrIs(S_OK));
  EXPECT_EQ(count, 4);
  ComPtr<IPdfPage> page;
  // Four pages have the indexes 0 to 3, so 4 is the first one past the end. The -1 that means
  // "append" to InsertPage is no page to GetPage.
  EXPECT_THAT(pages->GetPage(4, page.put()), HrIs(E_INVALIDARG));
  EXPECT_THAT(pages->GetPage(-1, page.put()), HrIs(E_INVALIDARG));

  page = FirstPage(Fixture());
  ASSERT_TRUE(page);
  double box[4] = {};
  EXPECT_THAT(page->GetBox(kBoxCrop, box), HrIs(S_OK));
  // The box is left, bottom, right, top. Its lower left corner is at 0, so these two are also the
  // width and the height.
  EXPECT_EQ(box[2], 612);
  EXPECT_EQ(box[3], 792);
  EXPECT_THAT(page->GetBox(7, box), HrIs(E_INVALIDARG));
  LONG rotation = -1;
  EXPECT_THAT(page->GetRotation(&rotation), HrIs(S_OK));
  EXPECT_EQ(rotation, 0);
  EXPECT_THAT(page->SetRotation(-90), HrIs(S_OK));
  EXPECT_THAT(page->GetRotation(&rotation), HrIs(S_OK));
  // Angles are brought into the range from 0 up to 360: -90 + 360 = 270.
  EXPECT_EQ(rotation, 270);
  // Only quarter turns are rotations of a page, and 45 is not a multiple of 90.
  EXPECT_THAT(page->SetRotation(45), HrIs(E_INVALIDARG));
}

TEST(PdfDocuments, OpenFailures) {
  ComPtr<IPdfDocument> doc;
  EXPECT_THAT(vl::editor::OpenPdfDocument("/nonexistent/x.pdf", doc.put()),
              HrIs(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
  auto junk = vl::test::ScratchPath("pdf-test-junk.pdf");
  std::ofstream(junk) << "not a pdf at all";
  EXPECT_TRUE(FAILED(vl::editor::OpenPdfDocument(junk, doc.put())));
  // Neither failure may leave a document behind in the pointer passed in.
  EXPECT_FALSE(doc);
}

TEST(PdfDocuments, NewDocumentPagesAreInsertedDeletedAndSaved) {
  ComPtr<IPdfDocument> doc;
  ASSERT_THAT(vl::editor::NewPdfDocument(doc.put()), HrIs(S_OK));
  ComPtr<IPageList> pages;
  ASSERT_THAT(doc->GetPages(pages.put()), HrIs(S_OK));
  // Widths 100, 200, 300 appended, then 50 put first: 50, 100, 200, 300.
  for (double width : {100.0, 200.0, 300.0}) {
    const double box[4] = {0, 0, width, 400};
    // An index of -1 appends, and a caller that does not want the new page passes null for it.
    EXPECT_THAT(pages->InsertPage(-1, box, nullptr), HrIs(S_OK));
  }
  const double first[4] = {0, 0, 50, 400};
  ComPtr<IPdfPage> page;
  EXPECT_THAT(pages->InsertPage(0, first, page.put()), HrIs(S_OK));
  const double empty[4] = {0, 0, 0, 400};
  EXPECT_THAT(pages->InsertPage(-1, empty, nullptr), HrIs(E_INVALIDARG));
  // The list has four pages at this point, so 9 lies past any place where a page could go.
  EXPECT_THAT(pages->InsertPage(9, first, nullptr), HrIs(E_INVALIDARG));

  auto set = vl::MakeCom<IndexSet>();
  // Takes the second and third of 50, 100, 200, 300, which leaves 50 and 300.
  set->Include(1, 2);
  EXPECT_THAT(pages->DeletePages(set.get()), HrIs(S_OK));
  // The page object handed out before stays the page it was.
  double box[4] = {};
  EXPECT_THAT(page->GetBox(kBoxMedia, box), HrIs(S_OK));
  EXPECT_EQ(box[2], 50);

  auto file = vl::test::ScratchPath("pdf-test-new.pdf");
  ASSERT_THAT(doc->SaveAs(vl::win32::Utf8ToUtf16(file.string()).c_str()), HrIs(S_OK));
  // No partly written file may stay beside the finished one after a save that succeeded.
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".part"));
  ComPtr<IPdfDocument> reread;
  ASSERT_THAT(vl::editor::OpenPdfDocument(file, reread.put()), HrIs(S_OK));
  ComPtr<IPageList> rereadPages;
  reread->GetPages(rereadPages.put());
  LONG count = 0;
  rereadPages->GetCount(&count);
  ASSERT_EQ(count, 2);
  std::vector<double> widths;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IPdfPage> p;
    rereadPages->GetPage(i, p.put());
    p->GetBox(kBoxMedia, box);
    widths.push_back(box[2]);
  }
  // Read from the saved file and not from the document in memory, so the order and the deletion
  // have both reached the disk.
  EXPECT_EQ(widths, (std::vector<double>{50, 300}));
}

// Pages appended to a long document go after its last page, and the page handed back is the one
// the document lists there, also in a page tree of several levels. Appending is now a step from
// the last page, where it once walked all the pages before it.
TEST(PdfDocuments, PagesAppendedToALongDocumentGoAtItsEnd) {
  constexpr int kPages = 30000;
  const std::filesystem::path file = vl::test::ScratchPath("pdf-test-long.pdf");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << vl::test::PdfOfFlatPageList(kPages);
  ComPtr<IPdfDocument> doc;
  ASSERT_THAT(vl::editor::OpenPdfDocument(file, doc.put()), HrIs(S_OK));
  ComPtr<IPageList> pages;
  ASSERT_THAT(doc->GetPages(pages.put()), HrIs(S_OK));
  constexpr LONG kAppended = 300;
  ComPtr<IPdfPage> last;
  for (LONG i = 0; i < kAppended; ++i) {
    // The widths run from 100 to 106 and start over, so neighbouring pages differ in size.
    const double box[4] = {0, 0, 100.0 + i % 7, 400};
    // Lets go of the page from the last round, so that the pointer is empty when it receives the
    // next one.
    last = nullptr;
    ASSERT_THAT(pages->InsertPage(-1, box, last.put()), HrIs(S_OK));
  }
  LONG count = 0, index = -1;
  ASSERT_THAT(pages->GetCount(&count), HrIs(S_OK));
  EXPECT_EQ(count, kPages + kAppended);
  ASSERT_THAT(last->GetIndex(&index), HrIs(S_OK));
  // Indexes start at 0: 30000 + 300 pages put the last one at 30299.
  EXPECT_EQ(index, kPages + kAppended - 1);
  ComPtr<IPdfPage> asked;
  ASSERT_THAT(pages->GetPage(kPages + kAppended - 1, asked.put()), HrIs(S_OK));
  // The same object and not merely an equal page: the one that the last insertion handed back is
  // the one listed at the end.
  EXPECT_EQ(asked.get(), last.get());

  // Two levels: the first node holds pages 100 and 200, the second page 300.
  const std::filesystem::path nested = vl::test::ScratchPath("pdf-test-nested.pdf");
  std::ofstream(nested, std::ios::binary | std::ios::trunc) << vl::test::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 100 400] >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 400] >>",
      "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 300 400] >>",
  });
  ComPtr<IPdfDocument> tree;
  ASSERT_THAT(vl::editor::OpenPdfDocument(nested, tree.put()), HrIs(S_OK));
  ComPtr<IPageList> treePages;
  ASSERT_THAT(tree->GetPages(treePages.put()), HrIs(S_OK));
  for (double width : {400.0, 500.0}) {
    const double box[4] = {0, 0, width, 400};
    ASSERT_THAT(treePages->InsertPage(-1, box, nullptr), HrIs(S_OK));
  }
  // Saved under another name, so the document does not write over the file it was opened from.
  const std::filesystem::path saved = vl::test::ScratchPath("pdf-test-nested-appended.pdf");
  ASSERT_THAT(tree->SaveAs(vl::win32::Utf8ToUtf16(saved.string()).c_str()), HrIs(S_OK));
  ComPtr<IPdfDocument> reread;
  ASSERT_THAT(vl::editor::OpenPdfDocument(saved, reread.put()), HrIs(S_OK));
  ComPtr<IPageList> rereadPages;
  ASSERT_THAT(reread->GetPages(rereadPages.put()), HrIs(S_OK));
  ASSERT_THAT(rereadPages->GetCount(&count), HrIs(S_OK));
  std::vector<double> widths;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IPdfPage> p;
    double box[4] = {};
    ASSERT_THAT(rereadPages->GetPage(i, p.put()), HrIs(S_OK));
    p->GetBox(kBoxMedia, box);
    widths.push_back(box[2]);
  }
  // The 400 and 500 come after the 300 of the second node, so appending went to the end of the
  // whole tree and not to the end of its first node.
  EXPECT_EQ(widths, (std::vector<double>{100, 200, 300, 400, 500}));
}

// One page is one object while the document lives: asked again, through another page list, after
// the caller let it go, or after pages were put before it or removed around it.
TEST(PdfDocuments, APageIsOneObjectWhileTheDocumentLives) {
  ComPtr<IPdfDocument> doc;
  ASSERT_THAT(vl::editor::NewPdfDocument(doc.put()), HrIs(S_OK));
  ComPtr<IPageList> pages, others;
  ASSERT_THAT(doc->GetPages(pages.put()), HrIs(S_OK));
  const double box[4] = {0, 0, 100, 100};
  ASSERT_THAT(pages->InsertPage(-1, box, nullptr), HrIs(S_OK));
  // A plain pointer that holds no reference. It stays usable after the block below only because
  // the document keeps its pages, which is what this test is about, so doc must outlive each use.
  IPdfPage* first = nullptr;
  {
    ComPtr<IPdfPage> page;
    ASSERT_THAT(pages->GetPage(0, page.put()), HrIs(S_OK));
    first = page.get();
  }
  // Returns a counted pointer. In the comparisons below that temporary lives to the end of the
  // statement, so the address taken from it belongs to a live page.
  auto pageAt = [](IPageList* list, LONG index) {
    ComPtr<IPdfPage> page;
    EXPECT_THAT(list->GetPage(index, page.put()), HrIs(S_OK));
    return page;
  };
  // A second list of the same document; changes made through the first have to show in it.
  ASSERT_THAT(doc->GetPages(others.put()), HrIs(S_OK));
  EXPECT_EQ(pageAt(pages.get(), 0).get(), first);
  EXPECT_EQ(pageAt(others.get(), 0).get(), first);

  ComPtr<IPdfPage> inserted;
  ASSERT_THAT(pages->InsertPage(0, box, inserted.put()), HrIs(S_OK));
  EXPECT_EQ(pageAt(others.get(), 0).get(), inserted.get());
  EXPECT_EQ(pageAt(others.get(), 1).get(), first);
  // A value that is neither a real index nor the -1 of a removed page, so a call that left it
  // untouched would be noticed.
  LONG index = -5;
  EXPECT_THAT(first->GetIndex(&index), HrIs(S_OK));
  EXPECT_EQ(index, 1);

  auto set = vl::MakeCom<IndexSet>();
  set->Include(0, 0);
  ASSERT_THAT(pages->DeletePages(set.get()), HrIs(S_OK));
  EXPECT_THAT(inserted->GetIndex(&index), HrIs(S_OK));
  // A removed page that the caller still holds goes on answering, and reports -1 because it has no
  // place in the document.
  EXPECT_EQ(index, -1);
  EXPECT_EQ(pageAt(others.get(), 0).get(), first);
  EXPECT_THAT(first->GetIndex(&index), HrIs(S_OK));
  EXPECT_EQ(index, 0);
  ComPtr<IPdfPage> none;
  EXPECT_THAT(pages->GetPage(1, none.put()), HrIs(E_INVALIDARG));
}

TEST(PdfDrawing, MasksLeaveOutTheirKinds) {
  struct Row {
    // The bits of the kinds to leave out: 2 is bit 1, the text, and 0x23 is 32 + 2 + 1, bits 5, 1
    // and 0, which leaves only the image.
    LONG mask;
    bool text, path, shading, image;
  } rows[] = {
      {0, true, true, true, true},
      {2, false, true, true, true},
      {0x23, false, false, false, true},
  };
  auto page = FirstPage(Fixture());
  ASSERT_TRUE(page);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mask);
    // A new filter for each row, because the kinds it has seen add up over its life.
    auto filter = vl::MakeCom<MaskFilter>(row.mask);
    auto bitmap = DrawGrey(page.get(), filter.get());
    BYTE* pixels = nullptr;
    LONG stride = 0;
    bitmap->GetPixels(&pixels, &stride);
    // Letters cover only part of their region, so the text is judged by a threshold. The other
    // three fill theirs, and each of their 80 x 80 = 6400 pixels must be dark.
    EXPECT_EQ(DarkPixels(pixels, stride, vl::test::kFixtureText) > 500, row.text);
    EXPECT_EQ(DarkPixels(pixels, stride, vl::test::kFixturePath) == 80 * 80, row.path);
    EXPECT_EQ(DarkPixels(pixels, stride, vl::test::kFixtureShading) == 80 * 80, row.shading);
    EXPECT_EQ(DarkPixels(pixels, stride, vl::test::kFixtureImage) == 80 * 80, row.image);
    // The filter is asked about the refused kinds as well, so the set is the same for each mask.
    EXPECT_EQ(filter->kinds, (std::set<LONG>{kContentPath, kContentText, kContentShading, kContentImage}));
  }
}

TEST(PdfDrawing, BackgroundsStayAsTheTargetHadThem) {
  auto page = FirstPage(Fixture());
  ASSERT_TRUE(page);
  auto bitmap = DrawGrey(page.get(), nullptr);
  BYTE* pixels = nullptr;
  LONG stride = 0;
  bitmap->GetPixels(&pixels, &stride);
  // A spot in row 700 and column 500 where the page draws nothing, so it keeps the white the
  // bitmap was made with.
  EXPECT_EQ(pixels[700 * stride + 500], 255);
  EXPECT_EQ(pixels[25 * stride + 25], 0);  // the corner marker

  // Three bytes for each pixel, all zero, so this target starts out black where the bitmap above
  // started white.
  std::vector<BYTE> rows(612 * 3 * 792, 0);
  ASSERT_THAT(page->DrawToBuffer(rows.data(), 612 * 3, 1, kPageRect72, kPageMatrix72, nullptr, nullptr, nullptr),
              HrIs(S_OK));
  // The same empty spot is still 0: without a render target the page brings no paper of its own.
  EXPECT_EQ(rows[(700 * 612 + 500) * 3], 0);
  // The image's grey 0x10 arrives in all three channels.
  size_t image = (442 * 612 + 350) * 3;
  EXPECT_NEAR(rows[image], 0x10, 2);
  EXPECT_NEAR(rows[image + 2], 0x10, 2);
}

TEST(PdfDrawing, ArgumentsAndSizeCaps) {
  auto page = FirstPage(Fixture());
  ASSERT_TRUE(page);
  std::vector<BYTE> rows(100 * 100);
  const LONG rect[4] = {0, 0, 100, 100};
  // A grey row of 100 pixels needs 100 bytes, so a stride of 99 is one too short.
  EXPECT_THAT(page->DrawToBuffer(rows.data(), 99, 0, rect, kPageMatrix72, nullptr, nullptr, nullptr),
              HrIs(E_INVALIDARG));
  EXPECT_THAT(page->DrawToBuffer(rows.data(), 100, 2, rect, kPageMatrix72, nullptr, nullptr, nullptr),
              HrIs(E_INVALIDARG));
  EXPECT_THAT(page->DrawToBuffer(nullptr, 100, 0, rect, kPageMatrix72, nullptr, nullptr, nullptr),
              HrIs(E_INVALIDARG));
  // This would take 900000 x 900000 = 8.1 x 10^11 bytes while the buffer has 10000, so the call
  // has to refuse before it writes a pixel.
  const LONG huge[4] = {0, 0, 900000, 900000};
  EXPECT_THAT(page->DrawToBuffer(rows.data(), 900000, 0, huge, kPageMatrix72, nullptr, nullptr, nullptr),
              HrIs(E_INVALIDARG));

  // Sizes and formats for a new bitmap. The row of 2000000 by 1 would take only 2 MB, so it is
  // refused for its width and not for its bytes.
  struct Row {
    LONG width, height, format;
    HRESULT expected;
  } bitmaps[] = {
      {10, 10, kBitmapGrey8, S_OK},      {10, 10, kBitmapBgr24, S_OK},    {10, 10, kBitmapBgra32, S_OK},
      {10, 10, kBitmapBgrx32, S_OK},     {10, 10, 2, E_INVALIDARG},           {10, 10, 7, E_INVALIDARG},
      {0, 10, kBitmapGrey8, E_INVALIDARG}, {10, -1, kBitmapGrey8, E_INVALIDARG},
      {50000, 50000, kBitmapBgra32, E_INVALIDARG},  // 10^10 bytes: beyond the cap
      {2000000, 1, kBitmapGrey8, E_INVALIDARG},
  };
  for (const Row& row : bitmaps) {
    SCOPED_TRACE(testing::Message() << row.width << "x" << row.height << " format " << row.format);
    ComPtr<IHostBitmap> bitmap;
    EXPECT_THAT(vl::editor::NewHostBitmap(row.width, row.height, row.format, 0xFF336699, bitmap.put()),
                HrIs(row.expected));
    // A refused bitmap must leave the pointer null.
    EXPECT_EQ(bool(bitmap), row.expected == S_OK);
  }
  ComPtr<IHostBitmap> bitmap;
  ASSERT_THAT(vl::editor::NewHostBitmap(2, 1, kBitmapBgra32, 0x80336699, bitmap.put()), HrIs(S_OK));
  BYTE* pixels = nullptr;
  LONG stride = 0;
  bitmap->GetPixels(&pixels, &stride);
  EXPECT_EQ(stride, 8);
  // The colour is given as alpha, red, green, blue and stored the other way round: 0x80336699
  // becomes 99 66 33 80, once for each of the two pixels, which also makes the stride 2 x 4 = 8.
  EXPECT_EQ(std::vector<BYTE>(pixels, pixels + 8), (std::vector<BYTE>{0x99, 0x66, 0x33, 0x80, 0x99, 0x66, 0x33, 0x80}));
}

TEST(PdfDrawing, CancellationStopsTheDrawing) {
  auto page = FirstPage(Fixture());
  ASSERT_TRUE(page);
  auto progress = vl::MakeCom<CancelledProgress>();
  HRESULT hr = S_OK;
  // Passing hr turns off the check for success inside DrawGrey, as a cancelled drawing returns an
  // error. The bitmap comes back all the same, with what was drawn so far.
  auto bitmap = DrawGrey(page.get(), nullptr, &hr, progress.get());
  EXPECT_THAT(hr, HrIs(HRESULT_CANCELLED));
  BYTE* pixels = nullptr;
  LONG stride = 0;
  bitmap->GetPixels(&pixels, &stride);
  // The image comes last in the page's content and was never drawn.
  EXPECT_EQ(DarkPixels(pixels, stride, vl::test::kFixtureImage), 0);
}

TEST(PdfDrawing, BitmapsExportAsPng) {
  ComPtr<IHostBitmap> bitmap;
  ASSERT_THAT(vl::editor::NewHostBitmap(3, 2, kBitmapBgr24, 0xFFFF0000, bitmap.put()), HrIs(S_OK));
  auto file = vl::test::ScratchPath("pdf-test.png");
  ASSERT_THAT(bitmap->SavePng(vl::win32::Utf8ToUtf16(file.string()).c_str()), HrIs(S_OK));
  std::ifstream in(file, std::ios::binary);
  std::string head(8, '\0');
  in.read(head.data(), 8);
  // The eight bytes each PNG file begins with. A shorter file would leave zeros in the string and
  // fail here.
  EXPECT_EQ(head, "\x89PNG\r\n\x1a\n");
  // The folder does not exist, so the save has to fail; which code it fails with is left open.
  EXPECT_THAT(bitmap->SavePng(u"/nonexistent/dir/x.png"), testing::Not(HrIs(S_OK)));
}

// FieldScout renders into a zeroed buffer through a target with flag 1 and hands the rows to the
// form detector and the OCR as a page: the page comes on white paper, its drawing unchanged.
TEST(PdfDrawing, ATargetWithFlagOneGetsThePageOnPaper) {
  auto page = FirstPage(Fixture());
  ASSERT_TRUE(page);
  ComPtr<IRenderTarget> target;
  ASSERT_THAT(vl::editor::NewRenderTarget(target.put()), HrIs(S_OK));
  struct Row {
    const char* name;
    LONG flag;
    BYTE paper;
  } rows[] = {{"flag 1", 1, 255}, {"flag 0", 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // One target serves both rows, so the second also shows that setting the flag back to 0 takes
    // the paper away again.
    target->SetFlag(row.flag);
    // Zeroed anew for each row; otherwise the paper of the first drawing would still be there in
    // the second.
    std::vector<BYTE> grey(612 * 792, 0);
    ASSERT_THAT(page->DrawToBuffer(grey.data(), 612, 0, kPageRect72, kPageMatrix72, target.get(), nullptr, nullptr),
                HrIs(S_OK));
    EXPECT_EQ(grey[700 * 612 + 500], row.paper);
    EXPECT_EQ(grey[25 * 612 + 25], 0);  // the corner marker
    // The image covers the paper, so its grey is the same with either flag, within 2 of 0x10.
    EXPECT_NEAR(grey[442 * 612 + 350], 0x10, 2);
  }
}

}  // namespace
