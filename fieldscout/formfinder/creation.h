// Turning the surviving candidates into fields: overlap filter, names, flags and widgets, and
// the hand-over of the new widgets to the editor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formfinder/candidates.h"
#include "formfinder/naming.h"
#include "win32/types.h"

namespace fieldscout::formfinder {

// The document's form as field creation uses it (the editor's form object behind it).
class FieldWriter {
 public:
  struct Widget {
    int32_t field, index;
  };
  struct ExistingField {
    std::u16string fullName;
    std::vector<std::pair<int32_t, Rect>> widgets;  // page index, rectangle
  };

  virtual ~FieldWriter() = default;
  virtual std::vector<ExistingField> ExistingFields() = 0;
  virtual AffineMatrix PageMatrix(int32_t page) = 0;
  // A field id, or −1. Called again with the same name and kind 2 for each further radio button.
  virtual int32_t CreateField(const std::u16string& name, int32_t kind, int32_t page, const Rect& rect) = 0;
  virtual void SetFlags(int32_t field, uint32_t flags) = 0;
  virtual void SetMaxLength(int32_t field, int32_t maxLength) = 0;
  virtual void SetAlternateName(int32_t field, const std::u16string& name) = 0;
  virtual int32_t WidgetCount(int32_t field) = 0;
  // Appearance of a widget: rotation (0: left alone) and, for radio buttons, the on-state name.
  virtual void SetUpWidget(const Widget& widget, int32_t rotation, const std::u16string* onState) = 0;
  // "op.annots.addNew" over the widgets.
  virtual HRESULT SubmitNewAnnotations(const std::vector<Widget>& widgets) = 0;
  // Adds a created field to the run's field selection (the editor may have none).
  virtual void SelectField(int32_t field) { (void)field; }
  // Shows the selection in the editor's active view when it holds fields and there is a view.
  virtual void ShowSelection() {}
};

class FieldCreation {
 public:
  explicit FieldCreation(FieldWriter& writer) : writer_(writer) {}

  // Names and widget rectangles already in the document.
  void CollectExistingFields();
  // S_OK when widgets were created and handed over, S_FALSE when none were; a failed hand-over
  // is reported with its result (the fields exist then, their widgets may not be on the pages).
  HRESULT CreateFormFields(std::vector<FieldCandidate>& candidates);
  // True when the candidate was skipped (it overlaps a field).
  bool CreateFormField(FieldCandidate& c);

  FieldNames& names() { return names_; }
  const std::vector<FieldWriter::Widget>& widgets() const { return widgets_; }

 private:
  FieldWriter& writer_;
  FieldNames names_;
  OccupiedAreas areas_;
  std::vector<FieldWriter::Widget> widgets_;
};

}  // namespace fieldscout::formfinder
