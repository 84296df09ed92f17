// GUID text forms ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}") and fresh GUIDs.
#pragma once

#include "com/bstr.h"
#include "com/guid.h"

extern "C" {
// Braced text only, hex digits in either case; anything else gives CO_E_CLASSSTRING (and the
// null GUID). A null text gives S_OK and the null GUID.
HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid);
HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid);
// Writes the braced upper-case form and returns 39 (with the NUL), or 0 when cchMax < 39.
INT StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, INT cchMax);
// *lplpsz from CoTaskMemAlloc.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// A random (version 4, RFC 4122 variant) GUID.
HRESULT CoCreateGuid(GUID* pguid);
}
