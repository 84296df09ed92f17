// The crop frame's hit test, drag and metrics.
#include "logos/crop_frame.h"

#include "editor/host/host.h"
#include "editor/host/views/draw_context.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace fieldscout;

// A 200 × 100 page shown at one pixel per unit, y flipped: page (x, y) is screen (x, 100 - y).
ScreenPoint Screen(float x, float y) { return {x, 100 - y}; }

// Sizes grow with the dpi and are rounded: 9 at 96 dpi becomes 13.5 at 144, expected as 14, and 18
// at 192. The 72 dpi row expects the same values as 96, so handles do not shrink below that size.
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
  // The samples fit a 9 pixel square that starts 4 pixels before its corner and ends just short of
  // 5 after it: around 20, both 16 and 24.9 hit; around 120, 124 hits and 125 misses.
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
  // The point lies exactly on a corner, so only the false first argument can make the result
  // kCropNothing.
  EXPECT_EQ(HitTestCropFrame(false, frame, Screen, 96, {20, 20}), kCropNothing);
  // Overlapping squares of a tiny frame: the top left handle wins, then the bottom left.
  const CropRect tiny{50, 50, 52, 52};
  // On screen the tiny frame spans x 50..52 and y 48..50, so this point lies in all four handle
  // squares and the order of testing decides.
  EXPECT_EQ(HitTestCropFrame(true, tiny, Screen, 96, {51, 49}), kCropTopLeft);
  // The top left square ends at y 53 and the right-hand ones start at x 48, so only the bottom
  // left one holds this point.
  EXPECT_EQ(HitTestCropFrame(true, tiny, Screen, 96, {47, 53.5f}), kCropBottomLeft);
}

TEST(CropFrameTest, DragKeepsTheFrameInsideThePicture) {
  const CropRect bounds{0, 0, 200, 100};
  // Offsets are in page units with y upwards. Dragging the right edge by 100 gives 20..220, which
  // is shifted back by 20 to 0..200, keeping its width. Dragging it by -150 gives 120 - 150 = -30,
  // which is ordered to -30..20 and then shifted to 0..50.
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

// The frame over a 200 × 100 white surface: screen pixels painted or left white, by dpi.
TEST(CropFrameTest, PaintsTheFrameAndItsHandlesAtTheDpi) {
  vl::editor::Host host;
  vl::Bstr name(u"KOR");
  vl::ComPtr<IUnknown> object;
  host.application()->GetExtension(name.get(), object.put());
  auto interaction = object ? object.query<IInteractionServices>() : nullptr;
  ASSERT_TRUE(interaction);
  CropFrameStyle style;
  ASSERT_EQ(MakeCropFrameStyle(interaction.get(), style), S_OK);
  const CropRect frame{50, 30, 150, 80};  // screen: x 50..150, y 20..70

  enum Look { kWhite, kFill, kHandle };
  // The point (45, 25) tells the sizes apart: it misses the 9 pixel handle around (50, 20) at 96
  // dpi but falls within the 18 pixel one at 192.
  const struct {
    int dpi;
    bool shown;
    int x, y;
    Look look;
  } cases[] = {
      {96, true, 100, 45, kFill},   {96, true, 20, 45, kWhite},  {96, true, 48, 23, kHandle},
      {96, true, 148, 72, kHandle}, {96, true, 45, 25, kWhite},  {192, true, 45, 25, kHandle},
      {96, false, 100, 45, kWhite}, {96, false, 48, 23, kWhite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " dpi, " + std::to_string(c.x) + "," + std::to_string(c.y));
    // Each row starts from a fresh white surface, so nothing painted for an earlier row can
    // satisfy a later one.
    std::vector<uint8_t> pixels(200 * 100 * 4, 0xFF);
    vl::editor::PixelSurface surface{pixels.data(), 200, 100, 200 * 4, c.dpi};
    vl::ComPtr<IDrawContext> dc = vl::editor::NewPixelDrawContext(surface);
    ASSERT_TRUE(dc);
    DrawCropFrame(dc.get(), style, c.shown, frame, Screen);
    const uint8_t* p = &pixels[(c.y * 200 + c.x) * 4];  // blue, green, red, alpha
    switch (c.look) {
      case kWhite: EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255); break;
      // Highlight blue at a third: blue stays, red goes down.
      case kFill: EXPECT_TRUE(p[0] > 240 && p[2] < 235 && p[2] > 150); break;
      // Towards the end of a handle's gradient: light blue.
      case kHandle: EXPECT_TRUE(p[0] > 230 && p[2] < 200) << int(p[0]) << " " << int(p[1]) << " " << int(p[2]); break;
    }
  }
}

}  // namespace
