// Label search over a page's text lines (sorted top first).
#include "formfinder/labels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace fieldscout::formfinder {

namespace {

// How far (in word heights) a caption under a fill-in line may reach past the line's ends.
constexpr double kFlushCaption = 0.25;
// How much of a caption centred under a fill-in line lies under it, at least.
constexpr double kCentredCaption = 0.75;
// How far under a fill-in line its caption may start, in points.
constexpr double kCaptionReach = 4;

bool IsFillIn(const FieldCandidate& c) { return (c.sourceFlags & kSourceFillIn) != 0; }
// Characters the text layer could not map (a symbol font's box glyph without a character code): no
// text anyone reads, so no value typed over the element they stand on.
bool Unmapped(const std::u16string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t ch) { return ch == u'\uFFFD'; });
}
bool IsCheckBoxLike(const FieldCandidate& c) {
  return c.kind == kKindCheckBox || (c.kind == kKindRadio && c.members.empty());
}
bool OverlapsVertically(double aY0, double aY1, double bY0, double bY1) {
  return std::min(aY1, bY1) > std::max(aY0, bY0);
}

void ApplyAdjustedBounds(FieldCandidate& c) {
  if (!(c.newX0 > DBL_MIN || c.newY0 > DBL_MIN || c.newX1 > DBL_MIN || c.newY1 > DBL_MIN)) return;
  if (c.newX0 > DBL_MIN) c.x0 = c.newX0;
  if (c.newX1 > DBL_MIN) c.x1 = c.newX1;
  if (c.newY1 > DBL_MIN) c.y1 = c.newY1;
  if (c.newY0 > DBL_MIN) c.y0 = c.newY0;
  c.newX0 = -10000.0, c.newY0 = 0, c.newX1 = 0, c.newY1 = 0;
}

}  // namespace

void LabelSearch::Take(FieldCandidate& c, TextWord& w, double distance, bool own) {
  if (c.label) c.label->owner = nullptr;
  c.name = w.text;
  c.label = &w;
  c.labelDistance = distance;
  if (own) w.owner = &c;
}

bool LabelSearch::LowestAbove(size_t i, const FieldCandidate& c) const {
  // The text layer may end a line at a wide gap: the rest of its row (the next box's caption) then
  // comes as a line of its own, sorted after it, and is no line between it and c.
  const TextLine& line = lines_[i];
  for (size_t k = i + 1; k < lines_.size() && lines_[k].y0 > c.y1; ++k)
    if (lines_[k].middleY < line.y0) return false;
  return true;
}

void LabelSearch::UpdateMedian(const std::vector<FieldCandidate>& candidates, size_t first, int32_t page) {
  std::vector<double> heights;
  for (size_t i = first; i < candidates.size(); ++i) {
    const FieldCandidate& c = candidates[i];
    if (c.page == page && c.kind == kKindText && c.y1 - c.y0 > 9) heights.push_back(c.y1 - c.y0);
  }
  if (candidates.size() - first < 2 || heights.size() < 2) return;
  std::sort(heights.begin(), heights.end());
  const size_t n = heights.size();
  median_ = n % 2 ? heights[n / 2] : (heights[n / 2 - 1] + heights[n / 2]) / 2;
}

void LabelSearch::SameRow(FieldCandidate& c, TextLine& line, bool rowMode) {
  if (IsCheckBoxLike(c)) {
    for (TextWord& w : line.words) {
      if (w.owner) continue;
      if (w.x0 > c.x1) {
        const double d = w.x0 - c.x1;
        if (d < c.labelDistance) Take(c, w, d, true);
      } else if (Intersects(w.rect(), c.rect())) {
        if (w.text.empty() || Unmapped(w.text) || (startsWithBox_ && startsWithBox_(w)) || c.kind == kKindRadio ||
            w.text[0] == u'O' || w.text[0] == u'o') {
          continue;
        }
        c.dropMark = true;
      }
    }
    return;
  }
  for (auto it = line.words.rbegin(); it != line.words.rend(); ++it) {
    TextWord& w = *it;
    if (w.owner) continue;
    if (w.x1 < c.x0) {
      const double d = c.x0 - w.x1;
      if (d < c.labelDistance) Take(c, w, d, true);
      continue;
    }
    if (!Intersects(w.rect(), c.rect())) continue;
    if (IsFillIn(c) && !rowMode) {
      c.y1 = w.y0;
      continue;
    }
    w.owner = &c;
    bool inside = false;
    const double m = (c.y0 + c.y1) / 2;
    if (options_.considerFieldsWithContent || rowMode) {
      const double lower = options_.considerOnlyNameAbove ? m : c.y0;
      const double right = options_.considerOnlyNameAbove ? c.x1 : (c.x0 + c.x1) / 2;
      inside = c.y1 >= w.y1 && lower < w.y0 && c.x0 < w.x0 && right > w.x1;
    }
    if (inside) {
      Take(c, w, -1.0, true);
      if (w.y0 < m) {
        c.newX0 = w.x1 + 0.2;  // the field starts right of its label
      } else {
        c.newY1 = w.y0 - 0.2;  // the field ends below its label
      }
    }
    if (rowMode) {
      if (!inside) {
        w.owner = nullptr;
        if (c.label) c.label->owner = nullptr;
        c.dropMark = true;
      }
      c.labelDistance = -1.0;
      if (!options_.considerFieldsWithContent) c.dropMark = true;
    } else if (!inside) {
      c.dropMark = true;
    }
  }
}

void LabelSearch::CaptionBelow(FieldCandidate& c, TextLine& line) {
  bool labelled = false;
  for (TextWord& w : line.words) {
    if (w.owner) continue;
    if (!(std::min(w.x1, c.x1) > std::max(w.x0, c.x0))) continue;
    // A caption set flush with the line's end is its caption: the rendered stroke's end and the
    // text's box differ by a fraction of a point. So is one centred under a short line and a little
    // wider than it (mostly under the line). A caption that sticks out further is another's.
    const double flush = kFlushCaption * (w.y1 - w.y0);
    const double middle = (w.x0 + w.x1) / 2, under = std::min(w.x1, c.x1) - std::max(w.x0, c.x0);
    const bool centred = middle > c.x0 && middle < c.x1 && std::fabs(middle - (c.x0 + c.x1) / 2) < flush &&
                         under >= kCentredCaption * (w.x1 - w.x0);
    if ((w.x0 < c.x0 - flush || w.x1 > c.x1 + flush) && !centred) {
      c.name.clear();
      if (c.label) c.label->owner = nullptr;
      c.label = nullptr;
      for (FieldCandidate& piece : c.pieces) {
        if (piece.label) piece.label->owner = nullptr;
      }
      return;
    }
    if (!labelled) {
      labelled = true;
      c.label = &w;
      w.owner = &c;
      if (c.name.empty()) c.name = w.text;
      continue;
    }
    if (w.gapBefore <= 2.5) continue;
    // A wide gap between caption words: the line is one field per caption.
    FieldCandidate piece = c;
    piece.pieces.clear();
    piece.x0 = w.x0;
    piece.name = w.text;
    piece.label = &w;
    if (c.pieces.empty()) {
      FieldCandidate head = c;
      head.pieces.clear();
      head.x1 = w.x0 - 2;
      c.pieces.push_back(std::move(head));
    } else {
      c.pieces.back().x1 = std::min(c.pieces.back().x1, w.x0 - 2);
    }
    c.pieces.push_back(std::move(piece));
    w.owner = &c.pieces.back();
    c.label = &w;
  }
}

bool LabelSearch::FindFieldLabel(FieldCandidate& c, const FieldCandidate* previous, int32_t page, RowState& row) {
  if (c.page != page) return false;
  if (c.sourceFlags & kSourceRowMode) {
    if (c.rowId != row.rowId) {
      row.rowId = c.rowId;
      row.rect = c.rect();
    }
    for (size_t i = 0; i < lines_.size() && lines_[i].y1 >= c.y0; ++i) {
      TextLine& line = lines_[i];
      if (line.y0 > c.y1) {
        const bool last = i + 1 == lines_.size();
        if (last || lines_[i + 1].y0 <= row.rect.y1 || lines_[i + 1].y0 - line.y0 <= 9) {
          for (TextWord& w : line.words) {
            if (w.owner || !(c.x0 <= w.x0 && w.x1 <= c.x1 && w.x1 > w.x0)) continue;
            const double d = std::hypot(c.x0 - w.x0, w.y0 - c.y1);
            if (d < c.labelDistance) Take(c, w, d, false);
          }
        }
      } else if (OverlapsVertically(line.y0, line.y1, c.y0, c.y1)) {
        SameRow(c, line, true);
      }
    }
    ApplyAdjustedBounds(c);
    return c.dropMark;
  }

  // A signature line keeps the room above it: a signature is taller than typed text.
  const bool signature = (c.sourceFlags & kSourceSignatureLine) != 0;
  if (IsFillIn(c) && !signature && median_ > 0 && c.y1 - c.y0 > median_) c.y1 = c.y0 + median_;
  for (size_t i = 0; i < lines_.size(); ++i) {
    TextLine& line = lines_[i];
    // A line that only touches the candidate's bottom (NudgeWords leaves a caption that reached
    // into it so) is under it.
    if (c.y0 >= line.y1) {
      if (IsFillIn(c) && c.name.empty()) {
        // The first line under it that it spans: a caption of another column set a little higher
        // (fill-in lines of a row, the next column's caption beside them) stands under no part of it.
        for (size_t k = i; k < lines_.size() && lines_[k].y1 > c.y0 - kCaptionReach; ++k) {
          TextLine& under = lines_[k];
          if (under.y1 <= c.y0 && under.x1 > c.x0 && under.x0 < c.x1) {
            CaptionBelow(c, under);
            break;
          }
        }
      }
      break;
    }
    if (line.y0 > c.y1) {
      if (!LowestAbove(i, c)) continue;
      for (TextWord& w : line.words) {
        if (w.owner) continue;
        const double d = std::hypot(std::fabs(c.x0 - w.x0), std::fabs(w.y0 - c.y1));
        if (d >= c.labelDistance) continue;
        const bool starts = w.x0 < std::min(w.x1, c.x1);
        const bool a = !IsFillIn(c) && starts && w.x1 < c.x1 && std::fabs(w.x0 - c.x0) < 5;
        bool b = starts;
        if (b && w.x1 > c.x1) {
          b = std::fabs(w.x1 - c.x1) < 2;
        } else if (b && w.x0 < c.x0) {
          b = std::fabs(w.x0 - c.x0) < 2;
        }
        if (a || b) Take(c, w, d, true);
      }
    } else if (OverlapsVertically(line.y0, line.y1, c.y0, c.y1)) {
      SameRow(c, line, false);
    }
  }
  ApplyAdjustedBounds(c);
  if (IsFillIn(c) && c.name.empty() && !(previous && !previous->dropMark)) c.dropMark = true;
  return c.dropMark;
}

void LabelSearch::GroupRadioButtons(std::vector<FieldCandidate>& cands, size_t first, int32_t page) {
  if (!options_.identifyRadioGroups || first >= cands.size()) return;
  UpdateMedian(cands, first, page);
  int u = 0;
  for (size_t i = first; i < cands.size(); ++i) {
    if (cands[i].kind != kKindRadio) continue;
    RowState own;
    FindFieldLabel(cands[i], i > first ? &cands[i - 1] : nullptr, page, own);
    if (!cands[i].dropMark) ++u;
  }
  if (u > 1) {
    double sum = 0;
    int pairs = 0;
    for (size_t i = first; i + 1 < cands.size(); ++i) {
      const FieldCandidate &a = cands[i], &b = cands[i + 1];
      if (std::min(a.y1, b.y1) <= std::max(a.y0, b.y0)) {
        sum += std::fabs(a.y1 - b.y1);
        ++pairs;
      }
    }
    const double spacing = pairs ? sum / (u - 1) * 1.4 : 0;
    FieldCandidate* g = nullptr;
    auto start = [&g](FieldCandidate& c) {
      FieldCandidate member = c;
      member.groupLink = &c;
      c.members.push_back(std::move(member));
      c.name.clear();
      c.labelDistance = 10000.0;
      g = &c;
    };
    for (size_t i = first; i < cands.size(); ++i) {
      FieldCandidate& c = cands[i];
      if (c.dropMark) {
        g = nullptr;
        continue;
      }
      if (c.kind != kKindRadio || !c.members.empty()) continue;
      if (!g) {
        start(c);
        continue;
      }
      const bool sameRow = std::min(g->y1, c.y1) > std::max(g->y0, c.y0);
      const bool column = std::fabs(g->x0 - c.x0) < std::fabs(g->x1 - g->x0) / 10 &&
                          std::fabs(g->members.back().y1 - c.y1) < spacing;
      if (sameRow || column) {
        FieldCandidate member = c;
        member.groupLink = &c;
        g->members.push_back(std::move(member));
      } else {
        start(c);
      }
    }
  }
  cands.erase(std::remove_if(cands.begin() + static_cast<std::ptrdiff_t>(first), cands.end(),
                             [](const FieldCandidate& c) {
                               return c.kind == kKindRadio && (c.dropMark || c.members.size() < 2);
                             }),
              cands.end());
}

void LabelSearch::NudgeWords(FieldCandidate& c) {
  for (TextLine& line : lines_) {
    if (c.y0 > line.y1) break;
    if (!OverlapsVertically(line.y0, line.y1, c.y0, c.y1)) continue;
    for (TextWord& w : line.words) {
      if (!Intersects(w.rect(), c.rect())) continue;
      const Rect i = Intersect(w.rect(), c.rect());
      if (i.x1 - i.x0 <= 3) {
        if (i.x0 != c.x0 && i.x1 == c.x1) {
          const double old = w.x0;
          w.x0 = c.x1 + 0.1;
          if (std::fabs(line.x0 - old) < 1e-5) line.x0 = w.x0;
        }
        if (i.x0 == c.x0) {
          const double old = w.x1;
          w.x1 = c.x0 - 0.1;
          if (std::fabs(line.x1 - old) < 1e-5) line.x1 = w.x1;
        }
      } else if (w.y0 < c.y0) {
        if (w.y1 - c.y0 > 0 && w.y1 - c.y0 < 3) {
          const double old = w.y1;
          w.y1 = c.y0;
          if (std::fabs(line.y1 - old) < 3) line.y1 = w.y1;
        }
      } else if (IsFillIn(c)) {
        c.y1 = w.y0 - 0.1;
      } else if (c.y1 - w.y0 > 0 && c.y1 - w.y0 < 3) {
        const double old = w.y0;
        w.y0 = c.y1 + 0.1;
        if (std::fabs(line.y0 - old) < 3) line.y0 = w.y0;
      }
    }
  }
}

void LabelSearch::MatchFieldLabels(std::vector<FieldCandidate>& cands, size_t first, int32_t page) {
  for (size_t i = first; i < cands.size(); ++i) NudgeWords(cands[i]);
  median_ = 0;
  UpdateMedian(cands, first, page);
  RowState row;
  for (size_t i = first; i < cands.size(); ++i) {
    FindFieldLabel(cands[i], i > first ? &cands[i - 1] : nullptr, page, row);
  }
  cands.erase(std::remove_if(cands.begin() + static_cast<std::ptrdiff_t>(first), cands.end(),
                             [](const FieldCandidate& c) {
                               return c.dropMark || (IsFillIn(c) && c.y1 - c.y0 <= 9);
                             }),
              cands.end());
}

}  // namespace fieldscout::formfinder
