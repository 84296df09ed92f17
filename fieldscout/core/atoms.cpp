// The atom tables. Unguarded: written only by Init on the editor's UI thread, read afterwards.
#include "core/atoms.h"

#include "core/atom_lists.h"

namespace fieldscout {
namespace {

// Maps fixed strings to the atom numbers the editor assigns them. Each table pairs atoms[i] with
// entry i of its text list, so registration and Find must be given the same list. The public
// functions bind each table to its list; lookups scan in order and compare whole strings.
template <size_t N>
struct AtomTable {
  EditorAtom atoms[N] = {};
  bool registered = false;

  EditorAtom Find(const char16_t* const (&texts)[N], std::u16string_view text) const {
    for (size_t i = 0; i < N; ++i)
      if (text == texts[i]) return atoms[i];
    return 0;
  }
};

AtomTable<kPluginIdCount> g_pluginIds;
AtomTable<kPdfNameCount> g_pdfNames;
AtomTable<kOperationIdCount> g_operationIds;

template <size_t N>
void RegisterThroughApplication(AtomTable<N>& table, const char16_t* const (&texts)[N], IHostApplication* app) {
  if (table.registered) return;
  // Set before the null check, so a first call without an application uses up the one
  // registration: the atoms stay 0 and later calls return at once.
  table.registered = true;
  if (!app) return;
  for (size_t i = 0; i < N; ++i) app->RegisterAtom(texts[i], -1, &table.atoms[i]);
}

}  // namespace

void RegisterPluginAtoms(IHostApplication* application) {
  RegisterThroughApplication(g_pluginIds, kPluginIdTexts, application);
}

void RegisterOperationAtoms(IHostApplication* application) {
  RegisterThroughApplication(g_operationIds, kOperationIdTexts, application);
}

void RegisterPdfNameAtoms(IPdfNameServices* names) {
  if (g_pdfNames.registered) return;
  // Same order as in RegisterThroughApplication; this table has its own loop because names are
  // registered through a different interface and call.
  g_pdfNames.registered = true;
  if (!names) return;
  for (size_t i = 0; i < kPdfNameCount; ++i) names->RegisterName(kPdfNameTexts[i], &g_pdfNames.atoms[i]);
}

EditorAtom PluginAtom(std::u16string_view text) { return g_pluginIds.Find(kPluginIdTexts, text); }
EditorAtom PdfNameAtom(std::u16string_view text) { return g_pdfNames.Find(kPdfNameTexts, text); }
EditorAtom OperationAtom(std::u16string_view text) { return g_operationIds.Find(kOperationIdTexts, text); }

}  // namespace fieldscout
