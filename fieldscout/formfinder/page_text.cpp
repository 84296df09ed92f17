// Page text steps of the field finder.
#include "formfinder/page_text.h"

#include <algorithm>

namespace fieldscout::formfinder {

namespace {

// Turns a page's text layer into field candidates and into lines of words for the label search.
// PrepareRegionLines comes first and narrows each line's characters to a region; its map, keyed by
// line index, then feeds CollectPageTextRuns and, except for OCR text, BuildTextLines. A line
// missing from the map is read whole from the view. Character indices count through the page, so a
// position in a line's string is added to the line's first index before the view is asked. Boxes
// are mapped through the page matrix before they are stored.
Rect BoxOf(const LineRecord& r) { return {r.x0, r.y0, r.x1, r.y1}; }

// FieldScout's own rectangles, for views that bring no geometry of the editor's.
class OwnGeometry : public TextGeometry {
 public:
  Rect LineBounds(const LineRecord& line) const override { return BoxOf(line); }
  // The box alone: a view of its own may give lines no text origin.
  Rect LineRect(const LineRecord& line) const override { return BoxOf(line); }
  // The namespace is needed here and in the two methods below: an unqualified call would find the
  // member of the same name and call itself without end.
  bool Intersects(const Rect& a, const Rect& b) const override { return fieldscout::Intersects(a, b); }
  Rect QuadToRect(const Quad& q) const override { return formfinder::QuadToRect(q); }
  Rect Union(const Rect& a, const Rect& b) const override { return fieldscout::Union(a, b); }
};

// One shared instance serves the views without geometry, so the returned reference stays valid
// after the call.
const TextGeometry& GeometryOf(const PageTextView& text) {
  static const OwnGeometry own;
  const TextGeometry* given = text.Geometry();
  return given ? *given : own;
}

// Used to trim the end of a word. Only the plain space separates words in BuildTextLines; a tab or
// no-break space inside a word stays there.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x00A0; }

}  // namespace

// Takes the smallest and largest corner values, so the order of the corners doesn't matter.
// Corners (0,0), (10,2), (9,7) and (-1,5) give the box from (-1,0) to (10,7).
Rect QuadToRect(const Quad& q) {
  Rect r{q.x[0], q.y[0], q.x[0], q.y[0]};
  for (int i = 1; i < 4; ++i) {
    r.x0 = std::min(r.x0, q.x[i]);
    r.y0 = std::min(r.y0, q.y[i]);
    r.x1 = std::max(r.x1, q.x[i]);
    r.y1 = std::max(r.y1, q.y[i]);
  }
  return r;
}

// Each line gets an entry, also one outside the region: its count becomes 0 while fullCount keeps
// the original. Without a region the lines stay whole.
NarrowedLines PrepareRegionLines(const PageTextView& text, const Rect* region) {
  NarrowedLines lines;
  const TextGeometry& geometry = GeometryOf(text);
  const int32_t count = text.LineCount();
  for (int32_t i = 0; i < count; ++i) {
    NarrowedLine entry{text.Line(i), 0};
    entry.fullCount = entry.record.count;
    if (region) {
      if (!geometry.Intersects(*region, geometry.LineBounds(entry.record))) {
        entry.record.count = 0;
      } else {
        // A character that overlaps the region counts in full. In a line of 20 characters from
        // index 100, a region over 105 to 109 gives first 105 and count 5. If none overlaps, first
        // is -1 with count 0, and the later steps skip the line before using it.
        int32_t first = -1, inside = 0;
        for (int32_t j = entry.record.first; j < entry.record.first + entry.fullCount; ++j) {
          if (!geometry.Intersects(text.CharBox(j), *region)) continue;
          if (first < 0) first = j;
          ++inside;
        }
        entry.record.first = first;
        entry.record.count = inside;
      }
    }
    lines[i] = entry;
  }
  return lines;
}

int32_t CollectPageTextRuns(const PageTextView& text, const NarrowedLines& narrowed, const AffineMatrix& pageMatrix,
                            int32_t pageIndex, int32_t rotation, const CheckBoxTest& isCheckBox,
                            std::vector<FieldCandidate>& candidates, const std::function<bool()>& cancelled,
                            const std::function<void(int32_t)>& lineDone) {
  int32_t status = kRunsNone;
  const int32_t lineCount = text.LineCount();
  for (int32_t i = 0; i < lineCount; ++i) {
    // Candidates of the lines already read stay in the list when the run is cancelled.
    if (cancelled && cancelled()) return HRESULT_CANCELLED;
    auto it = narrowed.find(i);
    const LineRecord record = it != narrowed.end() ? it->second.record : text.Line(i);
    std::u16string s;
    // A line without characters or text is skipped together with its progress report.
    if (record.count <= 0 || !text.String(record.first, record.count, &s)) continue;
    const int32_t base = record.first;
    // The string is indexed from 0 but the test wants the page-wide index, hence both k and base +
    // k.
    auto box = [&](int32_t k) { return isCheckBox && isCheckBox(s[k], base + k); };
    for (const LineFinding& f : FindLineRuns(s, box)) {
      if (f.type == LineFinding::kFillIn) {
        // The field spans from the run's first to its last character: 12 characters at offset 5 of
        // a line starting at 100 are measured by characters 105 and 116.
        candidates.push_back(MakeFillInCandidate(text.CharBox(base + f.first), text.CharBox(base + f.first + f.count - 1),
                                                 f.fullStops, record.placement[5], pageMatrix, pageIndex, rotation));
      } else {
        FieldCandidate c;
        c.setRect(TransformRectBounds(pageMatrix, text.CharBox(base + f.first)));
        c.kind = kKindCheckBox;
        c.page = pageIndex;
        c.rotation = rotation;
        candidates.push_back(std::move(c));
      }
      status = kRunsFound;
    }
    if (lineDone) lineDone(i + 1);
  }
  return status;
}

std::vector<TextLine> BuildTextLines(const PageTextView& text, const NarrowedLines& narrowed,
                                     const AffineMatrix& pageMatrix, bool isOcr, double dx, double dy, const CheckBoxTest& isCheckBox) {
  std::vector<TextLine> lines;
  const TextGeometry& geometry = GeometryOf(text);
  const int32_t lineCount = text.LineCount();
  for (int32_t i = 0; i < lineCount; ++i) {
    LineRecord record = text.Line(i);
    bool nonEmpty = record.count != 0;
    // The narrowing was made from the page's own text, and its line indices mean nothing in the
    // OCR text.
    if (!isOcr) {
      auto it = narrowed.find(i);
      if (it != narrowed.end()) {
        record = it->second.record;
        nonEmpty = it->second.fullCount != 0;
      }
    }
    std::u16string s;
    if (!nonEmpty || record.count <= 0 || !text.String(record.first, record.count, &s)) continue;

    TextLine line;
    // Measured where the line lies, then moved by the offset (the same as moving it first).
    const Rect measured = geometry.LineRect(record);
    const Rect box =
        TransformRectBounds(pageMatrix, {measured.x0 + dx, measured.y0 + dy, measured.x1 + dx, measured.y1 + dy});
    line.x0 = box.x0, line.y0 = box.y0, line.x1 = box.x1, line.y1 = box.y1;
    line.middleY = (box.y0 + box.y1) / 2;

    // Fill-in characters are blanked so that they separate words like spaces. Positions in this
    // copy serve as character indices below, so it has to keep the length of the original.
    const std::u16string copy = BlankFillIns(s);
    std::u16string word;
    int32_t firstChar = -1, lastChar = -1, blanks = 0;
    auto endWord = [&] {
      while (!word.empty() && IsBlank(word.back())) word.pop_back();
      if (!word.empty()) {
        const Rect first = TransformRectBounds(pageMatrix, geometry.QuadToRect(text.CharQuad(firstChar)));
        const Rect final = TransformRectBounds(pageMatrix, geometry.QuadToRect(text.CharQuad(lastChar)));
        // A word set at a slant (a watermark across the page) is no word of a line: its bounding box
        // would cover, cut or drop every field under it.
        const double charHeight = std::max(first.y1 - first.y0, final.y1 - final.y0);
        // With characters 10 high, a word starting at 100 to 110 and ending at 130 to 140 spans
        // 40, more than 18, and is dropped.
        if (charHeight > 0 && std::max(first.y1, final.y1) - std::min(first.y0, final.y0) > 1.8 * charHeight)
          word.clear();
      }
      if (!word.empty()) {
        Rect r = TransformRectBounds(pageMatrix, geometry.Union(geometry.QuadToRect(text.CharQuad(firstChar)),
                                                                geometry.QuadToRect(text.CharQuad(lastChar))));
        TextWord w;
        w.text = word;
        // OCR text lies on a page of its own: its fonts are none of the document's.
        if (!isOcr) w.firstFontId = text.FontId(firstChar);
        // One span per character of the word, inner spaces included. The characters follow each
        // other without gaps, so counting on from firstChar reaches each of them.
        for (int32_t k = firstChar; k < firstChar + static_cast<int32_t>(word.size()); ++k) {
          const Rect c = TransformRectBounds(pageMatrix, geometry.QuadToRect(text.CharQuad(k)));
          w.charSpans.emplace_back(c.x0 + dx, c.x1 + dx);
        }
        w.x0 = r.x0 + dx, w.y0 = r.y0 + dy, w.x1 = r.x1 + dx, w.y1 = r.y1 + dy;
        if (!line.words.empty() && w.y1 > w.y0) {
          // The gap is measured in word heights: from 100 to 115 at a height of 10 it is 1.5. Both
          // neighbours get the same value, and a word without height is left out to avoid dividing
          // by zero.
          const double gap = (w.x0 - line.words.back().x1) / (w.y1 - w.y0);
          w.gapBefore = gap;
          line.words.back().gapAfter = gap;
        }
        line.words.push_back(std::move(w));
      }
      // Also done for a dropped word, or the next one would start with its indices.
      word.clear();
      firstChar = lastChar = -1;
    };
    const int32_t last = static_cast<int32_t>(copy.size()) - 1;
    for (int32_t k = 0; k <= last; ++k) {
      const char16_t c = copy[k];
      if (c != u' ' && isCheckBox && isCheckBox(c, record.first + k)) {
        // A check-box character ends the word before it and belongs to none.
        endWord();
      } else if (c == u' ') {
        // Up to two spaces in a row stay inside a word; the third ends it. "Name   Date" becomes
        // "Name" and "Date", with the two spaces already added to "Name" trimmed, while "Date  of
        // birth" stays one word.
        if (blanks >= 2) {
          endWord();
        } else {
          if (!word.empty()) word += c;
          ++blanks;
        }
      } else {
        word += c;
        blanks = 0;
        if (firstChar < 0) firstChar = record.first + k;
        lastChar = record.first + k;
      }
      // No separator follows the last character, so the open word is closed here.
      if (k == last) endWord();
    }
    if (!line.words.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace fieldscout::formfinder
