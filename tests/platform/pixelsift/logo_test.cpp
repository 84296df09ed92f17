// The logo matcher's prepared pictures: trimmed to their drawn part and kept at a bounded size.
#include "psf_module.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace vl::test {
namespace {

// A white BGRA picture with a black frame of `ink` x `inkHeight` pixels drawn from (left, top).
ComPtr<IPixelSiftImage> Picture(IPixelSiftInstance* root, INT width, INT height, INT left, INT top, INT ink,
                                INT inkHeight) {
  ComPtr<IPixelSiftImage> image;
  EXPECT_THAT(root->CreateImage(width, height, width * 4, PSF_FORMAT_BGRA32, image.put()), HrIs(S_OK));
  if (!image) return image;
  BYTE* pixels = nullptr;
  INT stride = 0;
  image->GetBuffer(&pixels);
  image->GetStride(&stride);
  for (INT y = 0; y < height; ++y) std::memset(pixels + static_cast<size_t>(y) * stride, 0xFF, static_cast<size_t>(width) * 4);
  for (INT y = top; y < top + inkHeight; ++y)
    for (INT x = left; x < left + ink; ++x) {
      const bool edge = y < top + 3 || y >= top + inkHeight - 3 || x < left + 3 || x >= left + ink - 3;
      if (edge) std::memset(pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 0, 3);
    }
  return image;
}

TEST(PixelSiftLogoTest, PreparedPicturesAreTrimmedAndNoLargerThanTheMatcherNeeds) {
  PsfModule module;
  ComPtr<IPixelSiftInstance> root = module.Root();
  ASSERT_TRUE(root);
  ComPtr<ILogoMatcher> matcher;
  ASSERT_THAT(root->GetLogoMatcher(matcher.put()), HrIs(S_OK));
  struct Row {
    const char* name;
    INT width, height, left, top, ink, inkHeight;
    INT expectedWidth, expectedHeight;
  } rows[] = {
      {"small: trimmed only", 120, 80, 10, 20, 60, 30, 60, 30},
      {"at the bound", 600, 600, 40, 50, 512, 256, 512, 256},
      {"a whole page", 2000, 1500, 100, 200, 1800, 900, 512, 256},
      {"tall", 450, 1500, 0, 0, 150, 1500, 51, 512},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ComPtr<IPixelSiftImage> picture = Picture(root.get(), row.width, row.height, row.left, row.top, row.ink, row.inkHeight);
    ASSERT_TRUE(picture);
    ComPtr<IPixelSiftImage> prepared;
    ASSERT_THAT(matcher->PreparePicture(picture.get(), prepared.put()), HrIs(S_OK));
    INT w = 0, h = 0;
    prepared->GetWidth(&w);
    prepared->GetHeight(&h);
    EXPECT_EQ(w, row.expectedWidth);
    EXPECT_EQ(h, row.expectedHeight);
  }
}

}  // namespace
}  // namespace vl::test
