// The plug-in's locks: recursive critical sections that spin a while before they wait, usable
// with std::lock_guard.
#pragma once

#include "core/platform.h"

namespace fieldscout {

class CriticalSection {
 public:
  static constexpr DWORD kSpinCount = 4000;
  CriticalSection() { InitializeCriticalSectionAndSpinCount(&section_, kSpinCount); }
  ~CriticalSection() { DeleteCriticalSection(&section_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void lock() { EnterCriticalSection(&section_); }
  void unlock() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

}  // namespace fieldscout
