// The document view's selection in the stand-in editor: an area snapshot drawn as the page shows
// it, a content selection of a page's image, "op.document.extractImage" over it, and the view's
// current page.
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"
#include "editor/host/selection/selection.h"
#include "editor/host/views/pages_view.h"

#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

// Checks what a document view reports as selected and what can be drawn or extracted from it.
// Pixels is a borrowed look into a bitmap's memory, so the bitmap has to outlive it; the helpers
// below use it to compare drawings. SelectionTest opens sample files in views and closes the
// documents at the end. ExtractImageTest adds the operation that takes a view and an entry of its
// selection and leaves a bitmap in its value tree.
struct Pixels {
  LONG width = 0, height = 0, stride = 0;
  const BYTE* data = nullptr;
  // There is no range check, and four bytes per pixel are assumed, so this suits 32-bit bitmaps
  // only. Blue ends up in the lowest byte on a little-endian machine; memcpy avoids an unaligned
  // read.
  uint32_t At(LONG x, LONG y) const {
    uint32_t v;
    std::memcpy(&v, data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
    return v;
  }
};

Pixels PixelsOf(IHostBitmap* bitmap) {
  Pixels p;
  BYTE* data = nullptr;
  bitmap->GetSize(&p.width, &p.height);
  bitmap->GetPixels(&data, &p.stride);
  p.data = data;
  return p;
}

// Mean absolute difference of the blue, green and red bytes of two same-sized areas.
double MeanDifference(const Pixels& a, LONG ax, LONG ay, const Pixels& b, LONG w, LONG h) {
  // The area of a starts at (ax, ay), that of b at its origin, and both must lie within their
  // bitmaps. Width and height must not be 0, as the sum is divided by them. Equal areas give 0,
  // black against white 255.
  double sum = 0;
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        // Shifts of 0, 8 and 16 pick the colour bytes; the alpha byte at 24 is left out.
        const int u = (a.At(ax + x, ay + y) >> (8 * c)) & 0xFF, v = (b.At(x, y) >> (8 * c)) & 0xFF;
        sum += std::abs(u - v);
      }
  return sum / (3.0 * w * h);
}

// Counts pixels that are not pure white, ignoring alpha. Even 0xFEFFFF counts, so the smoothed
// edges of letters are included.
size_t InkPixels(const Pixels& p) {
  size_t n = 0;
  for (LONG y = 0; y < p.height; ++y)
    for (LONG x = 0; x < p.width; ++x) n += (p.At(x, y) & 0xFFFFFF) != 0xFFFFFF;
  return n;
}

class SelectionTest : public ::testing::Test {
 protected:
  ComPtr<IDocumentView> Open(const std::string& sample) {
    ComPtr<IPdfDocument> doc;
    EXPECT_THAT(vl::editor::OpenPdfDocument(vl::test::SamplesDir() + "/pdf/" + sample, doc.put()), HrIs(S_OK));
    // Kept so that TearDown can close the document after the test's own pointers are gone.
    docs_.push_back(doc);
    return doc ? host_.OpenView(doc.get()) : nullptr;
  }
  ComPtr<IPdfPage> Page(IDocumentView* view, LONG index) {
    ComPtr<IPdfDocument> doc;
    ComPtr<IPageList> pages;
    ComPtr<IPdfPage> page;
    view->GetDocument(doc.put());
    doc->GetPages(pages.put());
    pages->GetPage(index, page.put());
    return page;
  }
  // For tests that have selected something: S_FALSE, the answer for no selection, fails the
  // expectation here.
  ComPtr<ISelection> Selection(IDocumentView* view) {
    ComPtr<ISelection> selection;
    EXPECT_THAT(view->GetSelection(selection.put()), HrIs(S_OK));
    return selection;
  }
  void TearDown() override {
    for (auto& doc : docs_) doc->Close(0);
  }

  vl::editor::Host host_;
  std::vector<ComPtr<IPdfDocument>> docs_;
};

TEST_F(SelectionTest, AViewWithoutSelectionAnswersNone) {
  ComPtr<IDocumentView> view = Open("pdflatex-image.pdf");
  // A pointer that is neither null nor valid shows that the call itself writes null when there is
  // no selection.
  auto* selection = reinterpret_cast<ISelection*>(0xdeadbeef);
  EXPECT_THAT(view->GetSelection(&selection), HrIs(S_FALSE));
  EXPECT_EQ(selection, nullptr);
  // A field set is selected through the same view, but it is not a picture selection.
  ComPtr<IFormFieldSet> fields;
  ASSERT_THAT(host_.application()->NewFieldSelection(fields.put()), HrIs(S_OK));
  ASSERT_THAT(view->SelectObject(fields.get()), HrIs(S_OK));
  EXPECT_THAT(view->GetSelection(&selection), HrIs(S_FALSE));
}

// The snapshot draws exactly the area of the page that a whole-page drawing shows there, at the set
// resolution times the scale; its settings start at the editor's defaults.
TEST_F(SelectionTest, ASnapshotDrawsItsAreaAsThePageShowsIt) {
  ComPtr<IDocumentView> view = Open("pdflatex-image.pdf");
  const double area[4] = {180, 430, 420, 600};
  ASSERT_THAT(vl::editor::SelectPageArea(view.get(), 0, area), HrIs(S_OK));
  ComPtr<ISelection> selection = Selection(view.get());
  ASSERT_TRUE(selection);
  EXPECT_THAT(selection->HasItems(), HrIs(S_OK));
  auto snapshot = selection.query<ISnapshotSelection>();
  ASSERT_TRUE(snapshot);
  // An area selection must not also answer as a content selection, since callers tell the two
  // apart by interface.
  EXPECT_FALSE(selection.query<IContentSelection>());
  LONG dpi = 0, page = -1;
  SHORT option = -1;
  double scale = 0;
  snapshot->GetResolution(&dpi);
  snapshot->GetOption(&option);
  snapshot->GetScale(&scale);
  snapshot->GetPage(&page);
  EXPECT_EQ(dpi, vl::editor::kSnapshotDefaultDpi);
  EXPECT_EQ(option, 0);
  EXPECT_EQ(scale, vl::editor::kSnapshotDefaultScale);
  EXPECT_EQ(page, 0);

  ASSERT_THAT(snapshot->SetResolution(100), HrIs(S_OK));
  // The scale is a percentage of the resolution: 100 dpi x 150 / 100 = 150 dpi.
  ASSERT_THAT(snapshot->SetScale(150.0), HrIs(S_OK));  // 150 dpi
  LONGLONG pixels = 0;
  ASSERT_THAT(snapshot->Prepare(&pixels), HrIs(S_OK));
  // The area is 240 x 170 points: 240 x 150 / 72 = 500 and 170 x 150 / 72 = 354.2, cut to 354.
  // Prepare gives the pixel count before anything is drawn.
  EXPECT_EQ(pixels, 500LL * 354);
  ComPtr<IHostBitmap> bitmap;
  ASSERT_THAT(snapshot->Render(bitmap.put()), HrIs(S_OK));
  ComPtr<IHostBitmap> whole;
  // Null in place of an area draws the whole page, here at the snapshot's effective 150 dpi so
  // that pixels can be compared one to one.
  ASSERT_THAT(vl::editor::RenderPageArea(Page(view.get(), 0).get(), nullptr, 150, whole.put()), HrIs(S_OK));
  const Pixels shot = PixelsOf(bitmap.get()), full = PixelsOf(whole.get());
  ASSERT_EQ(shot.width, 500);
  ASSERT_EQ(shot.height, 354);
  EXPECT_GT(InkPixels(shot), 10000u);  // the picture of the page is in the area
  // Area corner (180, 600) in the page's space is pixel (375, 504) of the whole page at 150 dpi.
  EXPECT_LT(MeanDifference(full, 375, 504, shot, shot.width, shot.height), 2.0);
}

TEST_F(SelectionTest, ASnapshotOfATurnedPageIsTurnedAsThePageIsShown) {
  ComPtr<IDocumentView> view = Open("habibi-rotated.pdf");
  const double area[4] = {40, 700, 240, 800};  // 200 x 100 points in the page's own space, over its text
  ASSERT_THAT(vl::editor::SelectPageArea(view.get(), 0, area), HrIs(S_OK));
  auto snapshot = Selection(view.get()).query<ISnapshotSelection>();
  ASSERT_TRUE(snapshot);
  // Only the resolution is set, so the sizes below also rely on the default scale being 100 per
  // cent. One point is then one pixel, and the quarter turn makes 200 x 100 into 100 x 200.
  snapshot->SetResolution(72);
  ComPtr<IHostBitmap> bitmap, whole;
  ASSERT_THAT(snapshot->Render(bitmap.put()), HrIs(S_OK));
  const Pixels shot = PixelsOf(bitmap.get());
  EXPECT_GT(InkPixels(shot), 100u);  // text lies there
  EXPECT_EQ(shot.width, 100);
  EXPECT_EQ(shot.height, 200);
  // The page turned a quarter clockwise: the area's corner (40, 700) is shown at its top left.
  ASSERT_THAT(vl::editor::RenderPageArea(Page(view.get(), 0).get(), nullptr, 72, whole.put()), HrIs(S_OK));
  const Pixels full = PixelsOf(whole.get());
  // The long side of the page lies across once it is turned; the offset used next depends on this.
  ASSERT_EQ(full.width, 842);
  // The turn swaps the axes: page y becomes the column and page x the row, so (40, 700) is found
  // at column 700, row 40.
  EXPECT_LT(MeanDifference(full, 700, 40, shot, shot.width, shot.height), 2.0);
}

TEST_F(SelectionTest, RefusedSnapshotSettingsAndAreas) {
  ComPtr<IDocumentView> view = Open("pdflatex-image.pdf");
  // The first area has no width, as both x values are 100.
  const double empty[4] = {100, 100, 100, 300}, huge[4] = {0, 0, 200000, 200000}, fine[4] = {0, 0, 10, 10};
  EXPECT_THAT(vl::editor::SelectPageArea(view.get(), 0, empty), HrIs(E_INVALIDARG));
  EXPECT_THAT(vl::editor::SelectPageArea(view.get(), 1, fine), HrIs(E_INVALIDARG));  // one page only
  // Selecting does not limit the size; an area too large for a bitmap is refused only when it is
  // prepared or drawn.
  ASSERT_THAT(vl::editor::SelectPageArea(view.get(), 0, huge), HrIs(S_OK));
  auto snapshot = Selection(view.get()).query<ISnapshotSelection>();
  ASSERT_TRUE(snapshot);
  const struct {
    const char* name;
    HRESULT expected;
    // The lambdas capture nothing, so they convert to plain function pointers and take the shared
    // snapshot as an argument.
    HRESULT (*call)(ISnapshotSelection*);
  } rows[] = {
      {"resolution 0", E_INVALIDARG, [](ISnapshotSelection* s) { return s->SetResolution(0); }},
      {"scale 0", E_INVALIDARG, [](ISnapshotSelection* s) { return s->SetScale(0); }},
      {"scale not a number", E_INVALIDARG, [](ISnapshotSelection* s) { return s->SetScale(std::nan("")); }},
      {"page beyond the document", E_INVALIDARG, [](ISnapshotSelection* s) { return s->SetPage(1); }},
      {"an area beyond the largest bitmap", E_INVALIDARG,
       [](ISnapshotSelection* s) {
         // Prepare must also reset the count to 0 when it refuses. If it does not, the row returns
         // E_UNEXPECTED, which cannot match.
         LONGLONG pixels = -1;
         HRESULT hr = s->Prepare(&pixels);
         return pixels == 0 ? hr : E_UNEXPECTED;
       }},
      {"its drawing too", E_INVALIDARG,
       [](ISnapshotSelection* s) {
         ComPtr<IHostBitmap> bitmap;
         return s->Render(bitmap.put());
       }},
      {"another drawing option", E_NOTIMPL,
       [](ISnapshotSelection* s) {
         // The option itself is accepted and only drawing refuses it. E_NOTIMPL for this oversized
         // area also means that the option is checked before the size.
         s->SetOption(1);
         ComPtr<IHostBitmap> bitmap;
         HRESULT hr = s->Render(bitmap.put());
         // The snapshot is shared by the rows, so the option goes back to 0 before returning.
         s->SetOption(0);
         return hr;
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THAT(row.call(snapshot.get()), HrIs(row.expected));
  }
  // The refused settings left the snapshot as it was.
  LONG dpi = 0, page = -1;
  double scale = 0;
  snapshot->GetResolution(&dpi);
  snapshot->GetScale(&scale);
  snapshot->GetPage(&page);
  EXPECT_EQ(dpi, vl::editor::kSnapshotDefaultDpi);
  EXPECT_EQ(scale, vl::editor::kSnapshotDefaultScale);
  EXPECT_EQ(page, 0);
}

TEST_F(SelectionTest, AContentSelectionHoldsThePagesObjectOfTheKind) {
  ComPtr<IDocumentView> view = Open("pdflatex-image.pdf");
  // Index 1 asks for a second image. Finding none is S_FALSE, not an error, and the view stays
  // without a selection.
  EXPECT_THAT(vl::editor::SelectContentObject(view.get(), 0, kContentImage, 1), HrIs(S_FALSE));  // one image
  EXPECT_THAT(view->GetSelection(ComPtr<ISelection>().put()), HrIs(S_FALSE));
  ASSERT_THAT(vl::editor::SelectContentObject(view.get(), 0, kContentImage, 0), HrIs(S_OK));
  auto content = Selection(view.get()).query<IContentSelection>();
  ASSERT_TRUE(content);
  LONG kind = -1, count = -1;
  content->GetKind(&kind);
  content->GetCount(&count);
  EXPECT_EQ(kind, kContentImage);
  EXPECT_EQ(count, 1);
  ComPtr<IUnknown> item, past;
  ASSERT_THAT(content->GetItem(0, item.put()), HrIs(S_OK));
  auto object = item.query<IPageContentObject>();
  ASSERT_TRUE(object);
  LONG w = 0, h = 0;
  object->GetImageSize(&w, &h);
  // The size is in the image's own pixels, not in points on the page.
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
  // Reading past the end gives S_FALSE and a null item.
  EXPECT_THAT(content->GetItem(1, past.put()), HrIs(S_FALSE));
  EXPECT_FALSE(past);
  // Text is selected the same way, as a selection of kind 1.
  ASSERT_THAT(vl::editor::SelectContentObject(view.get(), 0, kContentText, 0), HrIs(S_OK));
  // The selection is fetched again because content still refers to the earlier image selection.
  Selection(view.get()).query<IContentSelection>()->GetKind(&kind);
  EXPECT_EQ(kind, kContentText);
  ASSERT_THAT(vl::editor::ClearSelection(view.get()), HrIs(S_OK));
  EXPECT_THAT(view->GetSelection(ComPtr<ISelection>().put()), HrIs(S_FALSE));
}

class ExtractImageTest : public SelectionTest {
 protected:
  // Fills in the parameters but does not run the operation; the caller does that with Do. root_ is
  // replaced on each call, so Output reads the result of the latest operation. Input and entry may
  // be null, which the refusal rows use.
  ComPtr<IOperation> Extract(IUnknown* input, bool visually, IUnknown* entry) {
    ComPtr<IOperation> op;
    EXPECT_THAT(host_.application()->CreateOperation(vl::editor::AtomOf(u"op.document.extractImage"), op.put()),
                HrIs(S_OK));
    ComPtr<IValueTree> params;
    op->GetParams(params.put());
    params->GetRoot(root_.put());
    ComPtr<IValueNode> node;
    root_->GetOrAddChild(u"Input", node.put());
    node->SetObject(input);
    root_->WriteBool(u"Options.ExtractVisually", visually ? VARIANT_TRUE : VARIANT_FALSE);
    VARIANT path;
    VariantInit(&path);
    path.vt = VT_LPWSTR;
    // The variant only borrows the literal, so there is nothing to free; the cast is needed
    // because the field is not const.
    path.pwszVal = const_cast<LPWSTR>(u"Options.Entry");
    ComPtr<IValueNode> entryNode;
    root_->GetByPath(path, entryNode.put());
    if (entryNode) entryNode->SetObject(entry);
    return op;
  }
  // Gives null when the output node is absent, is empty or holds something other than a bitmap, so
  // a refused run can be checked simply as false.
  ComPtr<IHostBitmap> Output() {
    VARIANT path;
    VariantInit(&path);
    path.vt = VT_LPWSTR;
    path.pwszVal = const_cast<LPWSTR>(u"Output");
    ComPtr<IValueNode> node;
    ComPtr<IUnknown> object;
    root_->GetByPath(path, node.put());
    if (node) node->GetObject(object.put());
    return object ? object.query<IHostBitmap>() : nullptr;
  }
  ComPtr<IValueNode> root_;
};

// The image as the page shows it, at its own density: 300 x 200 pixels over 300 x 200 points.
TEST_F(ExtractImageTest, TheImageUnderTheSelectionAsThePageShowsIt) {
  ComPtr<IDocumentView> view = Open("pdflatex-image.pdf");
  ASSERT_THAT(vl::editor::SelectContentObject(view.get(), 0, kContentImage, 0), HrIs(S_OK));
  ComPtr<IUnknown> item;
  // The entry has to come from the selection of the same view that is passed as input.
  Selection(view.get()).query<IContentSelection>()->GetItem(0, item.put());
  ComPtr<IOperation> op = Extract(view.get(), true, item.get());
  ASSERT_THAT(op->Do(2), HrIs(S_OK));
  ComPtr<IHostBitmap> bitmap = Output();
  ASSERT_TRUE(bitmap);
  const Pixels image = PixelsOf(bitmap.get());
  EXPECT_EQ(image.width, 300);
  EXPECT_EQ(image.height, 200);
  // A photograph fills it: hardly a white pixel.
  EXPECT_GT(InkPixels(image), 300u * 200 * 9 / 10);
  LONG format = 0;
  bitmap->GetFormat(&format);
  EXPECT_EQ(format, kBitmapBgra32);
}

TEST_F(ExtractImageTest, RefusedExtractions) {
  ComPtr<IDocumentView> view = Open("pdflatex-image.pdf");
  ComPtr<IDocumentView> other = Open("inline-image.pdf");
  ASSERT_THAT(vl::editor::SelectContentObject(view.get(), 0, kContentImage, 0), HrIs(S_OK));
  ComPtr<IUnknown> item;
  Selection(view.get()).query<IContentSelection>()->GetItem(0, item.put());
  constexpr LONG kInlineImage = 3;
  ASSERT_THAT(vl::editor::SelectContentObject(other.get(), 0, kInlineImage, 0), HrIs(S_OK));
  ComPtr<IUnknown> otherItem;
  Selection(other.get()).query<IContentSelection>()->GetItem(0, otherItem.put());
  ComPtr<IPdfDocument> doc;
  view->GetDocument(doc.put());
  const struct {
    const char* name;
    // The rows hold bare pointers; view, doc, item and otherItem own the objects and stay alive
    // through the loop.
    IUnknown* input;
    bool visually;
    IUnknown* entry;
    HRESULT expected;
  } rows[] = {
      {"no view", nullptr, true, item.get(), E_INVALIDARG},
      {"a document, not its view", doc.get(), true, item.get(), E_INVALIDARG},
      {"no entry", view.get(), true, nullptr, E_INVALIDARG},
      {"an object of another view's selection", view.get(), true, otherItem.get(), E_INVALIDARG},
      {"the image's own pixels", view.get(), false, item.get(), E_NOTIMPL},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ComPtr<IOperation> op = Extract(row.input, row.visually, row.entry);
    EXPECT_THAT(op->Do(2), HrIs(row.expected));
    // Each row has a new operation, so a bitmap found here could only come from the refused run.
    EXPECT_FALSE(Output());
  }
  // The inline image of the other view is extracted there: 16 x 16 pixels over 100 points, drawn at
  // the lowest density, 72 dpi.
  ComPtr<IOperation> op = Extract(other.get(), true, otherItem.get());
  ASSERT_THAT(op->Do(2), HrIs(S_OK));
  ASSERT_TRUE(Output());
  // Only the sizes are read afterwards; the pointer returned by Output ends with this statement.
  const Pixels small = PixelsOf(Output().get());
  // 16 pixels over 100 points are about 11.5 dpi. Raised to 72 dpi, one pixel per point, the side
  // becomes 100.
  EXPECT_EQ(small.width, 100);
  EXPECT_EQ(small.height, 100);
}

TEST_F(SelectionTest, TheCurrentPageIsTheOneTheViewShowsMostOf) {
  ComPtr<IDocumentView> view = Open("pdflatex-4-pages.pdf");
  LONG page = -1;
  ASSERT_THAT(view->GetCurrentPage(&page), HrIs(S_OK));
  EXPECT_EQ(page, 0);
  // Each target differs from the page before it, starting from 0, so an answer that did not change
  // would fail. The last step also goes backwards.
  for (LONG target : {2, 3, 1}) {
    SCOPED_TRACE(target);
    ASSERT_THAT(vl::editor::ScrollToPage(view.get(), target), HrIs(S_OK));
    ASSERT_THAT(view->GetCurrentPage(&page), HrIs(S_OK));
    EXPECT_EQ(page, target);
  }
}

}  // namespace
