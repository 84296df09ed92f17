// Column-width accessors of the table settings.
#include "gridpress/table_settings.h"

#include "settings_holder.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

namespace gridpress {
namespace {

using test::SettingsHolder;
using vl::test::HrIs;

// Exercises the bounds of the column-width list: past its end SetColumnWidth refuses with
// E_INVALIDARG and GetColumnWidth returns 0.0, which is also what a column added by
// ResizeColumnWidths holds, so callers need ColumnWidthCount to tell the two apart.
TEST(ColumnWidths, AccessorsStayInsideTheList) {
  SettingsHolder s;
  EXPECT_THAT(s->ResizeColumnWidths(3), HrIs(S_OK));
  EXPECT_EQ(s->ColumnWidthCount(), 3u);
  EXPECT_THAT(s->SetColumnWidth(2, 55.5), HrIs(S_OK));
  EXPECT_THAT(s->SetColumnWidth(3, 1.0), HrIs(E_INVALIDARG));
  EXPECT_EQ(s->GetColumnWidth(0), 0.0);
  EXPECT_EQ(s->GetColumnWidth(2), 55.5);
  EXPECT_EQ(s->GetColumnWidth(3), 0.0);
  EXPECT_THAT(s->AddColumnWidth(7.0), HrIs(S_OK));
  EXPECT_EQ(s->GetColumnWidth(3), 7.0);
  EXPECT_THAT(s->ResizeColumnWidths(1), HrIs(S_OK));
  EXPECT_EQ(s->ColumnWidthCount(), 1u);
  EXPECT_EQ(s->GetColumnWidth(1), 0.0);
}

}  // namespace
}  // namespace gridpress
