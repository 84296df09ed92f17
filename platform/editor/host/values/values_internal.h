// Value trees of the stand-in editor: typed nodes, dotted paths, XML defaults and a byte format.
#pragma once

#include "editor/host/host_internal.h"

namespace vl::editor {

// New empty tree / node.
ComPtr<IValueTree> NewValueTree();
ComPtr<IValueNode> NewValueNode();
// A tree whose root holds the children of the first element named root in the UTF-8 XML text;
// E_INVALIDARG when the text is not well-formed or has no such element.
// XML handed over as LPCWSTR with a byte length: plug-ins pass UTF-16 text or narrow UTF-8 bytes
// through the same parameter, told apart by the bytes themselves (a narrow '<' is not followed by 0).
std::string XmlTextOf(LPCWSTR text, LONG byteLength);
HRESULT ParseValueTree(std::string_view xml, std::u16string_view root, ComPtr<IValueTree>& tree);
// Writes and reads a node in the byte format of IValueTree::Save/Load.
HRESULT SaveValueNode(IValueNode* node, std::string& bytes);
HRESULT LoadValueNode(std::string_view bytes, IValueNode* node);
// Indented text of a node for people (vellora settings).
std::string DescribeValueNode(IValueNode* node);
// The node at the dotted path below node; null without node or such a node.
ComPtr<IValueNode> ValueChild(IValueNode* node, std::u16string_view path);
// An object value, or the object of an array's first item; null otherwise.
ComPtr<IUnknown> ValueObject(IValueNode* node);

}  // namespace vl::editor
