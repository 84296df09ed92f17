// Field creation from candidates.
#include "formfinder/creation.h"

namespace fieldscout::formfinder {

void FieldCreation::CollectExistingFields() {
  for (const FieldWriter::ExistingField& f : writer_.ExistingFields()) {
    names_.Add(f.fullName);
    for (const auto& [page, rect] : f.widgets) areas_.Add(page, rect);
  }
}

bool FieldCreation::CreateFormField(FieldCandidate& c) {
  const bool group = c.kind == kKindRadio && !c.members.empty();
  // Multiline is a matter of the height the user sees, so it is decided before the rectangle is
  // turned into the page's own space (on a page turned by 90 degrees height and width swap).
  const Rect displayed = c.rect();
  if (c.rotation != 0) {
    // Candidates are in displayed space; fields are made in the page's own space.
    const AffineMatrix page = writer_.PageMatrix(c.page);
    AffineMatrix inverse;
    if (InvertMatrix(&page, &inverse)) {
      c.setRect(TransformRectBounds(inverse, c.rect()));
      for (FieldCandidate& m : c.members) m.setRect(TransformRectBounds(inverse, m.rect()));
    }
  }
  if (areas_.Overlaps(c.page, c.rect())) return true;
  names_.MakeUniqueFieldName(c);
  const Rect own = c.rect();
  c.setRect(displayed);
  const FieldPlan plan = PlanField(c);
  c.setRect(own);
  int32_t field = writer_.CreateField(c.name, plan.kind, c.page, group ? c.members[0].rect() : c.rect());
  for (size_t i = 1; group && field >= 0 && i < c.members.size(); ++i) {
    field = writer_.CreateField(c.name, kKindRadio, c.page, c.members[i].rect());
  }
  if (field < 0) return false;
  writer_.SelectField(field);
  areas_.Add(c.page, c.rect());
  // Every button of a group occupies its place, not only the first.
  for (size_t i = 1; group && i < c.members.size(); ++i) areas_.Add(c.page, c.members[i].rect());
  if (!c.displayName.empty()) writer_.SetAlternateName(field, c.displayName);
  if (plan.flags != 0) {
    writer_.SetFlags(field, plan.flags);
    if (plan.maxLength > 0) writer_.SetMaxLength(field, plan.maxLength);
  }
  const int32_t count = writer_.WidgetCount(field);
  if (count <= 0) return false;
  if (group) {
    if (count != static_cast<int32_t>(c.members.size())) return false;
    for (int32_t i = 0; i < count; ++i) {
      FieldCandidate& member = c.members[i];
      names_.MakeUniqueFieldName(member);
      writer_.SetUpWidget({field, i}, c.rotation, &member.name);
      widgets_.push_back({field, i});
    }
  } else {
    writer_.SetUpWidget({field, 0}, c.rotation, nullptr);
    widgets_.push_back({field, 0});
  }
  return false;
}

HRESULT FieldCreation::CreateFormFields(std::vector<FieldCandidate>& candidates) {
  for (FieldCandidate& c : candidates) {
    if (c.pieces.empty()) {
      CreateFormField(c);
    } else {
      for (FieldCandidate& piece : c.pieces) CreateFormField(piece);
    }
  }
  writer_.ShowSelection();
  if (widgets_.empty()) return S_FALSE;
  const HRESULT hr = writer_.SubmitNewAnnotations(widgets_);
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace fieldscout::formfinder
