// FieldScout's one geometry: the NaN rule of the bounds, in the pointer form the page code uses and
// the rectangle form of the field finder, and the determinant rule of the inverse.
#include "core/geometry.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

using fieldscout::AffineMatrix;
using fieldscout::Rect;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Equal, or both NaN.
void ExpectSame(const std::array<double, 4>& got, const std::array<double, 4>& want) {
  // NaN is unequal even to itself, so an expected NaN needs a check of its own; EXPECT_EQ would
  // fail on it.
  for (size_t i = 0; i < 4; ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << "coordinate " << i << " is " << got[i];
    } else {
      EXPECT_EQ(got[i], want[i]) << "coordinate " << i;
    }
  }
}

TEST(Geometry, ANanCornerLosesToTheNumbersWhereverItFalls) {
  const AffineMatrix identity;
  // Just the x shift is NaN, so each corner loses its x and keeps its y. With no number left to
  // win, the x bounds have to stay NaN.
  const AffineMatrix nanShift{1, 0, 0, 1, kNan, 0};
  // Both axes change sign, so the order of the edges flips: x from 1 to 3 becomes -3 to -1, and
  // the bounds must be sorted again.
  const AffineMatrix halfTurn{-1, 0, 0, -1, 0, 0};
  struct Row {
    const char* name;
    AffineMatrix m;
    std::array<double, 4> rect, want;
  } rows[] = {
      // The first corner visited is NaN: a plain min/max keeps it.
      {"x0 NaN", identity, {kNan, 2, 3, 5}, {3, 2, 3, 5}},
      {"y0 NaN", identity, {1, kNan, 3, 5}, {1, 5, 3, 5}},
      {"x1 NaN", identity, {1, 2, kNan, 5}, {1, 2, 1, 5}},
      {"y1 NaN", identity, {1, 2, 3, kNan}, {1, 2, 3, 2}},
      {"turned, x0 NaN", halfTurn, {kNan, 2, 3, 5}, {-3, -5, -3, -2}},
      {"every corner NaN in x", nanShift, {1, 2, 3, 5}, {kNan, 2, kNan, 5}},
      {"plain", halfTurn, {1, 2, 3, 5}, {-3, -5, -1, -2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // No row expects a 7, so a coordinate the function fails to write shows up as a mismatch.
    std::array<double, 4> out{7, 7, 7, 7};
    fieldscout::TransformRectBounds(&row.m, row.rect.data(), out.data());
    ExpectSame(out, row.want);
    const Rect r = fieldscout::TransformRectBounds(row.m, Rect{row.rect[0], row.rect[1], row.rect[2], row.rect[3]});
    ExpectSame({r.x0, r.y0, r.x1, r.y1}, row.want);
  }
}

// The determinant a*d - b*c decides. The scale has 2*4 - 0*0 = 8, the singular row 1*4 - 2*2 = 0,
// and 1e200 * 1e200 exceeds the range of double and becomes infinite although each entry is
// finite.
TEST(Geometry, OnlyAFiniteNonZeroDeterminantInverts) {
  struct Row {
    const char* name;
    AffineMatrix in;
    bool invertible;
  } rows[] = {
      {"scale", {2, 0, 0, 4, 1, 1}, true},
      {"singular", {1, 2, 2, 4, 0, 0}, false},
      {"NaN entry", {kNan, 0, 0, 1, 0, 0}, false},
      {"infinite entry", {kInf, 0, 0, 1, 0, 0}, false},
      {"determinant overflows", {1e200, 0, 0, 1e200, 0, 0}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A refused matrix must leave the output as it was, which the sevens make visible below.
    AffineMatrix out{7, 7, 7, 7, 7, 7};
    EXPECT_EQ(fieldscout::InvertMatrix(&row.in, &out), row.invertible);
    const std::array<double, 6> got{out.a, out.b, out.c, out.d, out.e, out.f};
    if (row.invertible) {
      // The inverse undoes the matrix.
      AffineMatrix product = row.in;
      // The product replaces the first argument, which is why a copy of the row's matrix goes in.
      fieldscout::MultiplyMatrix(&product, &out);
      EXPECT_NEAR(product.a, 1, 1e-12);
      EXPECT_NEAR(product.d, 1, 1e-12);
      EXPECT_NEAR(product.e, 0, 1e-12);
      EXPECT_NEAR(product.f, 0, 1e-12);
    } else {
      EXPECT_EQ(got, (std::array<double, 6>{7, 7, 7, 7, 7, 7}));
    }
  }
}

}  // namespace
