// The logo-database manager: the dialog "findlogos.dlg" with its logo list "logos.lst", the list's
// commands (add, rename, remove, check all, uncheck all), the name prompt, and the command that
// opens the manager.
#pragma once

#include "core/ui_event_handler.h"
#include "logos/logo_list.h"
#include "logos/logo_thumbnails.h"

#include <memory>
#include <string>

namespace fieldscout {

class FieldScoutPlugin;
class FindLogosDialog;

inline constexpr ULONG_PTR kLogoFlushTimer = 0x53444254;      // 'SDBT'
inline constexpr ULONG_PTR kLogoSelectionTimer = 0x4C47534C;  // 'LGSL'
inline constexpr LONG kLogoSelectionDelayMs = 100;

// Asks for a logo's name in the editor's text prompt, starting from name: S_OK with the trimmed
// answer, kLogoAddCancelled (name unchanged) for a cancel.
HRESULT PromptLogoName(FieldScoutPlugin& plugin, IWindow* owner, std::u16string& name);

// The handler of "logos.lst": the rows of the logo database with their check boxes, changed in
// place and written to the database 300 ms after the last change (and when the list goes away).
class LogoListControl : public UiEventHandler {
 public:
  LogoListControl(FieldScoutPlugin& plugin, FindLogosDialog* dialog);

  // Registers the list's commands with the editor, this control handling them.
  void CreateLogoListToolbar();
  // The rows; null until the control is attached.
  LogoList* list() const { return list_.get(); }
  // Appends a new logo (with its picture) as the selected, visible last row.
  void AddLogoEntry(LogoEntry entry);

  // 0 enabled, 2 disabled.
  LONG CommandState(EditorAtom command);
  HRESULT ExecuteCommand(EditorAtom command);
  HRESULT RenameSelectedLogo();
  HRESULT RemoveSelectedLogos();
  void CheckAll(bool checked);
  void OnItemCheckChanged(LONG row);
  void RefreshCommandStates();
  // The picture box of a row and the height of its text, at the window's dpi when last measured.
  LogoThumbnailSize thumbnailSize() const { return thumbnail_; }
  LONG textHeight() const { return textHeight_; }
  // The row's display image, made on first request; S_OK and null for a row without a picture.
  HRESULT Thumbnail(LONG row, IUnknown** image);

 protected:
  ~LogoListControl() override;
  LONG OnEvent(IWindow* window, UiEventRecord* record, IWindowEvent* event) override;
  void OnCreate(uint32_t flag) override;
  void OnDetachFirst() override;
  void HookJ(LONG dpi) override;

 private:
  void Flush();
  // The text height from the list's font and the picture box, at the window's dpi.
  void ComputeMetrics();
  vl::ComPtr<IListControl> ListControl() const { return listControl_; }

  FieldScoutPlugin& plugin_;
  vl::ComPtr<IUnknown> pluginRef_;
  FindLogosDialog* dialog_;  // not owned
  vl::ComPtr<IListControl> listControl_;
  std::unique_ptr<LogoList> list_;
  std::u16string defaultName_;
  LogoThumbnailSize thumbnail_ = LogoThumbnailSizeAt(96);
  LONG textHeight_ = 0;
  bool filling_ = false;
  bool commandsRegistered_ = false;
  vl::ComPtr<IListItemProvider> provider_;  // the list's data source, forwarding to this control
  vl::ComPtr<ICommandHandler> commands_;
};

// "findlogos.dlg": the logo list, OK and Cancel; opened for a document view it adds a logo from the
// view's selection a moment after it is shown.
class FindLogosDialog : public UiEventHandler {
 public:
  FindLogosDialog(FieldScoutPlugin& plugin, IDocumentView* view);

  // 1 after OK, 2 after Cancel or any other end (also when the dialog cannot be made).
  LONG RunFindLogosDialog(IWindow* parent);
  FieldScoutPlugin& plugin() const { return plugin_; }
  LogoListControl* listControl() const { return listControl_.get(); }
  // The label sized to its text and the list's frame below it, a dpi-scaled gap between them.
  void LayoutFindLogosDialog();

 protected:
  ~FindLogosDialog() override;
  LONG OnEvent(IWindow* window, UiEventRecord* record, IWindowEvent* event) override;
  void OnInit() override;

 private:
  FieldScoutPlugin& plugin_;
  vl::ComPtr<IUnknown> pluginRef_;
  vl::ComPtr<LogoListControl> listControl_;
  vl::ComPtr<IDocumentView> view_;
};

// Adds the logo under the view's selection to the dialog's list (logo_add.h), asking its name over
// the dialog; the new row is the selected, visible last one.
HRESULT AddLogoFromSelection(FindLogosDialog& dialog, IDocumentView* view);

// "cmd.manageLogoDB" (no view) and "cmd.addLogoToDB" (the view whose selection is added): runs the
// manager; S_OK whatever the dialog's outcome.
HRESULT OpenLogoDatabaseManager(FieldScoutPlugin& plugin, IDocumentView* view);

}  // namespace fieldscout
