// A counted TableSettings for tests, released at scope end.
#pragma once

#include "gridpress/table_settings.h"

namespace gridpress::test {

class SettingsHolder {
 public:
  SettingsHolder() : p_(new TableSettings) { p_->AddRef(); }
  ~SettingsHolder() { p_->Release(); }
  SettingsHolder(const SettingsHolder&) = delete;
  SettingsHolder& operator=(const SettingsHolder&) = delete;
  TableSettings* operator->() const { return p_; }
  TableSettings& operator*() const { return *p_; }

 private:
  TableSettings* p_;
};

}  // namespace gridpress::test
