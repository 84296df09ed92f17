// ColumnWidthList: shares and widths, their texts, and the rebalancing commit of an edit.
#include "gridpress/column_width_list.h"

#include "gridpress/table_codes.h"
#include "gridpress/table_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace gridpress {
namespace {

// Unit factors at or below the floor (a unit the editor does not know) count as points.
constexpr double kFactorFloor = 1e-9;
constexpr double kFactorFallback = 1.0;
// An edited width becomes a share through this factor (percent per unit of the scale).
constexpr double kWidthToShare = 1.0 / kPercentScale;
// The commit's rebalancing stops once what is left to take is below a thousandth of a percent.
constexpr double kBalanceFactor = 1000.0;
constexpr double kBalanceBand = 1.0;
// Three points for every other column: the narrowest a column can leave its neighbours.
constexpr double kOtherColumnRoom = 3.0;

constexpr char kShareFormat[] = "%.2f";
// Width formats by display unit: points, inches, millimetres (the share format), and two more.
constexpr const char* kWidthFormats[5] = {"%.1f", "%.3f", kShareFormat, "%.1f", "%.1f"};

constexpr char16_t kHintKey[] = u"GridPress.ColumnList.Hint";
constexpr char16_t kWidthHeaderKey[] = u"GridPress.ColumnList.Width";

// Works for either sign: 0.0004 percent left counts as done, 0.002 does not.
bool Balanced(double d) { return std::fabs(d * kBalanceFactor) < kBalanceBand; }

// snprintf returns the full length even when the buffer was too small, so a longer text is printed
// again into a string of that size. The extra character holds the terminator and is cut off
// afterwards.
std::u16string Format(const char* format, double value) {
  char small[512];
  int n = std::snprintf(small, sizeof small, format, value);
  if (n < 0) return {};
  std::string text;
  if (static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else {
    text.resize(static_cast<size_t>(n) + 1);
    std::snprintf(text.data(), text.size(), format, value);
    text.resize(static_cast<size_t>(n));
  }
  return std::u16string(text.begin(), text.end());
}

}  // namespace

ColumnWidthList::ColumnWidthList(ColumnListOwner& owner, LONG unit) : owner_(owner), unit_(unit), newUnit_(unit) {}

// The factor turns points into display units. Callers that divide by it or need a usable scale ask
// for the floored one; unfloored, a unit that cannot be looked up gives 0.
double ColumnWidthList::Factor(LONG unit, bool floored) const {
  double factor = 0;
  std::u16string name;
  if (FAILED(owner_.UnitInfo(unit, name, factor))) factor = 0;
  if (floored && factor <= kFactorFloor) return kFactorFallback;
  return factor;
}

std::u16string ColumnWidthList::UnitName(LONG unit) const {
  double factor = 0;
  std::u16string name;
  if (FAILED(owner_.UnitInfo(unit, name, factor))) name.clear();
  return name;
}

// The format follows unit_, so a change of unit must set unit_ before any text is made.
std::u16string ColumnWidthList::FormatWidth(double value) const {
  const char* format = unit_ >= 0 && unit_ < 5 ? kWidthFormats[unit_] : kWidthFormats[0];
  return Format(format, value);
}

// The share is the leading value and the width is derived from it: 25 percent of 400 available
// gives 100.
void ColumnWidthList::FollowWidth(Entry& e) const { e.width = e.share * available_ / kPercentScale; }

double ColumnWidthList::MinimumShare() const {
  if (available_ <= 0) return 0;
  return kMinColumnWidth * Factor(unit_, true) / available_ * kPercentScale;
}

// Three columns in 300 available at factor 1 leave 6 for the other two, so the limit is 98
// percent. Needs at least one entry, because size() - 1 is unsigned.
double ColumnWidthList::MaximumShare() const {
  if (available_ <= 0) return kPercentScale;
  const double others = kOtherColumnRoom * static_cast<double>(entries_.size() - 1) * Factor(unit_, true);
  return std::fabs(available_ - others) / available_ * kPercentScale;
}

void ColumnWidthList::SetEntries(std::vector<Entry> entries, double available) {
  entries_ = std::move(entries);
  available_ = available;
  labels_.resize(entries_.size());
  RefreshTexts(true);
}

// Shares stay and widths follow the page, unlike Rebuild, which derives shares from widths. The
// texts are not touched here; RefreshTexts has to follow.
void ColumnWidthList::ApplyFixedWidths() {
  const TableSettings& s = owner_.ListSettings();
  if (!(s.flags & kFlagFixedWidths) || !owner_.HasListControl()) return;
  const double f = Factor(unit_, true);
  const bool grid = !(s.flags & kFlagNoGrid);
  const double padding = grid ? static_cast<double>(entries_.size()) * s.cellPadding : 0.0;
  available_ = (s.pageFormat.width - s.leftMargin - s.rightMargin - padding) * f;
  for (auto& e : entries_) {
    FollowWidth(e);
    // One column that is too narrow makes all of them equal, including those already set in this
    // loop, so the loop ends here. The available width is first raised to at least three points
    // per column.
    if (e.width < kMinColumnWidth * f) {
      available_ = std::max(available_, kOtherColumnRoom * s.columnCount * f);
      const double equal = available_ / static_cast<double>(entries_.size());
      for (auto& x : entries_) {
        x.width = equal;
        x.share = available_ > 0 ? equal / available_ * kPercentScale : 0;
      }
      return;
    }
  }
}

void ColumnWidthList::RefreshTexts(bool withShares) {
  availableText_ = FormatWidth(available_);
  widthTexts_.resize(entries_.size());
  shareTexts_.resize(entries_.size());
  double total = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    widthTexts_[i] = FormatWidth(entries_[i].width);
    if (withShares) shareTexts_[i] = Format(kShareFormat, entries_[i].share);
    total += entries_[i].share;
  }
  if (withShares) totalText_ = Format(kShareFormat, total);
}

// Dividing by the factor undoes the scaling that Rebuild applies. The old widths are cleared
// first, so a failure leaves only the columns added before it.
HRESULT ColumnWidthList::StoreWidths() {
  TableSettings& s = owner_.ListSettings();
  s.ClearColumnWidths();
  const double f = Factor(unit_, true);
  for (const auto& e : entries_)
    if (HRESULT hr = s.AddColumnWidth(e.width / f); FAILED(hr)) return hr;
  return S_OK;
}

void ColumnWidthList::Rebuild() {
  const TableSettings& s = owner_.ListSettings();
  entries_.clear();
  shareTexts_.clear();
  widthTexts_.clear();
  labels_.clear();
  // newUnit_ holds the unit last asked for, even when ChangeUnit went back to the old one after a
  // failed redraw.
  const double f = Factor(newUnit_, true);
  available_ = f * s.availableWidth;
  unit_ = newUnit_;  // the texts below are in the new unit
  availableText_ = FormatWidth(available_);
  const size_t n = s.ColumnWidthCount();
  double total = 0;
  for (size_t i = 0; i < n; ++i) {
    Entry e;
    e.width = s.GetColumnWidth(i) * f;
    // No available width yet (nothing measured): shares of 0 rather than a division by zero.
    e.share = available_ > 0 ? e.width / available_ * kPercentScale : 0;
    entries_.push_back(e);
    // The first row may have fewer cells than there are columns; the rest get empty labels.
    labels_.push_back(i < s.firstRow.size() ? s.firstRow[i] : std::u16string());
    shareTexts_.push_back(Format(kShareFormat, e.share));
    widthTexts_.push_back(FormatWidth(e.width));
    total += e.share;
  }
  totalText_ = Format(kShareFormat, total);
}

void ColumnWidthList::ChangeUnit(LONG unit) {
  newUnit_ = unit;
  std::u16string header = owner_.TextByKey(kWidthHeaderKey);
  // The % and the character after it give way to the unit's name; min covers a % that ends the
  // text.
  if (const size_t at = header.find(u'%'); at != std::u16string::npos)
    header.replace(at, std::min<size_t>(2, header.size() - at), UnitName(unit));
  owner_.SetWidthHeader(header);
  // The old factor is a divisor and so must not be 0; the new one is only multiplied. An available
  // width of 144 at factor 1 becomes 72 at factor 0.5.
  const double fo = Factor(unit_, true);
  const double fn = Factor(unit, false);
  available_ = available_ * fn / fo;
  const LONG oldUnit = unit_;
  unit_ = unit;  // formats of the new unit
  availableText_ = FormatWidth(available_);
  widthTexts_.resize(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    FollowWidth(entries_[i]);
    widthTexts_[i] = FormatWidth(entries_[i].width);
  }
  if (!owner_.RedrawList()) unit_ = oldUnit;
}

bool ColumnWidthList::CellText(int row, int column, std::u16string& text, LONG& flags) const {
  if (row < 0 || static_cast<size_t>(row) >= entries_.size()) return false;
  const size_t r = static_cast<size_t>(row);
  // The texts are kept apart from the entries, so a row can exist before its texts do.
  if (r >= shareTexts_.size() || r >= widthTexts_.size()) return false;
  flags |= 0x4404;
  switch (column) {
    case 0:
      text = r < labels_.size() ? labels_[r] : std::u16string();
      flags &= ~LONG(0x4);
      break;
    case 1:
      text = shareTexts_[r];
      break;
    case 2:
      text = widthTexts_[r];
      break;
    default:
      text.clear();
  }
  return true;
}

bool ColumnWidthList::BeginEdit(int row, int column) {
  // A single column has no neighbour to give or take the difference.
  if (entries_.size() < 2) return false;
  const TableSettings& s = owner_.ListSettings();
  if (s.flags & kFlagFixedWidths) {
    if (row < 0 || static_cast<size_t>(row) >= entries_.size() || (column != 1 && column != 2)) return false;
    const Entry& e = entries_[static_cast<size_t>(row)];
    // The editor is bound to the unit and takes points, so the width is scaled back; a share goes
    // in as it is.
    const double value = column == 1 ? e.share : e.width / Factor(unit_, true);
    return owner_.PlaceNumberEditor(row, column, value, unit_, column == 1);
  }
  owner_.ShowHint(row, column, owner_.TextByKey(kHintKey));
  return false;
}

HRESULT ColumnWidthList::CheckEditValue(int row, double value) const {
  if (row < 0 || static_cast<size_t>(row) >= entries_.size()) return E_NOTIMPL;
  return value < 0 ? S_FALSE : S_OK;
}

void ColumnWidthList::OnHintNotification() {
  if (owner_.ListSettings().flags & kFlagFixedWidths) owner_.HideHint();
}

void ColumnWidthList::CommitEdit(int row, int column) {
  const size_t n = entries_.size();
  if (row < 0 || static_cast<size_t>(row) >= n || n < 2) return;
  const size_t h = static_cast<size_t>(row);
  double g = owner_.NumberEditorValue();
  // A width arrives in points and becomes a share: 100 points at factor 1 with 400 available is
  // 100 / (400 * 0.01) = 25 percent.
  if (column == 2)
    g = available_ > 0 ? g * Factor(unit_, true) / (available_ * kWidthToShare) : 0;
  // The minimum is applied last, so it wins if the two limits cross.
  const double m = std::max(std::min(g, MaximumShare()), MinimumShare());
  const double minShare = MinimumShare();
  // What the other columns must give up; negative when the edited column shrinks and they gain.
  double d = m - entries_[h].share;
  entries_[h].share = m;
  FollowWidth(entries_[h]);
  // The row below, or the row above when the last one is edited.
  const size_t neighbour = h + 1 < n ? h + 1 : h - 1;

  // Takes what a row can give down to the minimum share; a row that gave too much gets it back.
  auto takeFrom = [&](size_t i) {
    // With a minimum of 2, a row at 10 and 5 still to take, the row gives 8, d becomes -3, and the
    // row gets 3 back to end at 5.
    const double give = entries_[i].share - minShare;
    entries_[i].share = minShare;
    d -= give;
    if (d < 0) {
      entries_[i].share += -d;
      d = 0;
    }
    FollowWidth(entries_[i]);
  };

  // The neighbour alone absorbs a change smaller than its share, and a negative d makes it grow.
  if (d < entries_[neighbour].share) {
    entries_[neighbour].share -= d;
    FollowWidth(entries_[neighbour]);
  } else {
    // Rows below give first, then those above from the nearest upward. With shares 50, 20, 30, a
    // minimum of 2 and the first set to 80, d is 30: the second drops to 2, the third gives the
    // other 12 and keeps 18, and the sum is still 100.
    for (size_t i = h + 1; i < n && !Balanced(d); ++i) takeFrom(i);
    for (size_t i = h; i-- > 0 && !Balanced(d);) takeFrom(i);
  }
  // CellText hands out the stored texts, so they are rebuilt before the redraw.
  RefreshTexts(true);
  owner_.RedrawList();
  owner_.RestartPreviewTimer();
}

}  // namespace gridpress
