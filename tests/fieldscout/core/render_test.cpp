// FieldScout's page rasteriser through the stand-in editor, and its matrix, progress and filter
// helpers.
#include "core/page_render.h"
#include "core/plugin.h"

#include "com/hresult_error.h"
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"
#include "platform/editor/pdf_fixture.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"
#include "support/null_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

using fieldscout::AffineMatrix;
using fieldscout::PageRenderContext;
using fieldscout::PageRenderRequest;
using vl::ComPtr;
using vl::test::HrIs;

// An outer progress that a test controls: cancelled decides the answer to IsCancelled, and polls
// counts how often it was asked. NullProgress supplies the rest of the interface.
class TestProgress : public vl::test::NullProgress {
 public:
  HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* answer) override {
    ++polls;
    *answer = cancelled ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // Succeeds with a null source, so whoever asks is left with polling IsCancelled.
  HRESULT STDMETHODCALLTYPE GetCancelSource(ICancelSource** source) override {
    *source = nullptr;
    return S_OK;
  }
  bool cancelled = false;
  int polls = 0;
};

// Creates the plug-in object directly and not through the module, so that the tests can reach its
// internals and the rasteriser's functions. SetUp prepares a started plug-in, a context filled
// from it and the first page of a small PDF. A test then fills a request, renders it and reads the
// results from the same request.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vl::editor::HostConfig config;
    config.userDataFolder = vl::test::ScratchPath("fieldscout-render-test");
    host_ = std::make_unique<vl::editor::Host>(config);
    plugin_ = vl::MakeCom<fieldscout::FieldScoutPlugin>();
    ASSERT_THAT(plugin_->SetHost(host_->application()), HrIs(S_OK));
    ASSERT_THAT(plugin_->Init(), HrIs(S_OK));
    // Must come after Init, which fetches the services copied here. With SetHost alone the copy
    // fails, as CopyHostInterfacesStopsAtTheFirstMissing shows.
    ASSERT_THAT(fieldscout::CopyHostInterfaces(context_.get(), plugin_.get()), HrIs(S_OK));
    auto file = vl::test::WriteFixturePdf(vl::test::ScratchPath("render-test-fixture.pdf"));
    ASSERT_THAT(vl::editor::OpenPdfDocument(file, doc_.put()), HrIs(S_OK));
    ComPtr<IPageList> pages;
    doc_->GetPages(pages.put());
    pages->GetPage(0, page_.put());
  }
  void TearDown() override {
    context_.reset();  // its interfaces go before the host does
    plugin_->Shutdown();
    plugin_ = nullptr;
    host_->ClearRegistries();
    host_.reset();
  }
  // Target 1 yields a bitmap, while 0 yields a plain buffer. The page is passed as a borrowed
  // pointer, so page_ has to outlive the request. Modes used here are 0 with one byte a pixel, 1
  // with three, and 5 with 32 bits, the last for bitmaps only.
  PageRenderRequest Request(int32_t target, int32_t dpi, int32_t mode = 0, int32_t rotation = 0) {
    PageRenderRequest r;
    r.target = target;
    r.page = page_.get();
    r.resolution = dpi;
    r.colourMode = mode;
    r.rotation = rotation;
    return r;
  }

  std::unique_ptr<vl::editor::Host> host_;
  ComPtr<fieldscout::FieldScoutPlugin> plugin_;
  std::unique_ptr<PageRenderContext> context_ = std::make_unique<PageRenderContext>();
  ComPtr<IPdfDocument> doc_;
  ComPtr<IPdfPage> page_;
};

// The page is 612 x 792 points and a pixel is 1/72 inch at 72 dpi, so sizes scale by dpi / 72: at
// 150 dpi the width is 612 * 150 / 72 = 1275. A rotation by 90 swaps the sides, one by 180 does
// not.
TEST_F(RenderTest, SizesAndArgumentErrors) {
  // A strip 0.4 points wide covers 0.4 of a pixel at 72 dpi. There is nothing to draw, which is
  // reported as S_FALSE with a size of zero and not as an error.
  static const double kThin[4] = {0, 0, 0.4, 100};
  struct Row {
    const char* what;
    int32_t target, dpi, mode, rotation;
    const double* rect;
    HRESULT expected;
    int32_t width, height;
    // Rows in a buffer follow each other without padding, so the size is exactly width * height *
    // bytes per pixel. Rows that expect no buffer have 0 here, and it is not compared.
    ULONG bufferSize;
    // Each cap has its own row. 200000 dpi breaks the side limit with 1700000 pixels. 4000 dpi
    // stays within it, but 34000 * 44000 pixels at four bytes are about 5.98 billion bytes. At one
    // byte each they would still fit.
    const char16_t* said;  // what the message log gets; null: nothing
  } rows[] = {
      {"72 dpi bitmap", 1, 72, 0, 0, nullptr, S_OK, 612, 792, 0, nullptr},
      {"150 dpi bitmap", 1, 150, 1, 0, nullptr, S_OK, 1275, 1650, 0, nullptr},
      {"300 dpi rotated", 0, 300, 0, 90, nullptr, S_OK, 3300, 2550, 3300 * 2550, nullptr},
      {"colour buffer", 0, 72, 1, 0, nullptr, S_OK, 612, 792, 3 * 612 * 792, nullptr},
      {"32-bit bitmap", 1, 72, 5, 180, nullptr, S_OK, 612, 792, 0, nullptr},
      {"0.4 wide", 1, 72, 0, 0, kThin, S_FALSE, 0, 0, 0, nullptr},
      {"mode 5 into a buffer", 0, 72, 5, 0, nullptr, E_INVALIDARG, 0, 0, 0, nullptr},
      {"mode 2", 1, 72, 2, 0, nullptr, E_INVALIDARG, 0, 0, 0, nullptr},
      {"dpi 0", 1, 0, 0, 0, nullptr, E_INVALIDARG, 0, 0, 0, nullptr},
      {"beyond the size cap", 0, 200000, 0, 0, nullptr, E_INVALIDARG, 0, 0, 0,
       u"The page is too large to render at 200000 dpi: 1700000 x 2200000 pixels, where at most 1000000 pixels a "
       u"side and 2147483647 bytes of pixels can be drawn."},
      {"beyond the byte cap", 1, 4000, 5, 0, nullptr, E_INVALIDARG, 0, 0, 0,
       u"The page is too large to render at 4000 dpi: 34000 x 44000 pixels, where at most 1000000 pixels a side "
       u"and 2147483647 bytes of pixels can be drawn."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PageRenderRequest r = Request(row.target, row.dpi, row.mode, row.rotation);
    r.rect = row.rect;
    // The host's messages pile up over the rows, so only the growth since this point belongs to
    // the current one.
    const size_t logged = host_->messages().size();
    EXPECT_THAT(fieldscout::RenderPageToBitmap(context_.get(), &r), HrIs(row.expected));
    const std::vector<std::u16string> messages = host_->messages();
    ASSERT_EQ(messages.size(), logged + (row.said ? 1 : 0));
    if (row.said) {
      EXPECT_EQ(messages.back(), row.said);
    }
    EXPECT_EQ(r.width, row.width);
    EXPECT_EQ(r.height, row.height);
    // S_FALSE is a success code too, but makes no output, hence the comparison with S_OK itself. A
    // finished render fills either the bitmap or the buffer, not both.
    bool made = row.expected == S_OK;
    EXPECT_EQ(bool(r.bitmap), made && row.target == 1);
    EXPECT_EQ(bool(r.buffer), made && row.target != 1);
    if (r.buffer) {
      ULONG size = 0;
      r.buffer->GetSize(&size);
      EXPECT_EQ(size, row.bufferSize);
    }
  }
  PageRenderRequest r = Request(1, 72);
  r.page = nullptr;
  // A missing page is an invalid request, while a missing context is reported as a null pointer.
  EXPECT_THAT(fieldscout::RenderPageToBitmap(context_.get(), &r), HrIs(E_INVALIDARG));
  EXPECT_THAT(fieldscout::RenderPageToBitmap(nullptr, &r), HrIs(E_POINTER));
}

TEST_F(RenderTest, EachRotationPutsTheCornerMarkerInItsDeviceCorner) {
  // The marker sits in the page's top-left corner.
  struct Row {
    // Turns are clockwise: at 90 the page's top-left corner appears at the top right.
    int32_t rotation;
    int corner;  // 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left
  } rows[] = {{0, 0}, {90, 1}, {180, 2}, {270, 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rotation);
    PageRenderRequest r = Request(1, 72, 0, row.rotation);
    ASSERT_THAT(fieldscout::RenderPageToBitmap(context_.get(), &r), HrIs(S_OK));
    BYTE* pixels = nullptr;
    LONG stride = 0;
    r.bitmap->GetPixels(&pixels, &stride);
    const int w = r.width, h = r.height;
    // One sample 20 pixels in from each corner, listed clockwise from the top left so that the
    // index equals Row::corner. At 72 dpi this is 20 points into the page.
    const int points[4][2] = {{20, 20}, {w - 20, 20}, {w - 20, h - 20}, {20, h - 20}};
    for (int c = 0; c < 4; ++c) {
      SCOPED_TRACE(c);
      // Mode 0 has one byte a pixel, so x is added directly, while rows are stride bytes apart,
      // which need not equal the width. The marker's corner must be dark and the other three
      // light, which also catches a marker drawn twice.
      EXPECT_EQ(pixels[points[c][1] * stride + points[c][0]] < 128, c == row.corner);
    }
  }
}

// Checks in the finished pixels that the request's filter is applied during drawing. The request
// holds raw pointers, so filter and option must live until the render returns.
TEST_F(RenderTest, FilterAndIntegerOptionReachTheDrawing) {
  struct Row {
    // Bit n leaves out objects of kind n. Mask 2 is bit 1, the text; 0x23 is bits 0, 1 and 5,
    // which takes the path away as well and leaves the image.
    uint32_t mask;
    bool text, path, image;
  } rows[] = {{0, true, true, true}, {2, false, true, true}, {0x23, false, false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mask);
    auto filter = vl::MakeCom<fieldscout::PageObjectFilter>(row.mask);
    auto option = vl::MakeCom<fieldscout::IntegerOption>(2);
    PageRenderRequest r = Request(1, 72);
    r.objectFilter = filter.get();
    r.integerOption = option.get();
    ASSERT_THAT(fieldscout::RenderPageToBitmap(context_.get(), &r), HrIs(S_OK));
    BYTE* pixels = nullptr;
    LONG stride = 0;
    r.bitmap->GetPixels(&pixels, &stride);
    // Counts the pixels darker than mid-grey in a region whose upper bounds are not included.
    auto dark = [&](const vl::test::FixtureRegion& region) {
      int n = 0;
      for (int y = region.y0; y < region.y1; ++y)
        for (int x = region.x0; x < region.x1; ++x) n += pixels[y * stride + x] < 128;
      return n;
    };
    // Text covers its region only partly, so a threshold of 500 has to do. Path and image are
    // solid squares of 80 x 80, which allows an exact 6400.
    EXPECT_EQ(dark(vl::test::kFixtureText) > 500, row.text);
    EXPECT_EQ(dark(vl::test::kFixturePath) == 80 * 80, row.path);
    EXPECT_EQ(dark(vl::test::kFixtureImage) == 80 * 80, row.image);
  }
}

TEST_F(RenderTest, CancellationThroughTheOperationProgress) {
  auto outer = vl::MakeCom<TestProgress>();
  outer->cancelled = true;
  // The request carries no progress of its own. The renderer finds the cancellation through the
  // context it is given.
  context_->progress = ComPtr<IProgress>(outer.get());
  PageRenderRequest r = Request(1, 72);
  EXPECT_THAT(fieldscout::RenderPageToBitmap(context_.get(), &r), HrIs(HRESULT_CANCELLED));
  EXPECT_FALSE(r.bitmap);
  EXPECT_EQ(r.width, 0);
  // Proves that the render stopped because it asked. The error code alone would not show that the
  // outer progress was consulted.
  EXPECT_GT(outer->polls, 0);
}

// A failing editor service is thrown as an exception and not returned, so callers of
// RenderPageToBitmap need a handler as well as a check of the result. The exception carries the
// service's error and its interface id.
TEST_F(RenderTest, FailingExtensionRaisesTheEditorCallError) {
  host_->FailCall("IImagingServices::CreateBitmap", E_OUTOFMEMORY);
  PageRenderRequest r = Request(1, 72);
  try {
    fieldscout::RenderPageToBitmap(context_.get(), &r);
    ADD_FAILURE() << "no error raised";
  } catch (const vl::HResultError& e) {
    EXPECT_EQ(e.hr(), E_OUTOFMEMORY);
    EXPECT_EQ(e.iid(), __uuidof(IImagingServices));
  }
  // An exception leaves the request as it was before: no bitmap and no size.
  EXPECT_FALSE(r.bitmap);
  EXPECT_EQ(r.width, 0);
}

TEST_F(RenderTest, CopyHostInterfacesStopsAtTheFirstMissing) {
  EXPECT_THAT(fieldscout::CopyHostInterfaces(context_.get(), nullptr), HrIs(E_INVALIDARG));
  auto bare = vl::MakeCom<fieldscout::FieldScoutPlugin>();
  bare->SetHost(host_->application());  // the application only: utilities come first and are missing
  PageRenderContext fresh;
  EXPECT_THAT(fieldscout::CopyHostInterfaces(&fresh, bare.get()), HrIs(E_INVALIDARG));
  // The plug-in does have an application, yet nothing was copied, because the copy stopped before
  // reaching it.
  EXPECT_FALSE(fresh.application);
  // The good case, on the context filled in SetUp: it holds the very same objects as the plug-in.
  // The refused call at the top of this test has not disturbed them.
  EXPECT_EQ(context_->imaging.get(), plugin_->imaging());
  EXPECT_EQ(context_->storage.get(), plugin_->storage());
}

// A page object that knows just its kind. The other methods fail, so the filter has to decide by
// GetKind alone.
class FakeObject : public vl::ComObject<IPageContentObject> {
 public:
  explicit FakeObject(LONG kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE GetKind(LONG* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSubObject(IObjectMatrix**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSubObject(IObjectMatrix*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetResourceIndex(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetResourceIndex(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFlags(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetImage(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetImageSize(LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPathProperties(IPathProperties**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetChildren(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MapText(const double*) override { return E_NOTIMPL; }

 private:
  LONG kind_;
};

// Bit n of the mask stands for kind n: 0x23 = 32 + 2 + 1 leaves out kinds 5, 1 and 0. Only kinds 0
// to 10 can be left out. The loop runs to 12 to show that 11 and 12 pass even with every bit set.
TEST(PageObjectFilter, MasksLeaveOutTheirKinds) {
  struct Row {
    uint32_t mask;
    std::vector<LONG> leftOut;
  } rows[] = {{0, {}}, {2, {1}}, {0x23, {0, 1, 5}}, {0xFFFFFFFF, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}};
  for (const Row& row : rows) {
    auto filter = vl::MakeCom<fieldscout::PageObjectFilter>(row.mask);
    for (LONG kind = 0; kind <= 12; ++kind) {
      SCOPED_TRACE(testing::Message() << "mask " << row.mask << " kind " << kind);
      auto object = vl::MakeCom<FakeObject>(kind);
      // Starts as true, so a kind that is left out shows only when Match really writes false.
      VARIANT_BOOL answer = VARIANT_TRUE;
      EXPECT_THAT(filter->Match(nullptr, 0, object.get(), &answer), HrIs(S_OK));
      bool out = std::find(row.leftOut.begin(), row.leftOut.end(), kind) != row.leftOut.end();
      EXPECT_EQ(answer, out ? VARIANT_FALSE : VARIANT_TRUE);
    }
  }
  auto filter = vl::MakeCom<fieldscout::PageObjectFilter>(2);
  VARIANT_BOOL answer = VARIANT_TRUE;
  // Without an object there is nothing to judge: S_FALSE, and the answer is still true, so nothing
  // is left out.
  EXPECT_THAT(filter->Match(nullptr, 0, nullptr, &answer), HrIs(S_FALSE));
  EXPECT_EQ(answer, VARIANT_TRUE);
  auto text = vl::MakeCom<FakeObject>(1);
  EXPECT_THAT(filter->Match(nullptr, 0, text.get(), nullptr), HrIs(E_INVALIDARG));

  auto option = vl::MakeCom<fieldscout::IntegerOption>(2);
  LONG value = 0;
  // The first two arguments have no influence: the value given at construction comes back for 7
  // and 9.
  EXPECT_THAT(option->GetValue(7, 9, &value), HrIs(S_OK));
  EXPECT_EQ(value, 2);
  EXPECT_THAT(option->GetValue(0, 0, nullptr), HrIs(E_POINTER));
}

// Compares in the order a, b, c, d, e, f, with a small tolerance for rounding in products and
// inverses.
void ExpectMatrix(const AffineMatrix& m, std::array<double, 6> want) {
  const double got[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << "element " << i;
}

TEST(AffineMatrix, MultiplyInvertAndBounds) {
  // m := n x m: a translation n in front of a scale m moves by the scaled amount.
  AffineMatrix m, n;
  // A point maps as x' = a*x + c*y + e and y' = b*x + d*y + f. The second argument is applied
  // first, and the result replaces the first. Moving by (10, 20) and then scaling by (2, 3) gives
  // an offset of (20, 60). In the opposite order below it stays (10, 20).
  fieldscout::MakeAffineMatrix(&m, 2, 0, 0, 3, 0, 0);
  fieldscout::MakeAffineMatrix(&n, 1, 0, 0, 1, 10, 20);
  fieldscout::MultiplyMatrix(&m, &n);
  ExpectMatrix(m, {2, 0, 0, 3, 20, 60});
  fieldscout::MakeAffineMatrix(&m, 1, 0, 0, 1, 10, 20);
  fieldscout::MakeAffineMatrix(&n, 2, 0, 0, 3, 0, 0);
  fieldscout::MultiplyMatrix(&m, &n);
  ExpectMatrix(m, {2, 0, 0, 3, 10, 20});

  // The second row maps x' = 5 - y and y' = x, so going back is x = y' and y = 5 - x'. The third
  // has the determinant 1*4 - 2*2 = 0 and no inverse.
  struct Row {
    std::array<double, 6> in;
    bool invertible;
    std::array<double, 6> out;
  } rows[] = {
      {{2, 0, 0, 2, 10, 20}, true, {0.5, 0, 0, 0.5, -5, -10}},
      {{0, 1, -1, 0, 5, 0}, true, {0, -1, 1, 0, 0, 5}},
      {{1, 2, 2, 4, 0, 0}, false, {7, 7, 7, 7, 7, 7}},
  };
  for (const Row& row : rows) {
    // The output starts as all sevens, so the singular row can show that a failed inversion leaves
    // it untouched.
    AffineMatrix in{row.in[0], row.in[1], row.in[2], row.in[3], row.in[4], row.in[5]}, out{7, 7, 7, 7, 7, 7};
    EXPECT_EQ(fieldscout::InvertMatrix(&in, &out), row.invertible);
    ExpectMatrix(out, row.out);
  }

  AffineMatrix rot;
  // A quarter turn with x' = -y and y' = x. The rectangle from (1, 2) to (3, 5) then spans x from
  // -5 to -2 and y from 1 to 3. Bounds are returned as smallest x, smallest y, largest x, largest
  // y, whatever corner they came from.
  fieldscout::MakeAffineMatrix(&rot, 0, 1, -1, 0, 0, 0);
  const double rect[4] = {1, 2, 3, 5};
  double bounds[4];
  fieldscout::TransformRectBounds(&rot, rect, bounds);
  EXPECT_EQ(std::vector<double>(bounds, bounds + 4), (std::vector<double>{-5, 1, -2, 3}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Corners with a NaN coordinate must drop out of the bounds. What remains are the two corners at
  // x = 3, with y = 2 and y = 5, hence {3, 2, 3, 5}.
  const double withNan[4] = {nan, 2, 3, 5};
  AffineMatrix id;
  fieldscout::SetIdentityMatrix(&id);
  fieldscout::TransformRectBounds(&id, withNan, bounds);
  EXPECT_EQ(std::vector<double>(bounds, bounds + 4), (std::vector<double>{3, 2, 3, 5}));
  AffineMatrix copy;
  fieldscout::CopyAffineMatrix(&copy, &rot);
  ExpectMatrix(copy, {0, 1, -1, 0, 0, 0});
}

// Covers the progress object on its own, without a render. It keeps its total, position and flags
// itself and asks the outer progress about cancellation.
TEST(PageRenderProgress, TotalsPositionsFlagsAndCancellation) {
  auto outer = vl::MakeCom<TestProgress>();
  auto p = vl::MakeCom<fieldscout::PageRenderProgress>(outer.get());
  double v = -1;
  // A total of zero is refused and the initial 1.0 stays in force.
  EXPECT_THAT(p->SetTotal(0), HrIs(E_INVALIDARG));
  p->GetTotal(&v);
  EXPECT_EQ(v, 1.0);
  struct Row {
    double set, want;
  } positions[] = {{2.0, 1.0}, {-3, 0}, {0.25, 0.25}};
  for (const Row& row : positions) {
    EXPECT_THAT(p->SetPosition(row.set), HrIs(S_OK));
    p->GetPosition(&v);
    EXPECT_EQ(v, row.want) << row.set;
  }
  // Lowering the total pulls the position down with it, here from 0.25 to 0.1, so it cannot lie
  // beyond the end.
  EXPECT_THAT(p->SetTotal(0.1), HrIs(S_OK));
  p->GetPosition(&v);
  EXPECT_EQ(v, 0.1);

  // Begin and End do not nest. Repeating either changes nothing and returns S_FALSE, and after an
  // End the object can be started again.
  EXPECT_THAT(p->Begin(), HrIs(S_OK));
  EXPECT_THAT(p->Begin(), HrIs(S_FALSE));
  EXPECT_THAT(p->End(), HrIs(S_OK));
  EXPECT_THAT(p->End(), HrIs(S_FALSE));
  EXPECT_THAT(p->Begin(), HrIs(S_OK));

  LONG flags = 0;
  p->SetFlags(0xF0);
  // The expected value matches clearing the bits of 0x0F first and then toggling those of 0x3C:
  // 0xF0 keeps its value, and 0xF0 ^ 0x3C = 0xCC. Setting the bits in place of toggling them would
  // give 0xFC.
  p->ModifyFlags(0x0F, 0x3C);
  p->GetFlags(&flags);
  EXPECT_EQ(flags, 0xCC);

  VARIANT_BOOL cancelled = VARIANT_TRUE;
  EXPECT_THAT(p->IsCancelled(&cancelled), HrIs(S_OK));
  EXPECT_EQ(cancelled, VARIANT_FALSE);
  // The outer answer is asked for anew at each call, so a cancellation that arrives later is seen.
  outer->cancelled = true;
  p->IsCancelled(&cancelled);
  EXPECT_EQ(cancelled, VARIANT_TRUE);
  // A null answer pointer is tolerated here, unlike in IntegerOption::GetValue, which returns
  // E_POINTER.
  EXPECT_THAT(p->IsCancelled(nullptr), HrIs(S_OK));
  // Without an outer progress there is nobody to cancel, so the answer is false and must be
  // written, as the variable starts as true.
  auto alone = vl::MakeCom<fieldscout::PageRenderProgress>(nullptr);
  cancelled = VARIANT_TRUE;
  alone->IsCancelled(&cancelled);
  EXPECT_EQ(cancelled, VARIANT_FALSE);
  ComPtr<ICancelSource> source;
  EXPECT_THAT(p->GetCancelSource(source.put()), HrIs(S_OK));
  EXPECT_FALSE(source);
}

}  // namespace
