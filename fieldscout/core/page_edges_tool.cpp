// The page-edges tool; editing of the quads grows here.
#include "core/page_edges_tool.h"

#include "core/atoms.h"

namespace fieldscout {

HRESULT PageEdgesTool::GetId(EditorAtom* id) {
  if (!id) return E_POINTER;
  *id = PluginAtom(u"detectEdges.tool");
  return plugin_ ? S_OK : S_FALSE;
}

}  // namespace fieldscout
