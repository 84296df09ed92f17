// Field names, the overlap filter and the flags a created field gets.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formfinder/candidates.h"

namespace fieldscout::formfinder {

// Removes code units 0-31 and " ( ) * , . / : < > ? \ | ; blanks stay.
std::u16string SanitizeFieldName(std::u16string_view text);

// Names in use in the document and given during the run.
class FieldNames {
 public:
  void Add(std::u16string name) { names_.insert(std::move(name)); }
  bool Contains(const std::u16string& name) const { return names_.count(name) != 0; }
  // Gives c a unique name (and display name) from its label, or from its kind's default.
  void MakeUniqueFieldName(FieldCandidate& c);

 private:
  std::set<std::u16string> names_;  // ordinal, case-sensitive
};

// The lower-cased name holds one of the signature words (in many languages).
bool HasSignatureWord(std::u16string_view name);

// Widget rectangles by page: the document's from the start of the run, and every field created since.
class OccupiedAreas {
 public:
  void Add(int32_t page, const Rect& r) { byPage_[page].push_back(r); }
  // More than 51 % of either rectangle's area covered by an occupied one.
  bool Overlaps(int32_t page, const Rect& c) const;

 private:
  std::map<int32_t, std::vector<Rect>> byPage_;
};

// What CreateField is given for a named candidate.
struct FieldPlan {
  int32_t kind;
  uint32_t flags;
  int32_t maxLength;
};
FieldPlan PlanField(const FieldCandidate& c);

}  // namespace fieldscout::formfinder
