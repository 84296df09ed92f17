// The page-edges options dialog: the page range of the operation's "Options", written back on OK.
#include "edges/page_edges_dialog.h"

#include "core/atoms.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "core/values.h"

namespace fieldscout {
namespace {


// Lets the user edit an operation's page range and puts it back into the operation's parameters.
// ShowPageEdgesSettings first makes sure "Input" holds a document, then runs the dialog and turns
// its closing code into an HRESULT. OnInit makes a range for that document and a control to edit
// it, and OnEvent stores the range when OK is pressed. Both reach the range through the same path
// in the parameter tree, so the two must stay alike.
vl::ComPtr<IPdfDocument> InputDocument(IValueNode* root) {
  vl::ComPtr<IUnknown> input = GetValueObject(GetChildByPath(root, u"Input").get());
  return input ? input.query<IPdfDocument>() : nullptr;
}

}  // namespace

PageEdgesDialog::PageEdgesDialog(IWindow* parent, FieldScoutPlugin* plugin, IValueTree* params)
    : parent_(parent), params_(params), pluginRef_(plugin ? plugin->Identity() : nullptr), plugin_(plugin) {}

// Members go in reverse order of their declaration, as the compiler releases them.
PageEdgesDialog::~PageEdgesDialog() = default;

LONG PageEdgesDialog::RunPageEdgesDialog() {
  return RunModalFromResource(plugin_ ? plugin_->interaction() : nullptr, parent_, u"detectedges.dlg");
}

void PageEdgesDialog::OnInit() {
  IHostApplication* app = plugin_ ? plugin_->application() : nullptr;
  IUtilityServices* utilities = plugin_ ? plugin_->utilities() : nullptr;
  // Giving up here or further down leaves the dialog open without a range or its control; OK then
  // still closes it with 1.
  if (!params_ || !app || !utilities) return;
  vl::ComPtr<IValueNode> root;
  if (FAILED(params_->GetRoot(root.put())) || !root) return;
  vl::ComPtr<IValueNode> node = GetChildByPath(root.get(), u"Options.PageRange");
  vl::ComPtr<IPdfDocument> document = InputDocument(root.get());
  if (!document) return;

  range_ = NewBoundPageRange(app, utilities, document.get(), node.get());
  if (!range_) return;

  if (!window_) return;
  app->CreatePageRangeControl(window_, range_.get(), rangeControl_.put());
  if (!rangeControl_) return;
  // The control may work on a range object of its own. That one is taken over, because validity
  // checks and the final Store on the object made above would miss the user's edits.
  vl::ComPtr<IDialogContext> context = rangeControl_.query<IDialogContext>();
  vl::ComPtr<IPageRangeControl> theirs;
  if (context && SUCCEEDED(context->GetPageRange(theirs.put())) && theirs && theirs.get() != range_.get())
    range_ = theirs;
  rangeControl_->GetWindow(rangeWindow_.put());
}

LONG PageEdgesDialog::OnEvent(IWindow*, UiEventRecord* record, IWindowEvent*) {
  if (record->code != kUiNotify || !record->sender) return 0;
  auto* note = reinterpret_cast<UiNotification*>(record->sender);
  EditorAtom id = note->id;
  // A notification may come without an id; the sender is then asked for its own.
  if (!id && note->sender) note->sender->GetId(&id);
  if (note->type == kUiNotifyPressed && id == PluginAtom(u"btn.ok")) {
    record->handled = 1;
    vl::ComPtr<IValueNode> root;
    if (params_) params_->GetRoot(root.put());
    if (range_ && root) range_->Store(GetChildByPath(root.get(), u"Options.PageRange").get());
    if (window_) window_->EndDialog(1);
  } else if (note->type == kUiNotifyPressed && id == PluginAtom(u"btn.cancel")) {
    record->handled = 1;
    if (window_) window_->EndDialog(2);
  } else if (rangeWindow_ && note->sender == rangeWindow_.get()) {
    record->handled = 1;
    // OK follows the range's validity on each notification from the range control, so an invalid
    // range cannot be confirmed with the button.
    if (container_) container_->EnableControl(PluginAtom(u"btn.ok"), !range_ || range_->IsValid() != 0);
  }
  return 0;
}

HRESULT ShowPageEdgesSettings(FieldScoutPlugin* plugin, IOperation* operation, IWindow* parent) {
  vl::ComPtr<IValueTree> params;
  if (HRESULT hr = operation->GetParams(params.put()); FAILED(hr)) return hr;
  vl::ComPtr<IValueNode> root;
  Check<IValueTree>(params->GetRoot(root.put()));
  if (!InputDocument(root.get())) return E_INVALIDARG;
  auto dialog = vl::MakeCom<PageEdgesDialog>(parent, plugin, params.get());
  if (!dialog) return E_OUTOFMEMORY;
  return dialog->RunPageEdgesDialog() == 1 ? S_OK : HRESULT_CANCELLED;
}

}  // namespace fieldscout
