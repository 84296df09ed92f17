// Turns a work item's (kind, executor id) into a call: a built-in executor by CLSID, or the
// "ProcessPool_RunExecutor" export of an executor module named in the id.
#pragma once

#include "com/unknown.h"
#include "win32/types.h"

#include <string_view>

namespace pool {

inline constexpr CLSID CLSID_RecognizeImageExecutor = VL_GUID("2C0321A4-8838-49DF-99BD-AE32B372F67C");
inline constexpr CLSID CLSID_GetLangsExecutor = VL_GUID("B2B0E1C1-FC3A-428E-B68C-212F716704CC");

enum ExecutorKind : LONG { kBuiltInExecutor = 0, kModuleExecutor = 1 };

using ExecutorEntry = HRESULT (*)(IUnknown* work);

struct ExecutorTableRow {
  CLSID clsid;
  ExecutorEntry entry;
};
extern const ExecutorTableRow ExecutorTable[2];

struct DynamicExecutorId {
  std::u16string_view moduleName;  // view into the id text, before the first "!"
  CLSID executorId;
};

// Throws std::invalid_argument ("Invalid dynamic executor id") or the CLSID parser's failure.
DynamicExecutorId ParseDynamicExecutorId(const WCHAR* executorId);

// *reached (when given) is set once the module's export is called: from then on the module reports
// to the work item itself.
HRESULT RunDynamicExecutor(const DynamicExecutorId& id, IUnknown* work, bool* reached = nullptr);

// What the export of an executor module looks like.
using RunExecutorExport = HRESULT (*)(const CLSID* executorId, IUnknown* work);

// The built-in executors' entries: query the work interface, then the executor's DoWork.
HRESULT RecognizeImageExecutorEntry(IUnknown* work);
HRESULT GetLangsExecutorEntry(IUnknown* work);

}  // namespace pool
