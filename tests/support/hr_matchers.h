// HrIs(hr): a GoogleTest matcher for HRESULTs that prints hex and the name.
#pragma once

#include "win32/types.h"

#include <gmock/gmock.h>

#include <string>

namespace vl::test {

// "0x80070057 (E_INVALIDARG)"; unknown codes print hex only.
std::string HrText(HRESULT hr);

MATCHER_P(HrIs, expected, "is " + ::vl::test::HrText(static_cast<HRESULT>(expected))) {
  const HRESULT got = static_cast<HRESULT>(arg);
  if (got == static_cast<HRESULT>(expected)) return true;
  *result_listener << "got " << ::vl::test::HrText(got);
  return false;
}

}  // namespace vl::test
