// The page text steps of the field finder over a page's text layer: fill-in runs and check-box
// characters become candidates, a region narrows the lines, and words are collected into lines.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formfinder/candidates.h"
#include "win32/types.h"

namespace fieldscout::formfinder {

// A text line as the editor describes it; placement[5] is the baseline.
struct LineRecord {
  std::array<double, 6> placement{1, 0, 0, 1, 0, 0};
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t first = 0;
  int32_t count = 0;
};

struct Quad {
  double x[4], y[4];
};

// What the text steps measure lines and characters with: the editor's geometry service in a run
// (editor_adapters.h); a view without one measures with FieldScout's own rectangles.
class TextGeometry {
 public:
  virtual ~TextGeometry() = default;
  // The line's box.
  virtual Rect LineBounds(const LineRecord& line) const = 0;
  // The line's rectangle: its box, widened to where its text starts.
  virtual Rect LineRect(const LineRecord& line) const = 0;
  // Overlap with a positive area.
  virtual bool Intersects(const Rect& a, const Rect& b) const = 0;
  virtual Rect QuadToRect(const Quad& q) const = 0;
  virtual Rect Union(const Rect& a, const Rect& b) const = 0;
};

// Read side of a page's text layer; false means "no data" for that item.
class PageTextView {
 public:
  virtual ~PageTextView() = default;
  // Null: FieldScout's own geometry.
  virtual const TextGeometry* Geometry() const { return nullptr; }
  virtual int32_t LineCount() const = 0;
  virtual LineRecord Line(int32_t index) const = 0;
  virtual bool String(int32_t first, int32_t count, std::u16string* out) const = 0;
  virtual Rect CharBox(int32_t index) const = 0;
  virtual Quad CharQuad(int32_t index) const = 0;
  // The font id of a character (0: none known).
  virtual int32_t FontId(int32_t) const { return 0; }
};

// Line index → the line's record narrowed to a region, with its full character count beside it.
struct NarrowedLine {
  LineRecord record;
  int32_t fullCount = 0;
};
using NarrowedLines = std::map<int32_t, NarrowedLine>;

// code and character index → the character is a check-box glyph.
using CheckBoxTest = std::function<bool(uint32_t code, int32_t index)>;

NarrowedLines PrepareRegionLines(const PageTextView& text, const Rect* region);

// Results of the text steps: a candidate found, none found, or HRESULT_CANCELLED.
constexpr int32_t kRunsFound = 0, kRunsNone = 1;

// Appends the page's fill-in and check-box candidates. `cancelled` is asked before each line;
// `lineDone` gets the number of lines done after each line read (the progress moves line by line).
int32_t CollectPageTextRuns(const PageTextView& text, const NarrowedLines& narrowed, const AffineMatrix& pageMatrix,
                            int32_t pageIndex, int32_t rotation, const CheckBoxTest& isCheckBox,
                            std::vector<FieldCandidate>& candidates, const std::function<bool()>& cancelled = {},
                            const std::function<void(int32_t)>& lineDone = {});

// Words of the page's lines (lines without words are left out); OCR text ignores the narrowing.
std::vector<TextLine> BuildTextLines(const PageTextView& text, const NarrowedLines& narrowed,
                                     const AffineMatrix& pageMatrix, bool isOcr, double dx, double dy, const CheckBoxTest& isCheckBox);

Rect QuadToRect(const Quad& q);

}  // namespace fieldscout::formfinder
