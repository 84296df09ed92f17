// The root object and its images: formats, strides, own and wrapped buffers, argument checks.
#include "psf_module.h"
#include "support/hr_matchers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace vl::test {
namespace {

// Exercises the root object's two ways of making an image, with memory of its own or around the
// caller's buffer, and holds both to the same argument rules. The fixture supplies the module and
// its root, and each test asserts the root before calling through it. Results come back through
// output pointers, which the failure checks start at the non-null kPoison, so a null afterwards
// proves that the failing call cleared them.
IPixelSiftImage* const kPoison = reinterpret_cast<IPixelSiftImage*>(0xdeadbeef);

class PixelSiftImageTest : public ::testing::Test {
 protected:
  PsfModule module_;
  // Must stay declared after module_: it is initialised from it, and members are destroyed in
  // reverse order, so the root is released while the module object still exists.
  ComPtr<IPixelSiftInstance> root_ = module_.Root();
};

TEST_F(PixelSiftImageTest, ExportHandsOutRootWithOneReferenceForTheCaller) {
  ASSERT_TRUE(root_);
  EXPECT_THAT(module_.get_instance()(nullptr), HrIs(E_POINTER));
  // The pair leaves the count unchanged; Release returns what remains, so 1 means root_ holds the
  // only reference.
  root_->AddRef();
  EXPECT_EQ(root_->Release(), 1u);
  ComPtr<IUnknown> unknown = root_.query<IUnknown>();
  EXPECT_TRUE(unknown);
  EXPECT_FALSE(root_.query<IPixelSiftImage>());
}

struct FormatRow {
  const char* name;
  INT format;
  INT width, height, stride;
  HRESULT expected;
};

// A stride must cover width times bytes per pixel: five 24-bit pixels need 15 bytes, so 15 passes
// and 14 fails, while five 32-bit pixels need 20, so 24 is accepted as padding and 19 fails.
constexpr FormatRow kFormatRows[] = {
    {"grey, tight rows", PSF_FORMAT_GREY8, 7, 3, 7, S_OK},
    {"grey, padded rows", PSF_FORMAT_GREY8, 7, 3, 8, S_OK},
    {"24-bit", PSF_FORMAT_BGR24, 5, 2, 15, S_OK},
    {"32-bit with alpha", PSF_FORMAT_BGRA32, 5, 2, 20, S_OK},
    {"32-bit without alpha", PSF_FORMAT_BGRX32, 5, 2, 24, S_OK},
    {"24-bit, stride too small", PSF_FORMAT_BGR24, 5, 2, 14, E_INVALIDARG},
    {"32-bit, stride too small", PSF_FORMAT_BGRA32, 5, 2, 19, E_INVALIDARG},
    {"editor's grey number is not ours", 3, 5, 2, 5, E_INVALIDARG},
    {"format 0", 0, 5, 2, 5, E_INVALIDARG},
    {"format 2", 2, 5, 2, 15, E_INVALIDARG},
    {"width 0", PSF_FORMAT_GREY8, 0, 2, 4, E_INVALIDARG},
    {"negative height", PSF_FORMAT_GREY8, 4, -1, 4, E_INVALIDARG},
};

TEST_F(PixelSiftImageTest, CreateAndWrapAcceptTheFourFormatsOnly) {
  ASSERT_TRUE(root_);
  for (const FormatRow& row : kFormatRows) {
    SCOPED_TRACE(row.name);
    IPixelSiftImage* own = kPoison;
    EXPECT_THAT(root_->CreateImage(row.width, row.height, row.stride, row.format, &own), HrIs(row.expected));
    // Far more than the largest accepted row needs (24 * 2 = 48 bytes), and it outlives the
    // wrapped image, which is released within the same pass.
    std::vector<BYTE> pixels(64 * 64);
    IPixelSiftImage* wrapped = kPoison;
    EXPECT_THAT(root_->WrapImageBuffer(pixels.data(), row.width, row.height, row.stride, row.format, &wrapped),
                HrIs(row.expected));
    for (IPixelSiftImage* image : {own, wrapped}) {
      if (row.expected != S_OK) {
        EXPECT_EQ(image, nullptr);
        continue;
      }
      ASSERT_NE(image, nullptr);
      // No accepted row contains -1, so a getter that returns S_OK without writing fails the
      // comparisons below.
      INT w = -1, h = -1, s = -1;
      EXPECT_EQ(image->GetWidth(&w), S_OK);
      EXPECT_EQ(image->GetHeight(&h), S_OK);
      EXPECT_EQ(image->GetStride(&s), S_OK);
      EXPECT_EQ(w, row.width);
      EXPECT_EQ(h, row.height);
      EXPECT_EQ(s, row.stride);
      // These are raw pointers and need a manual release; 0 shows that creation gave exactly one
      // reference.
      EXPECT_EQ(image->Release(), 0u);
    }
  }
}

TEST_F(PixelSiftImageTest, WrappedImageSharesTheCallersPixels) {
  ASSERT_TRUE(root_);
  std::vector<BYTE> pixels(4 * 3, 0x11);
  ComPtr<IPixelSiftImage> image;
  ASSERT_EQ(root_->WrapImageBuffer(pixels.data(), 3, 3, 4, PSF_FORMAT_GREY8, image.put()), S_OK);
  BYTE* buffer = nullptr;
  ASSERT_EQ(image->GetBuffer(&buffer), S_OK);
  EXPECT_EQ(buffer, pixels.data());
  // With a stride of 4, index 4 is the first pixel of the second row; index 3 is padding.
  buffer[4] = 0x77;
  EXPECT_EQ(pixels[4], 0x77);
}

TEST_F(PixelSiftImageTest, OwnImagesHaveSeparateZeroedBuffers) {
  ASSERT_TRUE(root_);
  ComPtr<IPixelSiftImage> a, b;
  ASSERT_EQ(root_->CreateImage(4, 3, 12, PSF_FORMAT_BGR24, a.put()), S_OK);
  ASSERT_EQ(root_->CreateImage(4, 3, 12, PSF_FORMAT_BGR24, b.put()), S_OK);
  BYTE *pa = nullptr, *pb = nullptr;
  ASSERT_EQ(a->GetBuffer(&pa), S_OK);
  ASSERT_EQ(b->GetBuffer(&pb), S_OK);
  EXPECT_NE(pa, pb);
  // Three rows of 12 bytes make 36, so the comparison covers the whole buffer.
  EXPECT_EQ(std::vector<BYTE>(pa, pa + 36), std::vector<BYTE>(36, 0));
  pa[35] = 9;  // the last byte belongs to the image
  EXPECT_EQ(pb[35], 0);
}

TEST_F(PixelSiftImageTest, NullArgumentsAreRefused) {
  ASSERT_TRUE(root_);
  BYTE pixel[4] = {};
  EXPECT_THAT(root_->CreateImage(1, 1, 1, PSF_FORMAT_GREY8, nullptr), HrIs(E_POINTER));
  EXPECT_THAT(root_->WrapImageBuffer(pixel, 1, 1, 1, PSF_FORMAT_GREY8, nullptr), HrIs(E_POINTER));
  IPixelSiftImage* image = kPoison;
  EXPECT_THAT(root_->WrapImageBuffer(nullptr, 1, 1, 1, PSF_FORMAT_GREY8, &image), HrIs(E_POINTER));
  EXPECT_EQ(image, nullptr);

  // A valid image is needed here, so that the null output pointer is the only thing wrong in each
  // getter call.
  ComPtr<IPixelSiftImage> ok;
  ASSERT_EQ(root_->WrapImageBuffer(pixel, 1, 1, 1, PSF_FORMAT_GREY8, ok.put()), S_OK);
  EXPECT_THAT(ok->GetBuffer(nullptr), HrIs(E_POINTER));
  EXPECT_THAT(ok->GetStride(nullptr), HrIs(E_POINTER));
  EXPECT_THAT(ok->GetWidth(nullptr), HrIs(E_POINTER));
  EXPECT_THAT(ok->GetHeight(nullptr), HrIs(E_POINTER));
  EXPECT_THAT(ok->SetResolution(0), HrIs(E_INVALIDARG));
  EXPECT_THAT(ok->SetResolution(300), HrIs(S_OK));
}

}  // namespace
}  // namespace vl::test
