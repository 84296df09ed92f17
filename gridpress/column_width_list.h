// ColumnWidthList: the rows of the settings dialog's column list (first-row label, share of the
// available width in percent, width in the display unit) and the in-place edits that rebalance
// the shares so that they keep filling the available width.
#pragma once

#include "win32/types.h"

#include <string>
#include <vector>

namespace gridpress {

class TableSettings;

constexpr double kPercentScale = 100.0;

// What the list needs of its dialog and the dialog's list control.
class ColumnListOwner {
 public:
  // The dialog's settings copy.
  virtual TableSettings& ListSettings() = 0;
  // IHostApplication::GetUnitInfo and GetTextByKey as the dialog asks them.
  virtual HRESULT UnitInfo(LONG unit, std::u16string& name, double& factor) = 0;
  virtual std::u16string TextByKey(const char16_t* key) = 0;
  virtual bool HasListControl() = 0;
  // Redraws the list control keeping its selection and scroll position; false when it failed.
  virtual bool RedrawList() = 0;
  virtual void SetWidthHeader(const std::u16string& text) = 0;
  // Sets the dialog's preview timer again.
  virtual void RestartPreviewTimer() = 0;
  // Places the number editor on the cell, bound to the unit; value in points, or the share in
  // percent when `share` is set. False when no editor could be made.
  virtual bool PlaceNumberEditor(int row, int column, double value, LONG unit, bool share) = 0;
  // The number editor's value; 0 without an editor.
  virtual double NumberEditorValue() = 0;
  virtual void ShowHint(int row, int column, const std::u16string& text) = 0;
  virtual void HideHint() = 0;

 protected:
  ~ColumnListOwner() = default;
};

class ColumnWidthList {
 public:
  struct Entry {
    double share = 0;  // percent of the available width
    double width = 0;  // display units
  };

  ColumnWidthList(ColumnListOwner& owner, LONG unit);

  // Widths from the shares for the dialog's current page and margins (fixed widths only); equal
  // widths when a share would make a column narrower than the smallest page length.
  void ApplyFixedWidths();
  void RefreshTexts(bool withShares);
  // The widths, in points, become the settings copy's column widths; the first failure.
  HRESULT StoreWidths();
  // The rows from the settings copy after a preview.
  void Rebuild();
  void ChangeUnit(LONG unit);

  // The list control's questions.
  // False for a row beyond the entries or without texts; flags get 0x4404 (column 0: without 0x4).
  bool CellText(int row, int column, std::u16string& text, LONG& flags) const;
  bool BeginEdit(int row, int column);
  // E_NOTIMPL for a row beyond the entries; S_FALSE refuses a negative value.
  HRESULT CheckEditValue(int row, double value) const;
  void CommitEdit(int row, int column);
  void OnHintNotification();

  const std::vector<Entry>& entries() const { return entries_; }
  double available() const { return available_; }
  LONG unit() const { return unit_; }
  const std::u16string& totalText() const { return totalText_; }
  const std::u16string& availableText() const { return availableText_; }
  // For tests and the dialog's own set-up: the rows as they would be after a preview.
  void SetEntries(std::vector<Entry> entries, double available);

  double MinimumShare() const;
  double MaximumShare() const;

 private:
  double Factor(LONG unit, bool floored) const;
  std::u16string FormatWidth(double value) const;
  std::u16string UnitName(LONG unit) const;
  void FollowWidth(Entry& e) const;

  ColumnListOwner& owner_;
  std::vector<Entry> entries_;
  double available_ = 0;
  LONG unit_;
  LONG newUnit_;
  std::vector<std::u16string> shareTexts_, widthTexts_;
  std::vector<std::u16string> labels_;
  std::u16string totalText_, availableText_;
};

}  // namespace gridpress
