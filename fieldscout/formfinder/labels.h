// Label search: radio groups, words nudged off the candidates' edges, labels beside, above and
// under the candidates, and the candidates that carry text or are too small dropped.
#pragma once

#include <functional>
#include <vector>

#include "formfinder/candidates.h"

namespace fieldscout::formfinder {

struct LabelOptions {
  bool identifyRadioGroups = true;
  bool considerFieldsWithContent = false;
  bool considerOnlyNameAbove = false;
};

// The detector row whose rectangle the row-mode search compares lines with.
struct RowState {
  int32_t rowId = -1;
  Rect rect;
};

class LabelSearch {
 public:
  // `startsWithBox`: the word's first character is a check-box glyph.
  LabelSearch(std::vector<TextLine>& lines, LabelOptions options,
              std::function<bool(const TextWord&)> startsWithBox = {})
      : lines_(lines), options_(options), startsWithBox_(std::move(startsWithBox)) {}

  // Candidates from `first` on are the page's new ones.
  void GroupRadioButtons(std::vector<FieldCandidate>& candidates, size_t first, int32_t page);
  void MatchFieldLabels(std::vector<FieldCandidate>& candidates, size_t first, int32_t page);
  // Returns the candidate's drop mark.
  bool FindFieldLabel(FieldCandidate& c, const FieldCandidate* previous, int32_t page, RowState& row);

  double medianHeight() const { return median_; }

 private:
  void UpdateMedian(const std::vector<FieldCandidate>& candidates, size_t first, int32_t page);
  void NudgeWords(FieldCandidate& c);
  void SameRow(FieldCandidate& c, TextLine& line, bool rowMode);
  void CaptionBelow(FieldCandidate& c, TextLine& line);
  void Take(FieldCandidate& c, TextWord& w, double distance, bool own);
  // Line i, above c, is the lowest line above it: no line under it before c, lines of its own row
  // not counted.
  bool LowestAbove(size_t i, const FieldCandidate& c) const;

  std::vector<TextLine>& lines_;
  LabelOptions options_;
  std::function<bool(const TextWord&)> startsWithBox_;
  double median_ = 0;
};

}  // namespace fieldscout::formfinder
