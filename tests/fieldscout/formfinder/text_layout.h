// Words and lines of a tiny synthetic text layer, for the tests of the steps that read it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/geometry.h"
#include "formfinder/candidates.h"

namespace fieldscout::formfinder::test {

// A word of the given text and box; gapBefore is the blank before it on its line.
inline TextWord Word(std::u16string text, Rect r, double gapBefore = 0) {
  TextWord w;
  w.text = std::move(text);
  w.x0 = r.x0, w.y0 = r.y0, w.x1 = r.x1, w.y1 = r.y1;
  w.gapBefore = gapBefore;
  return w;
}

// A line over its words' boxes.
inline TextLine Line(std::vector<TextWord> words) {
  TextLine line;
  line.words = std::move(words);
  Rect r = line.words.front().rect();
  for (const TextWord& w : line.words) r = Union(r, w.rect());
  line.x0 = r.x0, line.y0 = r.y0, line.x1 = r.x1, line.y1 = r.y1;
  line.middleY = (r.y0 + r.y1) / 2;
  return line;
}

}  // namespace fieldscout::formfinder::test
