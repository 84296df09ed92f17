// Typed accessors over editor value nodes: each acts only when the node's kind fits and never raises.
#pragma once

#include "com/comptr.h"
#include "editor/sdk/sdk.h"

#include <string>
#include <vector>

namespace fieldscout {

LONG GetValueKind(IValueNode* node);
// A null or empty path gives the node itself.
vl::ComPtr<IValueNode> GetChildByPath(IValueNode* node, LPCWSTR path);
vl::ComPtr<IValueNode> GetChildByIndex(IValueNode* node, LONG index);
// Arrays and empty nodes only; -1 appends a new item.
vl::ComPtr<IValueNode> GetArrayItem(IValueNode* node, LONG index);
std::vector<std::u16string> GetDictionaryKeys(IValueNode* node);
// Caller frees the BSTR.
BSTR GetValueString(IValueNode* node);
vl::ComPtr<IStream> GetValueStream(IValueNode* node);
vl::ComPtr<IUnknown> GetValueObject(IValueNode* node);
void SetValueObject(IValueNode* node, IUnknown* object);
void SetValueBool(IValueNode* node, bool value);
// Stores value in the node's own kind (empty, boolean, integer, 64-bit integer or double).
void SetValueByType(IValueNode* node, LONG value);

// True with *result = HRESULT_CANCELLED when the progress or its cancel source reports a cancellation.
bool IsProgressCancelled(IProgress* progress, HRESULT* result);

}  // namespace fieldscout
