// The logo-database manager dialog, its logo list control and the commands that open it.
#include "logos/logo_manager.h"

#include "com/hresult_error.h"
#include "core/atoms.h"
#include "core/commands.h"
#include "core/logo_storage.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "logos/logo_add.h"
#include "logos/logo_from_file.h"
#include "logos/logo_thumbnails.h"

#include <algorithm>
#include <cmath>

namespace fieldscout {
namespace {

// A zero id matches nothing, whatever atom the text has.
bool Is(EditorAtom id, const char16_t* text) { return id && id == PluginAtom(text); }

// Gives an empty string when there is no application, the call fails or no text comes back, so
// each caller decides on its own fallback.
std::u16string TextOf(IHostApplication* app, const char16_t* id) {
  vl::Bstr text;
  if (!app || FAILED(app->GetText(PluginAtom(id), text.put())) || !text) return {};
  return std::u16string(text.get(), SysStringLen(text.get()));
}

// The list's data source and its row events, handed on to the control while it is attached.
class LogoListProvider final : public vl::ComObject<IListItemProvider, IListItemEvents, IListItemImages> {
 public:
  // The control holds this object through a ComPtr, so the way back is a raw pointer; a counted
  // one would keep both alive forever. The control's destructor calls Detach, after which the
  // methods answer without it.
  explicit LogoListProvider(LogoListControl* control) : control_(control) {}
  void Detach() { control_ = nullptr; }

  HRESULT STDMETHODCALLTYPE GetItemText(IListControl*, LONG row, LONG, BSTR* text, LONG* flags) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    LogoList* list = control_ ? control_->list() : nullptr;
    // The row is checked against the model on every call, because the provider is attached before
    // the control has created its list.
    if (!list || row < 0 || static_cast<size_t>(row) >= list->size()) return E_NOTIMPL;
    // The bits are added to what the caller passed in, so flags already set are kept.
    if (flags) *flags |= 0x4410;
    const std::u16string name = list->DisplayName(static_cast<size_t>(row));
    *text = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
    return *text ? S_OK : E_OUTOFMEMORY;
  }
  // Nothing is edited in place; a name changes through cmd.logolist.edit, which prompts for it.
  HRESULT STDMETHODCALLTYPE BeginEdit(IListControl*, LONG, LONG, IWindow*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE CheckEditValue(IListControl*, LONG, LONG, double) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE CommitEdit(IListControl*, LONG, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnHideHint(IListControl*) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE OnItemCheckChanged(IListControl*, LONG row) override {
    if (control_) control_->OnItemCheckChanged(row);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnSelectionChanged(IListControl*) override {
    // No row changes with the selection, but whether edit and remove are enabled depends on it.
    if (control_) control_->RefreshCommandStates();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetTextSize(LONG* width, LONG* height) override {
    // The text is as wide as the thumbnail. Once detached, the size is that for 96 dpi with no
    // height.
    if (!width || !height) return E_POINTER;
    *width = control_ ? control_->thumbnailSize().width : LogoThumbnailSizeAt(96).width;
    *height = control_ ? control_->textHeight() : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetImageSize(LONG* width, LONG* height) override {
    if (!width || !height) return E_POINTER;
    const LogoThumbnailSize size = control_ ? control_->thumbnailSize() : LogoThumbnailSizeAt(96);
    *width = size.width, *height = size.height;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemImage(IListControl*, LONG row, IUnknown** image) override {
    if (!image) return E_POINTER;
    *image = nullptr;
    return control_ ? control_->Thumbnail(row, image) : E_NOTIMPL;
  }

 private:
  LogoListControl* control_;  // cleared when the control goes
};

class LogoListCommands final : public vl::ComObject<ICommandHandler> {
 public:
  explicit LogoListCommands(LogoListControl* control) : control_(control) {}
  void Detach() { control_ = nullptr; }

  HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetState(ICommand* command, IUnknown*, IUnknown*, LONG* state) override {
    if (!state) return E_POINTER;
    if (!command) return S_FALSE;
    return vl::ComBoundary([&] {
      *state = control_ ? control_->CommandState(command->GetId()) : 2;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Execute(LONG code, ICommand* command, IUnknown*, IUnknown*) override {
    // Other codes, and calls after Detach, are accepted without doing anything.
    if (code != 1 || !command || !control_) return S_OK;
    // The command may open a modal dialog or prompt, during which the window can let go of the
    // control; this reference keeps it alive until the command returns.
    vl::ComPtr<IUnknown> keep(control_->Identity());
    // Keeps exceptions from crossing into the editor. The command's own result is dropped, so a
    // cancelled prompt also ends in S_OK.
    vl::ComBoundary([&] { return control_->ExecuteCommand(command->GetId()); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }

 private:
  LogoListControl* control_;
};

// One row of a command table; id, title and icon are texts that EntriesOf turns into atoms. A row
// with a null id stands between groups and becomes an all-zero entry.
struct ListCommand {
  const char16_t* id;
  const char16_t* title;
  const char16_t* icon;
  LONG style;
};

constexpr ListCommand kToolbarCommands[] = {
    {u"cmd.logolist.add", u"vevu.cmd.logolist.add", u"ico.list.add", 512},
    {u"cmd.logolist.edit", u"vevu.cmd.logolist.edit", u"ico.list.edit", 0},
    {u"cmd.logolist.remove", u"vevu.cmd.logolist.remove", u"ico.list.remove", 0},
    {nullptr, nullptr, nullptr, 0},
    {u"cmd.logolist.selectall", u"vevu.cmd.logolist.selectall", u"cmd.snapshot.selectAll", 0},
    {u"cmd.logolist.unselectall", u"vevu.cmd.logolist.unselectall", u"cmd.snapshot.deselectAll", 0},
};
constexpr ListCommand kAddMenuCommands[] = {
    {u"cmd.logolist.add.fromFile", u"vevu.cmd.logolist.add.fromFile", u"ico.image.add", 0},
    {u"cmd.logolist.add.fromCB", u"vevu.cmd.logolist.add.fromCB", u"cmd.pasteImage", 0},
    {u"cmd.logolist.add.fromSelection", u"vevu.cmd.logolist.add.fromSelection", u"cmd.selectImageItems", 0},
};
// The ids of the toolbar table. A command added there whose state can change has to be added here
// too, or RefreshCommandStates will pass it by.
constexpr const char16_t* kRefreshedCommands[] = {u"cmd.logolist.add", u"cmd.logolist.edit", u"cmd.logolist.remove",
                                                  u"cmd.logolist.selectall", u"cmd.logolist.unselectall"};

// Builds the array the command functions take by bare pointer. They get no count, so the entry
// with id -1 closes it: the six toolbar rows give seven entries. The vector has to outlive the
// call that uses its data.
template <size_t N>
std::vector<CommandListEntry> EntriesOf(const ListCommand (&commands)[N], bool withSelection) {
  std::vector<CommandListEntry> entries;
  for (const ListCommand& c : commands) {
    // The null test must come first, since a string_view cannot be made from a null pointer.
    if (c.id && !withSelection && std::u16string_view(c.id) == u"cmd.logolist.add.fromSelection") continue;
    if (!c.id) {
      entries.push_back({0, 0, 0, 0, 0, 0});
      continue;
    }
    entries.push_back({PluginAtom(c.id), PluginAtom(c.title), 0, PluginAtom(c.icon), c.style, 0});
  }
  entries.push_back({static_cast<EditorAtom>(-1), 0, 0, 0, 0, 0});
  return entries;
}

// The rows added to the model since before: shown, checked as the row says, the last one selected
// and scrolled to.
void ShowAddedRows(IListControl* control, const LogoList& list, size_t before) {
  if (!control) return;
  // Row numbers come from the model, so the control must hold exactly `before` rows on entry. With
  // before = 3 and five rows in the list, rows 3 and 4 are added and row 4 is left in view.
  for (size_t i = before; i < list.size(); ++i) {
    const LONG row = static_cast<LONG>(i);
    control->AddItem(-1, 0, 0);
    control->SetItemChecked(row, list.row(i).checked, 0);
    control->SelectItem(row, 1, 0, -1, -1);
    control->EnsureVisible(row, -1, 0, 0, -1);
  }
}

}  // namespace

// name goes in as the text first shown and is overwritten only when the user confirms. It may come
// back empty with S_OK; MakeUniqueLogoName later turns that into the default name.
HRESULT PromptLogoName(FieldScoutPlugin& plugin, IWindow* owner, std::u16string& name) {
  IHostApplication* app = plugin.application();
  if (!app) return E_POINTER;
  // The request keeps only pointers, so these strings have to live until PromptText has returned.
  const std::u16string label = TextOf(app, u"vevu.logoinfo.lbl");
  const std::u16string title = TextOf(app, u"vevu.logoinfo.title");
  UiPromptRequest request{};
  request.size = sizeof request;
  if (owner) owner->GetHandle(&request.owner);
  request.flags = 0x4200202;
  request.label = label.c_str();
  request.initialText = name.c_str();
  request.title = title.c_str();
  vl::Bstr text;
  LONG answer = 0;
  if (HRESULT hr = app->PromptText(&request, 0, 0, text.put(), &answer); FAILED(hr)) return hr;
  // Any answer but 1 counts as cancelled and leaves name as it was.
  if (answer != 1) return kLogoAddCancelled;
  name = TrimBlanks(text ? std::u16string_view(text.get(), SysStringLen(text.get())) : std::u16string_view());
  return S_OK;
}

// ---------------------------------------------------------------------------------------------------
// LogoListControl

LogoListControl::LogoListControl(FieldScoutPlugin& plugin, FindLogosDialog* dialog)
    : plugin_(plugin), pluginRef_(plugin.Identity()), dialog_(dialog) {
  provider_ = vl::ComPtr<IListItemProvider>(vl::MakeCom<LogoListProvider>(this).get());
  commands_ = vl::ComPtr<ICommandHandler>(vl::MakeCom<LogoListCommands>(this).get());
}

// The editor may hold the provider and the command handler longer than the control lives, so their
// pointers back are cleared. The casts rely on the constructor being the one place that sets these
// two members.
LogoListControl::~LogoListControl() {
  if (provider_) static_cast<LogoListProvider*>(provider_.get())->Detach();
  if (commands_) static_cast<LogoListCommands*>(commands_.get())->Detach();
}

void LogoListControl::OnCreate(uint32_t) {
  if (!window_) return;
  window_->QueryControl(__uuidof(IListControl), 0, listControl_.put_void());
  // The provider is set before list_ exists; until then it answers E_NOTIMPL for every row.
  if (listControl_) listControl_->SetItemProvider(provider_.get());
  window_->SetStyle(0x1000400, 0x1000400);
  IHostApplication* app = plugin_.application();
  // While this is set, OnItemCheckChanged ignores the check marks put on below, which would
  // otherwise be taken for the user's.
  filling_ = true;
  // The localized text: the stand-in's atom text is the id itself.
  if (listControl_) listControl_->SetEmptyText(TextOf(app, u"vevu.nologos.msg").c_str());
  // Needed before the list is made, since LogoList takes the default name in its constructor.
  defaultName_ = TextOf(app, u"vevu.untitled.item");
  if (defaultName_.empty()) defaultName_ = kDefaultLogoName;
  ComputeMetrics();
  // The scheduler captures the window and not the control. That holds because OnDetachFirst
  // destroys the list, and the scheduler with it, while the window is still there.
  IWindow* window = window_;
  list_ = std::make_unique<LogoList>(plugin_, defaultName_, [window](bool start) {
    if (start)
      window->SetTimer(kLogoFlushTimer, kLogoFlushDelayMs, 0);
    else
      window->KillTimer(kLogoFlushTimer);
  });
  // Fill throws when the database cannot be read; here that becomes an HRESULT, so the window is
  // still created.
  const HRESULT filled = vl::ComBoundary([&] {
    list_->Fill();
    return S_OK;
  });
  // A file that cannot be read is named, with what becomes of it; the list stays empty meanwhile.
  if (FAILED(filled) && app)
    app->MessageBox(DescribeLogoDatabaseReadFailure(plugin_, filled).c_str(), nullptr, 0, 0, 0x401, nullptr);
  if (SUCCEEDED(filled) && listControl_ && list_->size() > 0) {
    // The rows must exist in the control before their check marks can be set.
    listControl_->SetItemCount(-1, static_cast<LONG>(list_->size()), 0, 0);
    for (size_t i = 0; i < list_->size(); ++i)
      listControl_->SetItemChecked(static_cast<LONG>(i), list_->row(i).checked, 0);
  }
  filling_ = false;
}

void LogoListControl::OnDetachFirst() {
  // A close within the quiet time still writes the changes.
  if (list_ && list_->HasPendingEdits()) Flush();
  // The control stops asking for rows before the model behind them is destroyed at the end.
  if (listControl_) listControl_->SetItemProvider(nullptr);
  listControl_ = nullptr;
  // Set only by CreateLogoListToolbar, so a control whose commands were never registered skips
  // this.
  if (commandsRegistered_) {
    HostInterfaces host = HostInterfacesOf(plugin_);
    if (host.application) {
      vl::ComBoundary([&] {
        // Both lists are built whole, including the selection command, whether or not a view was
        // active at registration.
        std::vector<CommandListEntry> toolbar = EntriesOf(kToolbarCommands, true);
        std::vector<CommandListEntry> menu = EntriesOf(kAddMenuCommands, true);
        UpdateCommandList(host, toolbar.data(), commands_.get());
        UpdateCommandList(host, menu.data(), commands_.get());
        return S_OK;
      });
    }
  }
  // The model's timer lives on this window: it goes with it (nothing is pending any more, or the
  // failed write was reported).
  list_.reset();
}

// Must be called after the control has been attached to its window: the commands would register
// without one, but no toolbar would be made.
void LogoListControl::CreateLogoListToolbar() {
  HostInterfaces host = HostInterfacesOf(plugin_);
  if (!host.application) return;
  vl::ComPtr<IDocumentView> view;
  host.application->GetActiveView(view.put());
  std::vector<CommandListEntry> toolbar = EntriesOf(kToolbarCommands, true);
  // Without an active document view there is no selection to add from, so the menu leaves that
  // command out.
  std::vector<CommandListEntry> menu = EntriesOf(kAddMenuCommands, view != nullptr);
  RegisterCommandList(host, toolbar.data(), commands_.get(), 0);
  RegisterCommandList(host, menu.data(), commands_.get(), 0);
  // Set before the toolbar is tried, so that OnDetachFirst deals with the commands even when no
  // toolbar came about.
  commandsRegistered_ = true;

  IInteractionServices* ui = host.interaction;
  if (!ui || !window_) return;
  // A toolbar the editor cannot make leaves the list without buttons; the commands still work.
  vl::ComBoundary([&] {
    vl::ComPtr<IMenu> addMenu;
    Check<IInteractionServices>(ui->CreateMenu(addMenu.put()));
    AppendCommandListToMenu(addMenu.get(), menu.data(), 0);
    vl::ComPtr<IToolbar> bar;
    Check<IInteractionServices>(ui->CreateToolbar(window_, 0, u"logoTb", 0, 3584, bar.put()));
    // The strip belongs to the list's frame; without one the toolbar stays empty and unplaced.
    vl::ComPtr<IWindow> frame;
    vl::ComPtr<IToolbarHost> strips;
    vl::ComPtr<IToolbar> strip;
    // Each test depends on the one before it: frame, then its toolbar host, then the host's strip.
    // The first that is missing ends the attempt with S_FALSE and nothing is thrown.
    if (FAILED(window_->GetParent(frame.put())) || !frame ||
        FAILED(frame->QueryControl(__uuidof(IToolbarHost), 0, strips.put_void())) || !strips ||
        FAILED(strips->GetToolbar(strip.put())) || !strip || !bar)
      return S_FALSE;
    AppendCommandListToToolbar(bar.get(), toolbar.data(), 0);
    Check<IToolbar>(strip->AddItem(bar.get(), 0, -1, 0));
    Check<IToolbar>(strip->Update(0));
    vl::ComPtr<IToolbarItem> add;
    // The menu does the button's work, since ExecuteCommand has no branch for cmd.logolist.add
    // itself.
    if (strip->FindItem(PluginAtom(u"cmd.logolist.add"), add.put()) == S_OK && add) add->SetMenu(addMenu.get());
    return S_OK;
  });
}

void LogoListControl::ComputeMetrics() {
  // Stands when there is no window to ask. A packed value such as 0x00900090 is cut to 0x90, which
  // is 144 dpi.
  LONG dpi = 96;
  if (window_ && SUCCEEDED(window_->GetDpi(&dpi))) dpi &= 0xFFFF;  // the low 16 bits are the dpi
  vl::ComPtr<IFontMetrics> font;
  LONG height = 0;
  // When the font or its height cannot be had, textHeight_ keeps its previous value.
  if (listControl_ && SUCCEEDED(listControl_->GetFont(font.put())) && font && SUCCEEDED(font->GetLineHeight(dpi, &height)))
    textHeight_ = height;
  if (listControl_) listControl_->Refresh();
  thumbnail_ = LogoThumbnailSizeAt(dpi);
}

// Measures again through the same path as kUiRelayout.
void LogoListControl::HookJ(LONG) { ComputeMetrics(); }

HRESULT LogoListControl::Thumbnail(LONG row, IUnknown** image) {
  if (!list_ || row < 0 || static_cast<size_t>(row) >= list_->size()) return E_NOTIMPL;
  const LogoEntry& entry = list_->row(static_cast<size_t>(row));
  // A row without a picture is no error: the caller has already set the image to null.
  if (!entry.picture) return S_OK;
  // Made when the row is first asked for and then kept in it, so repainting does not scale the
  // picture again. If none could be made, the next request tries once more.
  if (!entry.thumbnail) list_->SetThumbnail(static_cast<size_t>(row), MakeLogoThumbnail(plugin_.interaction(), entry.picture.get()));
  return list_->row(static_cast<size_t>(row)).thumbnail.copy_to(image);
}

void LogoListControl::AddLogoEntry(LogoEntry entry) {
  // An entry without a picture is turned away here, because writing an added logo encodes its
  // picture.
  if (!list_ || !entry.picture) return;
  const size_t before = list_->size();
  list_->AddLogoEntry(std::move(entry));
  ShowAddedRows(listControl_.get(), *list_, before);
  RefreshCommandStates();
}

// Writes the pending edits and tells the user how it went, unlike the list's destructor, which
// drops the result. Without an application the write still happens but nothing is reported.
void LogoListControl::Flush() {
  if (!list_) return;
  const HRESULT hr = list_->Flush();
  IHostApplication* app = plugin_.application();
  if (!app) return;
  if (SUCCEEDED(hr)) {
    if (!list_->keptDamagedFile().empty())
      app->MessageBox(DescribeKeptDamagedLogoDatabase(plugin_, list_->keptDamagedFile()).c_str(), nullptr, 0, 0, 0x40,
                      nullptr);
    return;
  }
  // The edits stay pending for the next change or close; the user learns that they are not saved.
  app->MessageBox(DescribeLogoDatabaseSaveFailure(plugin_, hr).c_str(), nullptr, 0, 0, 0x401, nullptr);
}

LONG LogoListControl::OnEvent(IWindow*, UiEventRecord* record, IWindowEvent*) {
  if (record->code == kUiRelayout) ComputeMetrics();
  // For a timer event, sender carries the timer's id and not a pointer.
  if (record->code == kUiTimer && static_cast<ULONG_PTR>(record->sender) == kLogoFlushTimer) {
    record->handled = 1;
    // Each change asks for one write, so the timer is stopped instead of being left to repeat.
    if (window_) window_->KillTimer(kLogoFlushTimer);
    Flush();
  }
  return 0;
}

// Only marks the commands as out of date; the states themselves are worked out in CommandState
// when they are asked for.
void LogoListControl::RefreshCommandStates() {
  IInteractionServices* ui = plugin_.interaction();
  if (!ui) return;
  vl::ComPtr<ICommandUpdater> updater;
  ui->GetCommandUpdater(updater.put());
  if (!updater) return;
  for (const char16_t* id : kRefreshedCommands) updater->InvalidateCommand(1, PluginAtom(id));
}

// Returns 0 for enabled and 2 for disabled; a command it does not know is disabled.
LONG LogoListControl::CommandState(EditorAtom command) {
  const size_t rows = list_ ? list_->size() : 0;
  // Stays -1 when there is no control or no selection, which disables both edit and remove.
  LONG selected = -1;
  if (listControl_) listControl_->GetFirstSelected(&selected);
  auto enabled = [](bool on) { return on ? 0 : 2; };
  if (Is(command, u"cmd.logolist.add") || Is(command, u"cmd.logolist.add.fromFile")) return 0;
  if (Is(command, u"cmd.logolist.add.fromCB")) {
    IImagingServices* imaging = plugin_.imaging();
    vl::ComPtr<IUnknown> reserved;
    vl::ComPtr<IHostBitmap> bitmap;
    // The clipboard is looked at on each request, so the answer follows what it holds now.
    if (imaging) imaging->GetClipboardImage(0, 0, reserved.put(), bitmap.put());
    return enabled(bitmap != nullptr);
  }
  if (Is(command, u"cmd.logolist.add.fromSelection")) {
    vl::ComPtr<IDocumentView> view;
    if (plugin_.application()) plugin_.application()->GetActiveView(view.put());
    return enabled(SelectionHoldsImage(view.get()));
  }
  if (Is(command, u"cmd.logolist.edit"))
    return enabled(selected >= 0 && listControl_ && listControl_->HasMultipleSelection() != S_OK);
  if (Is(command, u"cmd.logolist.remove")) return enabled(selected >= 0);
  bool anyChecked = false, anyUnchecked = false;
  // Sets one of the two flags per row. A checked and an unchecked row enable both commands, all
  // checked enables only unselectall, and an empty list enables neither.
  for (size_t i = 0; i < rows; ++i) (list_->row(i).checked ? anyChecked : anyUnchecked) = true;
  if (Is(command, u"cmd.logolist.selectall")) return enabled(anyUnchecked);
  if (Is(command, u"cmd.logolist.unselectall")) return enabled(anyChecked);
  return 2;
}

HRESULT LogoListControl::ExecuteCommand(EditorAtom command) {
  if (!list_) return S_FALSE;
  auto prompt = [this](std::u16string& name) { return PromptLogoName(plugin_, window_, name); };
  // The add functions change only the model; comparing sizes afterwards shows which rows the
  // control still lacks.
  const size_t before = list_->size();
  HRESULT hr = S_FALSE;
  if (Is(command, u"cmd.logolist.add.fromCB")) {
    hr = AddLogoFromClipboard(plugin_, *list_, prompt);
  } else if (Is(command, u"cmd.logolist.add.fromSelection")) {
    vl::ComPtr<IDocumentView> view;
    if (plugin_.application()) plugin_.application()->GetActiveView(view.put());
    hr = AddLogoFromSelection(plugin_, *list_, view.get(), prompt);
  } else if (Is(command, u"cmd.logolist.add.fromFile")) {
    // The manager dialog, when there is one, owns the file dialog; otherwise the list's own window
    // does.
    hr = AddLogoFromFile(plugin_, *list_, dialog_ ? dialog_->window() : window_, prompt);
  } else if (Is(command, u"cmd.logolist.edit")) {
    // Renaming and removing update the control themselves and so skip the added-row step below.
    return RenameSelectedLogo();
  } else if (Is(command, u"cmd.logolist.remove")) {
    return RemoveSelectedLogos();
  } else if (Is(command, u"cmd.logolist.selectall") || Is(command, u"cmd.logolist.unselectall")) {
    CheckAll(Is(command, u"cmd.logolist.selectall"));
    return S_OK;
  }
  // Goes by the size and not by hr, so a row that did get added is shown whatever the call
  // returned.
  if (list_->size() > before) {
    ShowAddedRows(listControl_.get(), *list_, before);
    RefreshCommandStates();
  }
  return hr;
}

HRESULT LogoListControl::RenameSelectedLogo() {
  LONG row = -1;
  if (listControl_) listControl_->GetFirstSelected(&row);
  if (!list_ || row < 0 || static_cast<size_t>(row) >= list_->size()) return S_FALSE;
  const LogoEntry& entry = list_->row(static_cast<size_t>(row));
  // A nameless logo starts the prompt empty, not with the default name the list shows for it.
  const std::u16string old = entry.name ? std::u16string(entry.name, SysStringLen(entry.name)) : std::u16string();
  std::u16string name = old;
  // A cancelled prompt returns here with its own code, before the row is touched.
  if (HRESULT hr = PromptLogoName(plugin_, window_, name); hr != S_OK) return hr;
  list_->RenameAsAsked(static_cast<size_t>(row), name);
  if (listControl_) listControl_->Reload();
  return S_OK;
}

HRESULT LogoListControl::RemoveSelectedLogos() {
  IHostApplication* app = plugin_.application();
  const std::u16string question = TextOf(app, u"vevu.delete.logo.warn");
  LONG answer = 0;
  // Nothing is deleted without a question the user has seen: a missing application, an empty text
  // or a failed box counts as a refusal, as does any answer but 6.
  if (!app || question.empty() || FAILED(app->MessageBox(question.c_str(), nullptr, 0, 0, 0x203, &answer)) ||
      answer != 6)
    return S_FALSE;
  // All selected rows are gathered before any is deleted, because a deletion renumbers the rows
  // after it.
  std::vector<size_t> rows;
  LONG row = -1;
  if (listControl_) {
    listControl_->GetFirstSelected(&row);
    while (row >= 0) {
      rows.push_back(static_cast<size_t>(row));
      listControl_->GetNextSelected(row, &row);
    }
    // Each deletion moves later rows up by one, hence the minus k: for rows 1, 3 and 4 the calls
    // delete 1, 2 and 2. This needs the rows in ascending order.
    for (size_t k = 0; k < rows.size(); ++k) listControl_->DeleteItem(static_cast<LONG>(rows[k] - k), 1, 0);
  }
  // The model is unchanged up to this point, so the original indexes still fit it.
  list_->Remove(rows);
  RefreshCommandStates();
  return S_OK;
}

void LogoListControl::CheckAll(bool checked) {
  if (!list_) return;
  // The model goes first: if the control reports the marks set below, SetChecked finds them in
  // place and records nothing.
  list_->CheckAll(checked);
  if (listControl_)
    for (size_t i = 0; i < list_->size(); ++i) listControl_->SetItemChecked(static_cast<LONG>(i), checked ? 1 : 0, 0);
  RefreshCommandStates();
}

void LogoListControl::OnItemCheckChanged(LONG row) {
  if (filling_ || !list_ || !listControl_ || row < 0 || static_cast<size_t>(row) >= list_->size()) return;
  LONG checked = 0;
  // The event names only the row, so the new state is read back from the control.
  listControl_->GetItemChecked(row, 0, &checked);
  list_->SetChecked(static_cast<size_t>(row), checked != 0);
  RefreshCommandStates();
}

// ---------------------------------------------------------------------------------------------------
// FindLogosDialog

FindLogosDialog::FindLogosDialog(FieldScoutPlugin& plugin, IDocumentView* view)
    : plugin_(plugin), pluginRef_(plugin.Identity()), view_(view) {}

FindLogosDialog::~FindLogosDialog() = default;

// Returns once the dialog has closed, after the buttons in OnEvent end it with 1 or 2.
LONG FindLogosDialog::RunFindLogosDialog(IWindow* parent) {
  return RunModalFromResource(plugin_.interaction(), parent, u"findlogos.dlg");
}

void FindLogosDialog::OnInit() {
  vl::ComPtr<IWindow> child;
  if (container_) container_->FindChild(PluginAtom(u"logos.lst"), 1, child.put());
  if (child) {
    listControl_ = vl::MakeCom<LogoListControl>(plugin_, this);
    child->SetStyle(0xC0087000, 0xC0087000);
    // Attaching comes before the toolbar call, which needs the control's window.
    child->SetEventHandler(listControl_.get(), nullptr);
    listControl_->CreateLogoListToolbar();
  }
  LayoutFindLogosDialog();
  // The selected image is added from a timer, so the dialog is set up before the name prompt
  // appears. Without a view there is nothing to add and no timer.
  if (view_ && window_) window_->SetTimer(kLogoSelectionTimer, kLogoSelectionDelayMs, 0);
}

void FindLogosDialog::LayoutFindLogosDialog() {
  LONG dpi = 96;
  if (window_ && SUCCEEDED(window_->GetDpi(&dpi))) dpi &= 0xFFFF;  // the low 16 bits are the dpi
  // 8 pixels at 96 dpi, scaled and rounded: 12 at 144 dpi. A lower dpi is raised to 96, so the gap
  // never falls below 8.
  const LONG gap = static_cast<LONG>(std::lround(std::max<LONG>(dpi, 96) * 8 / 96.0));
  if (!container_) return;
  // Called from the editor's event call: failures end the layout, nothing is thrown.
  vl::ComPtr<IWindow> labelWindow, listWindow, frame;
  container_->FindChild(PluginAtom(u"logo.mgmt.info.lbl"), 1, labelWindow.put());
  vl::ComPtr<ITextLabel> label;
  if (labelWindow) labelWindow->QueryControl(__uuidof(ITextLabel), 0, label.put_void());
  if (!label) return;
  UiRect labelRect{};
  LONG width = 0, height = 0;
  if (FAILED(labelWindow->GetWindowRect(&labelRect)) ||
      FAILED(label->MeasureText(labelRect.right - labelRect.left, &width, &height)))
    return;
  labelRect.bottom = labelRect.top + height;
  container_->FindChild(PluginAtom(u"logos.lst"), 1, listWindow.put());
  UiRect frameRect{};
  if (listWindow && listWindow->GetParent(frame.put()) == S_OK && frame && SUCCEEDED(frame->GetWindowRect(&frameRect))) {
    // With the label's top at 10, a text height of 32 and a gap of 8, the frame starts at 50. Its
    // other edges stay put, so the list gives up the height the label takes.
    frameRect.top = labelRect.bottom + gap;
    frame->SetRect(&frameRect, 0);
  }
  labelWindow->SetRect(&labelRect, 0);
}

LONG FindLogosDialog::OnEvent(IWindow*, UiEventRecord* record, IWindowEvent*) {
  if (record->code == kUiRelayout) {
    LayoutFindLogosDialog();
    return 0;
  }
  if (record->code == kUiTimer && static_cast<ULONG_PTR>(record->sender) == kLogoSelectionTimer) {
    record->handled = 1;
    if (window_) window_->KillTimer(kLogoSelectionTimer);
    // Moving the view out leaves view_ empty, so the selection is taken once and the view is
    // released when this branch ends.
    vl::ComPtr<IDocumentView> view = std::move(view_);
    AddLogoFromSelection(*this, view.get());
    return 0;
  }
  if (record->code != kUiNotify || !record->sender) return 0;
  // Only for kUiNotify is sender a pointer to a notification, so the code must be tested before
  // this cast.
  auto* note = reinterpret_cast<UiNotification*>(record->sender);
  if (note->type != kUiNotifyPressed) return 0;
  EditorAtom id = note->id;
  // A notification without an id of its own is identified by the window that sent it.
  if (!id && note->sender) note->sender->GetId(&id);
  if (Is(id, u"btn.ok") || Is(id, u"btn.cancel")) {
    record->handled = 1;
    // The buttons differ only in the value returned. Cancel takes back no edits: they are written
    // after the quiet time or when the list control is detached.
    return window_ ? window_->EndDialog(Is(id, u"btn.ok") ? 1 : 2) : 0;
  }
  return 0;
}

HRESULT AddLogoFromSelection(FindLogosDialog& dialog, IDocumentView* view) {
  LogoListControl* control = dialog.listControl();
  LogoList* list = control ? control->list() : nullptr;
  if (!list) return S_FALSE;
  auto prompt = [&](std::u16string& name) { return PromptLogoName(dialog.plugin(), dialog.window(), name); };
  const size_t before = list->size();
  const HRESULT hr = AddLogoFromSelection(dialog.plugin(), *list, view, prompt);
  if (list->size() > before) {
    // The control's list interface is private to it, so it is queried again from the control's
    // window; if that fails, the rows are in the model but not shown.
    vl::ComPtr<IListControl> rows;
    if (control->window()) control->window()->QueryControl(__uuidof(IListControl), 0, rows.put_void());
    ShowAddedRows(rows.get(), *list, before);
    control->RefreshCommandStates();
  }
  return hr;
}

HRESULT OpenLogoDatabaseManager(FieldScoutPlugin& plugin, IDocumentView* view) {
  IHostApplication* app = plugin.application();
  vl::ComPtr<IPdfDocument> document;
  // Without a view the document stays null, and the owner is asked for all the same.
  if (view) view->GetDocument(document.put());
  vl::ComPtr<IWindow> owner;
  if (app) app->GetDialogOwner(document.get(), owner.put());
  auto dialog = vl::MakeCom<FindLogosDialog>(plugin, view);
  if (!dialog) return E_OUTOFMEMORY;
  // The dialog's answer is not passed on: S_OK means it was run, whether it ended with OK or
  // Cancel.
  dialog->RunFindLogosDialog(owner.get());
  return S_OK;
}

}  // namespace fieldscout
