// Names for the HRESULTs the tests meet most.
#include "support/hr_matchers.h"

#include <cstdio>

namespace vl::test {

// Turns an HRESULT into the text that HrIs prints, both when it describes the expected value and
// when it reports the one it got. The code is first formatted as hex, then looked up in a fixed
// table, and a match adds the name in brackets. A code without a row still gives readable output,
// so the lookup cannot fail.
std::string HrText(HRESULT hr) {
  struct Name {
    // Unsigned, because failure codes have the top bit set and would be negative as a signed
    // 32-bit HRESULT.
    uint32_t value;
    const char* name;
  };
  // The search is linear and stops at the first match, so rows may stand in any order, but a
  // second row for the same value would never be reached.
  static constexpr Name kNames[] = {
      {0x00000000u, "S_OK"},
      {0x00000001u, "S_FALSE"},
      {0x80004001u, "E_NOTIMPL"},
      {0x80004002u, "E_NOINTERFACE"},
      {0x80004003u, "E_POINTER"},
      {0x80004004u, "E_ABORT"},
      {0x80004005u, "E_FAIL"},
      {0x8000FFFFu, "E_UNEXPECTED"},
      {0x80070005u, "E_ACCESSDENIED"},
      {0x80070006u, "E_HANDLE"},
      {0x8007000Eu, "E_OUTOFMEMORY"},
      {0x80070057u, "E_INVALIDARG"},
      {0x8007007Eu, "HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)"},
      {0x8007007Fu, "HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)"},
      {0x800704C7u, "HRESULT_FROM_WIN32(ERROR_CANCELLED)"},
      {0x80070002u, "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)"},
      {0x8007007Au, "HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)"},
      {0x800401F0u, "CO_E_NOTINITIALIZED"},
      {0x800401F3u, "CO_E_CLASSSTRING"},
      {0x80040111u, "CLASS_E_CLASSNOTAVAILABLE"},
      {0x80040110u, "CLASS_E_NOAGGREGATION"},
      {0x80040154u, "REGDB_E_CLASSNOTREG"},
      {0x80010106u, "RPC_E_CHANGED_MODE"},
      {0x80010108u, "RPC_E_DISCONNECTED"},
      {0x800706BAu, "RPC_S_SERVER_UNAVAILABLE"},
      {0x80020003u, "DISP_E_MEMBERNOTFOUND"},
      {0x80020005u, "DISP_E_TYPEMISMATCH"},
      {0x80020006u, "DISP_E_UNKNOWNNAME"},
      {0x8002000Eu, "DISP_E_BADPARAMCOUNT"},
      {0x8002000Bu, "DISP_E_BADINDEX"},
      {0x80020004u, "DISP_E_PARAMNOTFOUND"},
      {0x80030001u, "STG_E_INVALIDFUNCTION"},
      {0x800401FBu, "CO_E_OBJNOTREG"},
      {0x80040155u, "REGDB_E_IIDNOTREG"},
      {0x80020001u, "DISP_E_UNKNOWNINTERFACE"},
      {0x80020007u, "DISP_E_NONAMEDARGS"},
      {0x80020008u, "DISP_E_BADVARTYPE"},
      {0x80020009u, "DISP_E_EXCEPTION"},
      {0x8002000Au, "DISP_E_OVERFLOW"},
      {0x8002000Fu, "DISP_E_PARAMNOTOPTIONAL"},
      {0x8002802Bu, "TYPE_E_ELEMENTNOTFOUND"},
      {0x80030006u, "STG_E_INVALIDHANDLE"},
      {0x80030008u, "STG_E_INSUFFICIENTMEMORY"},
      {0x80030009u, "STG_E_INVALIDPOINTER"},
      {0x80030057u, "STG_E_INVALIDPARAMETER"},
      {0x80030070u, "STG_E_MEDIUMFULL"},
      {0x800300FFu, "STG_E_INVALIDFLAG"},
  };
  // Needs 11 bytes: "0x", eight digits and the terminating null.
  char hex[16];
  // Zero padding keeps the width fixed: S_FALSE gives 0x00000001, not 0x1.
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(hr));
  for (const Name& n : kNames)
    if (n.value == static_cast<uint32_t>(hr)) return std::string(hex) + " (" + n.name + ")";
  return hex;
}

}  // namespace vl::test
