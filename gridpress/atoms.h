// GridPress's 17 editor ids, registered as process-wide atoms once per plug-in object.
#pragma once

#include "editor/sdk/base.h"

struct IHostApplication;

namespace gridpress {

enum GridPressId : int {
  kIdResetEvent = 1,
  kIdCustomizeEvent = 2,
  kIdPlaceFileMenu = 3,
  kIdPlaceRibbonHome = 4,
  kIdPlaceFileConvert = 5,
  kIdPlaceCreate = 6,
  kIdPlaceEvery = 7,
  kIdImportCommand = 8,
  kIdCommandBarsTarget = 9,
  kIdPlaceRibbonConvert = 10,
  kIdPlaceRibbonTable = 11,
  kIdConverterText = 12,
  kIdCommandTip = 13,
  kIdReserved = 14,
  kIdCommandCaption = 15,
  kIdSettingsTitle = 16,
  kIdOperation = 17,
};
constexpr int kIdCount = 17;

// The atom of an id (0 until registered).
EditorAtom Atom(GridPressId id);
LPCWSTR IdText(GridPressId id);

// Clears the registered flag: the next RegisterAtoms registers every id again.
void ResetAtomsFlag();
// Registers the ids once until the flag is cleared; E_OUTOFMEMORY when a text cannot be made.
HRESULT RegisterAtoms(IHostApplication* application);

}  // namespace gridpress
