// The options child of an operation's parameter tree, and its copies to and from the caller's
// options and the plug-in's stored table settings; and the child of a value node by its key.
#pragma once

#include "com/comptr.h"
#include "win32/types.h"

struct IValueNode;
struct IValueTree;

namespace gridpress {

// GetByPath with a text key; E_OUTOFMEMORY when the key cannot be prepared.
HRESULT ChildByKey(IValueNode* node, LPCWSTR key, IValueNode** child);
// The child, or null (also for a null node).
vl::ComPtr<IValueNode> ChildByKey(IValueNode* node, LPCWSTR key);

HRESULT OptionsOf(IValueTree* params, IValueNode** options);
// S_FALSE when either tree is missing; otherwise the first failure or the copy's result.
HRESULT CopyOptions(IValueTree* from, IValueTree* to);
// Between the plug-in's settings node and the options: S_FALSE when there is no table-settings
// child. toSettings: the options become the stored table settings.
HRESULT CopyTableSettings(IValueNode* pluginSettings, IValueTree* params, bool toSettings);

}  // namespace gridpress
