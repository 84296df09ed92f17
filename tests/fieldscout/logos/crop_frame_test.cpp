// The crop frame's hit test, drag and metrics.
#include "logos/crop_frame.h"

#include <gtest/gtest.h>

namespace {

using namespace fieldscout;

// A 200 × 100 page shown at one pixel per unit, y flipped: page (x, y) is screen (x, 100 - y).
ScreenPoint Screen(float x, float y) { return {x, 100 - y}; }

TEST(CropFrameTest, HandleMetricsFollowTheDpi) {
  const struct {
    int dpi, handle, radius;
  } cases[] = {{72, 9, 3}, {96, 9, 3}, {144, 14, 5}, {192, 18, 6}};
  for (const auto& c : cases) {
    EXPECT_EQ(CropHandleMetricsAt(c.dpi).handle, c.handle) << c.dpi;
    EXPECT_EQ(CropHandleMetricsAt(c.dpi).radius, c.radius) << c.dpi;
  }
}

TEST(CropFrameTest, HitTest) {
  const CropRect frame{20, 30, 120, 80};  // screen: x 20..120, y 20..70
  const struct {
    ScreenPoint at;
    int code;
  } cases[] = {
      {{20, 20}, kCropTopLeft},    {{120, 20}, kCropTopRight}, {{120, 70}, kCropBottomRight},
      {{20, 70}, kCropBottomLeft}, {{16, 16}, kCropTopLeft},   {{24.9f, 24.9f}, kCropTopLeft},
      {{25, 45}, kCropInside},     {{60, 45}, kCropInside},    {{124, 70}, kCropBottomRight},
      {{125, 70}, kCropNothing},   {{120, 75}, kCropNothing},  {{150, 90}, kCropNothing},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HitTestCropFrame(true, frame, Screen, 96, c.at), c.code) << c.at.x << "," << c.at.y;
  EXPECT_EQ(HitTestCropFrame(false, frame, Screen, 96, {20, 20}), kCropNothing);
  // Overlapping squares of a tiny frame: the top left handle wins, then the bottom left.
  const CropRect tiny{50, 50, 52, 52};
  EXPECT_EQ(HitTestCropFrame(true, tiny, Screen, 96, {51, 49}), kCropTopLeft);
  EXPECT_EQ(HitTestCropFrame(true, tiny, Screen, 96, {47, 53.5f}), kCropBottomLeft);
}

TEST(CropFrameTest, DragKeepsTheFrameInsideThePicture) {
  const CropRect bounds{0, 0, 200, 100};
  const struct {
    const char* what;
    CropRect start;
    int code;
    float dx, dy;
    CropRect end;
  } cases[] = {
      {"top left", {20, 30, 120, 80}, kCropTopLeft, -5, 10, {15, 30, 120, 90}},
      {"bottom right past the right edge shifts left", {20, 30, 120, 80}, kCropBottomRight, 100, 0, {0, 30, 200, 80}},
      {"move clamps", {20, 30, 120, 80}, kCropInside, 500, -500, {100, 0, 200, 50}},
      {"corners put in order", {20, 30, 120, 80}, kCropTopRight, -150, 0, {0, 30, 50, 80}},
      {"no code", {20, 30, 120, 80}, kCropNothing, 5, 5, {20, 30, 120, 80}},
  };
  for (const auto& c : cases) {
    const CropRect r = DragCropFrame(c.start, c.code, c.dx, c.dy, bounds);
    EXPECT_FLOAT_EQ(r.x0, c.end.x0) << c.what;
    EXPECT_FLOAT_EQ(r.y0, c.end.y0) << c.what;
    EXPECT_FLOAT_EQ(r.x1, c.end.x1) << c.what;
    EXPECT_FLOAT_EQ(r.y1, c.end.y1) << c.what;
  }
}

TEST(CropFrameTest, Cursors) {
  const std::pair<int, int> cases[] = {{kCropTopLeft, -6}, {kCropBottomRight, -6}, {kCropTopRight, -7},
                                       {kCropBottomLeft, -7}, {kCropInside, -10},    {kCropNothing, -1}};
  for (auto [code, cursor] : cases) EXPECT_EQ(CropFrameCursor(code), cursor) << code;
}

}  // namespace
