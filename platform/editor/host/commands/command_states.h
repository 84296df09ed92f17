// The states of the plug-ins' commands in the stand-in editor, for tests and vellora.
#pragma once

#include "editor/host/host.h"

#include <string>
#include <string_view>
#include <vector>

namespace vl::editor {

// The ids of the commands plug-ins created, in the order their ids became atoms.
std::vector<std::u16string> CommandIds(const Host& host);
// The state a command's handler answers for target (null: the active document's window), from the
// editor's preset 0; E_INVALIDARG when no plug-in created the command.
HRESULT CommandState(Host& host, std::u16string_view id, IUnknown* target, LONG* state);

}  // namespace vl::editor
