// Candidates from detector records and from the fill-in characters of text lines.
#include "formfinder/candidates.h"

#include <algorithm>

namespace fieldscout::formfinder {

void AddDetectorCandidates(std::vector<FieldCandidate>& out, const std::vector<DetectorRecord>& records,
                           double originX, double originY, int32_t imageHeight, double dpi, int32_t page,
                           int32_t rotation) {
  const double scale = dpi / 72.0;
  for (const DetectorRecord& r : records) {
    FieldCandidate c;
    c.x0 = r.left / scale + originX;
    c.y1 = (imageHeight - r.top) / scale + originY;
    c.x1 = c.x0 + r.width / scale;
    c.y0 = c.y1 - r.height / scale;
    c.kind = r.kind == 1 ? kKindCheckBox : r.kind == 2 ? kKindRadio : kKindText;
    if (r.flags & 1) {
      c.fieldFlags |= kFlagComb;
      c.maxLength = r.combCells;
    }
    c.sourceFlags = static_cast<uint32_t>(r.flags);
    c.rowId = r.rowId;
    c.page = page;
    c.rotation = rotation;
    out.push_back(std::move(c));
  }
}

namespace {

// Room a text field needs, in points.
constexpr double kMinFieldHeight = 8.0;
constexpr double kMinFieldWidth = 12.0;
constexpr double kCaptionGap = 0.5;

struct InsideWords {
  std::vector<const TextWord*> words;  // top line first
  double top = 0, bottom = 0;          // of the top block of lines
  bool below = false;                  // words under that block
};

bool CentreInside(const TextWord& w, const FieldCandidate& c) {
  const double x = (w.x0 + w.x1) / 2, y = (w.y0 + w.y1) / 2;
  return c.x0 < x && x < c.x1 && c.y0 < y && y < c.y1;
}

// The lowest line of a caption block may name the parts of the field under it ("FIRST   MIDDLE
// LAST"): words spread over the cell, the first at its left. The edges between the parts, or none.
std::vector<double> PartEdges(const FieldCandidate& c, const InsideWords& in) {
  std::vector<const TextWord*> lowest;
  for (const TextWord* w : in.words)
    if (w->y1 >= in.bottom - 0.8 * (w->y1 - w->y0) && w->y0 < in.bottom + 0.5 * (w->y1 - w->y0)) lowest.push_back(w);
  if (lowest.size() < 2) return {};
  std::sort(lowest.begin(), lowest.end(), [](const TextWord* a, const TextWord* b) { return a->x0 < b->x0; });
  const double width = c.x1 - c.x0;
  if (lowest.front()->x0 > c.x0 + width / 4) return {};
  std::vector<double> edges;
  for (size_t k = 1; k < lowest.size(); ++k) {
    const TextWord &a = *lowest[k - 1], &b = *lowest[k];
    // Words of one caption phrase stand close; the parts' words leave room to write between them.
    if (b.x0 - a.x1 < 3 * (b.y1 - b.y0)) return {};
    edges.push_back(b.x0 - 2 * kCaptionGap);
  }
  return edges;
}

// What a cell's words make of it.
enum class Fit { kField, kFull, kCaptionLeft };

// The part of c its words leave empty; more than one candidate when its caption names parts.
Fit FitOne(FieldCandidate& c, const std::vector<TextLine>& lines, std::vector<FieldCandidate>& parts) {
  InsideWords in;
  for (const TextLine& line : lines)
    for (const TextWord& w : line.words)
      if (CentreInside(w, c)) in.words.push_back(&w);
  if (in.words.empty()) return Fit::kField;
  std::stable_sort(in.words.begin(), in.words.end(), [](const TextWord* a, const TextWord* b) { return a->y1 > b->y1; });
  in.top = in.words.front()->y1;
  in.bottom = in.words.front()->y0;
  for (const TextWord* w : in.words) {
    // More than a line's spacing under the caption: text of the field's own area.
    if (w->y1 < in.bottom - 0.8 * (w->y1 - w->y0)) {
      in.below = true;
      break;
    }
    in.bottom = std::min(in.bottom, w->y0);
  }
  const double height = c.y1 - c.y0, width = c.x1 - c.x0;
  // A caption at the top starts in the cell's upper third and ends well above its middle (a caption
  // at the left straddles the middle).
  if (!in.below && c.y1 - in.top < height / 3 && in.bottom > c.y0 + 0.35 * height) {
    const double y1 = in.bottom - kCaptionGap;
    if (y1 - c.y0 < kMinFieldHeight) return Fit::kFull;
    c.y1 = y1;
    const std::vector<double> edges = PartEdges(c, in);
    if (edges.empty()) return Fit::kField;
    const double right = c.x1;
    c.x1 = edges.front();
    for (size_t k = 0; k < edges.size(); ++k) {
      FieldCandidate part = c;
      part.x0 = edges[k];
      part.x1 = k + 1 < edges.size() ? edges[k + 1] : right;
      parts.push_back(std::move(part));
    }
    return Fit::kField;
  }
  double right = c.x0, lowest = c.y1, highest = c.y0;
  for (const TextWord* w : in.words) {
    right = std::max(right, w->x1);
    lowest = std::min(lowest, w->y0);
    highest = std::max(highest, w->y1);
  }
  if (right < c.x0 + width / 2) {
    const double x0 = right + 2 * kCaptionGap;
    if (c.x1 - x0 < kMinFieldWidth) return Fit::kFull;
    c.x0 = x0;
    return Fit::kCaptionLeft;
  }
  if (highest < c.y0 + height / 2) {
    const double y0 = highest + kCaptionGap;
    if (c.y1 - y0 < kMinFieldHeight) return Fit::kFull;
    c.y0 = y0;
    return Fit::kField;
  }
  return Fit::kFull;
}

// A fill-in line whose caption under it names its parts ("FIRST   MIDDLE   LAST", "Signature
// Date"): words within a word's height under the line, spread along it with room to write between
// them. The edges between the parts, or none.
std::vector<double> PartsUnderLine(const FieldCandidate& c, const std::vector<TextLine>& lines) {
  std::vector<const TextWord*> under;
  for (const TextLine& line : lines)
    for (const TextWord& w : line.words) {
      const double h = w.y1 - w.y0, x = (w.x0 + w.x1) / 2;
      if (h > 0 && c.x0 < x && x < c.x1 && w.y1 < c.y0 + 0.3 * h && w.y1 > c.y0 - h) under.push_back(&w);
    }
  if (under.size() < 2) return {};
  std::sort(under.begin(), under.end(), [](const TextWord* a, const TextWord* b) { return a->x0 < b->x0; });
  std::vector<double> edges;
  for (size_t k = 1; k < under.size(); ++k) {
    const TextWord &a = *under[k - 1], &b = *under[k];
    if (b.x0 - a.x1 < 3 * (b.y1 - b.y0)) return {};
    edges.push_back(b.x0 - 2 * kCaptionGap);
  }
  return edges;
}

}  // namespace

void FitCandidatesToText(std::vector<FieldCandidate>& candidates, size_t first, const std::vector<TextLine>& lines) {
  for (size_t i = first; i < candidates.size(); ++i) {
    FieldCandidate& c = candidates[i];
    if (c.kind != kKindText || (c.fieldFlags & kFlagComb)) continue;
    std::vector<FieldCandidate> parts;
    if (c.sourceFlags & kSourceFillIn) {
      const std::vector<double> edges = PartsUnderLine(c, lines);
      for (size_t k = 0; k < edges.size(); ++k) {
        FieldCandidate part = c;
        part.x0 = edges[k];
        part.x1 = k + 1 < edges.size() ? edges[k + 1] : c.x1;
        parts.push_back(std::move(part));
      }
      if (!edges.empty()) c.x1 = edges.front();
    } else {
      const Fit fit = FitOne(c, lines, parts);
      // In a table, a cell its words fill is a heading, and a cell with a caption at its left and
      // only empty cells after it in its row heads that row (a column of labels): neither is a field.
      if (c.sourceFlags & kSourceRowMode) {
        bool heading = fit == Fit::kFull;
        if (fit == Fit::kCaptionLeft) {
          bool after = false, emptyAfter = true;
          for (size_t k = first; k < candidates.size(); ++k) {
            const FieldCandidate& d = candidates[k];
            if (k == i || d.page != c.page || d.rowId != c.rowId || d.x0 < c.x1 - 1) continue;
            after = true;
            for (const TextLine& line : lines)
              for (const TextWord& w : line.words) emptyAfter = emptyAfter && !CentreInside(w, d);
          }
          heading = after && emptyAfter;
        }
        if (heading) {
          candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
          --i;
          continue;
        }
      }
    }
    // The parts follow their cell, in reading order.
    candidates.insert(candidates.begin() + static_cast<std::ptrdiff_t>(i) + 1, parts.begin(), parts.end());
    i += parts.size();
  }
}

bool LiesOnButton(const std::vector<FieldCandidate>& candidates, int32_t page, const Rect& character) {
  const double x = (character.x0 + character.x1) / 2, y = (character.y0 + character.y1) / 2;
  return std::any_of(candidates.begin(), candidates.end(), [&](const FieldCandidate& c) {
    return c.page == page && (c.kind == kKindCheckBox || c.kind == kKindRadio) && c.x0 < x && x < c.x1 && c.y0 < y &&
           y < c.y1;
  });
}

std::vector<LineFinding> FindLineRuns(std::u16string_view s, const std::function<bool(int32_t)>& isCheckBox) {
  std::vector<LineFinding> found;
  char16_t r = 0;
  int32_t m = 0, n = 0, p = -1;
  const int32_t last = static_cast<int32_t>(s.size()) - 1;
  for (int32_t k = 0; k <= last; ++k) {
    const char16_t c = s[k];
    bool ends;
    if (k == last && n > 0) {
      if (c == r) ++n;
      ends = true;
    } else {
      ends = !(r != 0 && c == r);
    }
    // A run only ends when one is in progress: an empty run is never emitted.
    if (ends && n > 0 && n >= m) {
      found.push_back({LineFinding::kFillIn, p, n, r == u'.'});
      n = 0;
      p = -1;
      if (k == last && c == r) break;  // the line's last character closed the run
    }
    // The character that ends a run is still tested, so "____☐" keeps its box.
    if (c != u'.' && c != u'_' && isCheckBox && isCheckBox(k)) {
      found.push_back({LineFinding::kCheckBox, k, 1, false});
      n = 0;
      p = -1;
    }
    if (c == u'.' || c == u'_') {
      r = c;
      m = c == u'.' ? 6 : 3;
      ++n;
      if (p < 0) p = k;
    } else {
      r = 0, m = 0, n = 0, p = -1;
    }
  }
  return found;
}

FieldCandidate MakeFillInCandidate(const Rect& b1, const Rect& b2, bool fullStops, double baseline,
                                   const AffineMatrix& pageMatrix, int32_t page, int32_t rotation) {
  Rect r{b1.x0, std::min(b1.y0, b2.y0), b2.x1, std::max(b1.y1, b2.y1)};
  if (fullStops) {
    const double height = r.y1 - r.y0;
    r.y0 = baseline;
    r.y1 = baseline + height;
  }
  FieldCandidate c;
  c.setRect(TransformRectBounds(pageMatrix, r));
  c.kind = kKindText;
  c.page = page;
  c.sourceFlags = kSourceFillIn;
  c.rotation = rotation;
  return c;
}

std::u16string BlankFillIns(std::u16string_view line) {
  std::u16string out(line);
  size_t k = 0;
  while (k < out.size()) {
    const char16_t c = out[k];
    if (c != u'.' && c != u'_') {
      ++k;
      continue;
    }
    size_t e = k;
    while (e < out.size() && out[e] == c) ++e;
    if (e - k >= (c == u'.' ? 3u : 2u)) std::fill(out.begin() + k, out.begin() + e, u' ');
    k = e;
  }
  return out;
}

void SortTextLines(std::vector<TextLine>& lines) {
  std::stable_sort(lines.begin(), lines.end(),
                   [](const TextLine& a, const TextLine& b) { return a.middleY > b.middleY; });
}

}  // namespace fieldscout::formfinder
