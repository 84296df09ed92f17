// Call recording and fault injection: tests make any editor call fail with a chosen HRESULT.
#include "editor/host/host_internal.h"

namespace vl::editor {

HRESULT HostState::Enter(const char* key, std::u16string_view argument) {
  std::string name = key;
  if (!argument.empty()) name += "(" + ToUtf8(argument) + ")";
  calls.push_back(name);
  if (auto it = faults.find(name); it != faults.end()) return it->second;
  if (auto it = faults.find(key); it != faults.end()) return it->second;
  return S_OK;
}

}  // namespace vl::editor
