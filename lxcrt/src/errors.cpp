// The runtime's fatal stop and GUID creation.
#include "lxcrt/errors.h"

#include "com/guid_text.h"
#include "com/hresult_error.h"

#include <cstdlib>

void LXFatalError(const char*, int) { abort(); }

GUID LXCreateGuid(GUID* out) {
  GUID guid{};
  const HRESULT hr = CoCreateGuid(&guid);
  if (FAILED(hr)) throw vl::HResultError(hr);
  if (out) *out = guid;
  return guid;
}
