// GridPress's editor ids and their process-wide atoms.
#include "gridpress/atoms.h"

#include "com/bstr.h"
#include "editor/sdk/application.h"

namespace gridpress {
namespace {

// The texts and the atoms are parallel arrays in the order of GridPressId, whose values start at
// 1, so id 8 reads slot 7 of both. RegisterAtoms walks the texts and has the editor fill in the
// atom of each slot, which Atom then hands out; a flag makes repeated calls return at once.
constexpr const char16_t* kIdTexts[kIdCount] = {
    u"e.app.resetSettings",
    u"e.mainView.customizeCmdBars",
    u"place.menu.file.import",
    u"place.ribbon.home.import",
    u"place.menu.file.convert",
    u"place.toolbar.create",
    u"place.commands.import",
    u"cmd.gridpress.importTable",
    u"cmdbars.main",
    u"place.ribbon.convert",
    u"place.ribbon.convert.table",
    u"gridpress.converter.name",
    u"gridpress.import.tip",
    u"gridpress.reserved",
    u"gridpress.import.caption",
    u"gridpress.settings.title",
    u"op.gridpress.importTable",
};

EditorAtom g_atoms[kIdCount] = {};
bool g_registered = false;

}  // namespace

EditorAtom Atom(GridPressId id) { return g_atoms[id - 1]; }
LPCWSTR IdText(GridPressId id) { return kIdTexts[id - 1]; }
// Only the flag changes: atoms already stored stay readable until the next registration overwrites
// them.
void ResetAtomsFlag() { g_registered = false; }

HRESULT RegisterAtoms(IHostApplication* app) {
  if (g_registered) return S_OK;
  g_registered = true;
  for (int i = 0; i < kIdCount; ++i) {
    vl::Bstr text(kIdTexts[i]);
    if (!text) return E_OUTOFMEMORY;
    app->RegisterAtom(text.get(), -1, &g_atoms[i]);
  }
  return S_OK;
}

}  // namespace gridpress
