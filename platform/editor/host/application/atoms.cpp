// Process-wide atoms. The editor's own ids are registered before any plug-in can ask, so that a
// plug-in registering one of them gets the editor's atom.
#include "editor/host/host_internal.h"

#include <unordered_map>

namespace vl::editor {
namespace {

// Ids of the editor's own objects that plug-ins refer to.
constexpr const char16_t* kEditorIds[] = {
    u"e.app.settingsChanged", u"e.app.initialized", u"e.activeDocChanged", u"e.docSelection.changed",
    u"e.document.beforeChangePagesList", u"e.document.afterChangePagesList", u"e.beforeShowContextMenu",
    u"e.document.historyChanged", u"e.document.modStateChanged", u"e.document.permissionsChanged",
    u"e.pagesView.endLayoutChanging", u"e.mainView.customizeCmdBars", u"e.document.applyCachedChanges",
    u"cmd.find", u"cmd.delete", u"cmd.pasteImage", u"cmd.OCRImage", u"cmd.document.OCRSelRgn",
    u"cmd.document.cropPages.item", u"cmd.form", u"cmd.document", u"cmd.annot.poly.controlPoints",
    u"cmd.annot.poly.complete", u"cmd.annot.poly.cancel", u"cmd.annot.poly.controlPoint.add",
    u"cmd.annot.poly.controlPoint.remove", u"cmd.snapshot.selectAll", u"cmd.snapshot.deselectAll",
    u"cmd.selectImageItems", u"menu.snapshot", u"cmdbar.menubar", u"rtab.convert", u"rtab.form",
    u"rtab.organize", u"rbar.convert.enhancePages", u"rbar.form.fields", u"rbar.organize.transformPages",
    u"pagesView", u"tool.hand", u"btn.ok", u"btn.cancel", u"btn.close", u"ico.infoBtn.info", u"ico.image.add",
    u"ico.list.add", u"ico.list.edit", u"ico.list.remove", u"ico.list.removeAll", u"op.replaceContent",
    u"op.document.OCRPages2", u"op.document.cropPages", u"op.annots.addNew", u"op.openDoc",
    u"op.document.modify",
};

// Two-way table between texts and small positive numbers. An atom is its text's position in texts_
// plus one, so entries are only ever appended and an atom stays valid for the life of the table.
class AtomTable {
 public:
  // Interns the list in order on an empty table, so u"e.app.settingsChanged" becomes 1 and
  // u"e.app.initialized" becomes 2. Reordering the list changes these numbers.
  explicit AtomTable(bool withEditorIds) {
    if (withEditorIds)
      for (const char16_t* id : kEditorIds) Intern(id);
  }
  EditorAtom Intern(std::u16string_view text) {
    std::lock_guard lock(mutex_);
    // One lookup serves both cases: a known text keeps its atom, while a new one enters with 0
    // until its position is known below.
    auto [it, added] = byText_.try_emplace(std::u16string(text), 0);
    if (added) {
      texts_.push_back(it->first);
      it->second = static_cast<EditorAtom>(texts_.size());  // atoms start at 1; 0 is no atom
    }
    return it->second;
  }
  std::u16string Text(EditorAtom atom) {
    std::lock_guard lock(mutex_);
    // Zero, negative and not yet issued atoms give an empty text. With three texts stored, 3 reads
    // texts_[2] and 4 gives nothing.
    if (atom < 1 || static_cast<size_t>(atom) > texts_.size()) return {};
    return texts_[atom - 1];
  }

 private:
  // Guards both containers, which must change together.
  std::mutex mutex_;
  std::unordered_map<std::u16string, EditorAtom> byText_;
  std::vector<std::u16string> texts_;
};

// Built on the first call, with the editor's ids in place before any caller gets the table.
AtomTable& Ids() {
  static AtomTable table(true);
  return table;
}
// Numbers independently of Ids(), so the same atom value can mean different texts in the two
// tables.
AtomTable& PdfNames() {
  static AtomTable table(false);
  return table;
}

}  // namespace

EditorAtom AtomOf(std::u16string_view text) { return Ids().Intern(text); }
std::u16string AtomText(EditorAtom atom) { return Ids().Text(atom); }
EditorAtom PdfNameOf(std::u16string_view name) { return PdfNames().Intern(name); }
std::u16string PdfNameText(EditorAtom atom) { return PdfNames().Text(atom); }

}  // namespace vl::editor
