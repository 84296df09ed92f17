// The identify options dialog: its controls from the operation's options and back on OK.
#include "formfinder/options_dialog.h"

#include "core/atoms.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "core/values.h"
#include "editor/sdk/ocr_languages.h"
#include "formfinder/field_finder_operation.h"

#include <string_view>

namespace fieldscout {
namespace {

// Shows the options of an identify run in a modal dialog and writes them back to the same
// parameter tree. OnInit reads the tree into the members and from there into the controls, OnEvent
// keeps the controls consistent while the user works, and OnOk takes the reverse path before it
// closes the dialog. Cancel closes it without touching the tree. The page range is an object
// shared with an embedded control, so it is stored by itself and not through a member value.
constexpr const char16_t* kPageRangeControls[] = {
    u"PageRangeCtl.Group",      u"PageRangeCtl.Pages",  u"PageRangeCtl.Custom",    u"PageRangeCtl.RangeType",
    u"PageRangeCtl.CustomTip", u"PageRangeCtl.Filter", u"PageRangeCtl.FilterType",
};

EditorAtom Id(std::u16string_view name) { return PluginAtom(name); }

// An integer is taken as it stands and a boolean counts as 1 or 0, so a true flag reads like range
// type 1. A value of another kind reads as 0.
LONG ReadRangeType(IValueNode* range) {
  vl::ComPtr<IValueNode> type = GetChildByPath(range, u"Type");
  LONG value = 0;
  if (GetValueKind(type.get()) == kValueInt) {
    type->GetInt(&value);
  } else if (GetValueKind(type.get()) == kValueBool) {
    VARIANT_BOOL flag = VARIANT_FALSE;
    type->GetBool(&flag);
    value = flag ? 1 : 0;
  }
  return value;
}

}  // namespace

// Calls go through the raw plugin_ pointer; pluginRef_ holds a reference to the plug-in's identity
// beside it for as long as the dialog lives.
FieldFinderOptionsDialog::FieldFinderOptionsDialog(IWindow* parent, FieldScoutPlugin* plugin, IValueTree* params)
    : parent_(parent), params_(params), pluginRef_(plugin ? plugin->Identity() : nullptr), plugin_(plugin) {}

// The map is filled once and then reused. A provider that hands out an empty list still gives S_OK
// and leaves the map empty, so the next call asks again.
HRESULT FieldFinderOptionsDialog::FillLanguageMap() {
  if (!languages_.empty()) return S_OK;
  IHostApplication* app = plugin_ ? plugin_->application() : nullptr;
  vl::ComPtr<IOcrLanguageProvider> provider;
  if (app) app->GetOcrLanguageProvider(provider.put());
  vl::ComPtr<ILanguageCollection> list;
  if (provider) provider->GetLanguages(list.put());
  if (!list) return E_FAIL;
  int count = 0;
  list->GetCount(&count);
  for (int i = 0; i < count; ++i) {
    vl::Bstr code, display, native;
    // An entry that can't be read is passed over, so one bad language does not cost the rest of
    // the list.
    if (FAILED(list->GetItem(i, code.put(), display.put(), native.put()))) continue;
    // The language's native name is preferred, with the display name as fallback. An entry without
    // a code is dropped below, and a repeated code keeps the name read last.
    std::u16string name(native.view().empty() ? display.view() : native.view());
    if (!code.view().empty()) languages_[std::u16string(code.view())] = name;
  }
  return S_OK;
}

// The result is cleared first, so a failed search does not leave the caller with a combo box from
// an earlier one.
bool FieldFinderOptionsDialog::FindComboBox(LPCWSTR id, vl::ComPtr<IComboBox>& combo) {
  combo = nullptr;
  vl::ComPtr<IWindow> control;
  if (!container_ || FAILED(container_->FindChild(Id(id), 0, control.put())) || !control) return false;
  return SUCCEEDED(control->QueryControl(__uuidof(IComboBox), 0, combo.put_void())) && combo;
}

LONG FieldFinderOptionsDialog::RunFieldFinderOptionsDialog() {
  return RunModalFromResource(plugin_ ? plugin_->interaction() : nullptr, parent_, u"fieldscout.dlg");
}

// The order matters: the range object must exist before its control is created, and the language
// map must be filled before the combo box is. Without parameters, an application or a root the
// controls stay as the resource has them.
void FieldFinderOptionsDialog::OnInit() {
  IHostApplication* app = plugin_ ? plugin_->application() : nullptr;
  if (!params_ || !app) return;
  vl::ComPtr<IValueNode> root;
  if (FAILED(params_->GetRoot(root.put())) || !root) return;
  vl::ComPtr<IValueNode> rangeNode = GetChildByPath(root.get(), u"Options.PageRange");
  if (ReadRangeType(rangeNode.get()) != kPageRangeRegion) {
    vl::ComPtr<IUnknown> input = GetValueObject(GetChildByPath(root.get(), u"Input").get());
    vl::ComPtr<IPdfDocument> document = input ? input.query<IPdfDocument>() : nullptr;
    // Outside region mode the page range needs the input document. Without one the set-up ends
    // here, before options are read or controls filled.
    if (!document) return;
    if (auto range = NewBoundPageRange(app, plugin_->utilities(), document.get(), rangeNode.get())) range_ = range;
  } else if (container_ && window_) {
    // One region of one page: the page-range part goes and the dialog gets shorter by it.
    vl::ComPtr<IWindow> options, group;
    UiRect optionsRect{}, groupRect{}, dialogRect{};
    container_->FindChild(Id(u"findform.opts.grp"), 0, options.put());
    container_->FindChild(Id(u"PageRangeCtl.Group"), 0, group.put());
    if (options && group && SUCCEEDED(options->GetWindowRect(&optionsRect)) &&
        SUCCEEDED(group->GetWindowRect(&groupRect))) {
      // The distance from the bottom of the options group to that of the page range group is what
      // the dialog loses. With bottoms at 300 and 420, d is 120: a dialog bottom at 500 moves to
      // 380, and a button at 450 to 480 moves to 330 to 360.
      LONG d = groupRect.bottom - optionsRect.bottom;
      for (const char16_t* id : kPageRangeControls) container_->ShowControl(Id(id), 0);
      if (SUCCEEDED(window_->GetWindowRect(&dialogRect))) {
        dialogRect.bottom -= d;
        window_->SetWindowRect(&dialogRect);
      }
      // The buttons stand below the page range; they rise with the window's bottom or they would
      // be left outside the shortened dialog.
      for (const char16_t* id : {u"btn.ok", u"btn.cancel"}) {
        vl::ComPtr<IWindow> button;
        UiRect rect{};
        if (SUCCEEDED(container_->FindChild(Id(id), 0, button.put())) && button &&
            SUCCEEDED(button->GetWindowRect(&rect))) {
          rect.top -= d;
          rect.bottom -= d;
          button->SetWindowRect(&rect);
        }
      }
      container_->UpdateLayout(0);
    }
  }

  FieldFinderOptions read;
  ReadFieldFinderOptions(GetChildByPath(root.get(), u"Options").get(), read);
  considerFieldsWithContent_ = read.considerFieldsWithContent;
  considerOnlyNameAbove_ = read.considerOnlyNameAbove;
  identifyRadioGroups_ = read.identifyRadioGroups;
  ocrLanguages_ = read.languages.value_or(u"");
  // The result is not needed: when no languages are available the map stays empty and the combo
  // box gets no items.
  FillLanguageMap();

  if (range_ && window_) {
    vl::ComPtr<IWindowEventHandler> control;
    app->CreatePageRangeControl(window_, range_.get(), control.put());
    if (control) {
      rangeControl_ = control;
      vl::ComPtr<IDialogContext> context = control.query<IDialogContext>();
      vl::ComPtr<IPageRangeControl> theirs;
      // The control may work on a range object other than the one passed in. That one is adopted,
      // because OnEvent asks range_ whether it is valid and OnOk stores it.
      if (context && SUCCEEDED(context->GetPageRange(theirs.put())) && theirs && theirs.get() != range_.get())
        range_ = theirs;
      // OnEvent recognises notifications of the page range control by comparing their sender with
      // this window.
      control->GetWindow(rangeWindow_.put());
    }
  }

  if (container_) {
    container_->SetCheck(Id(u"fieldswithcontent.chk"), considerFieldsWithContent_, 1);
    // The name-above box can be used only while fields with content are considered. Its check mark
    // is set regardless, and OnOk reads it even when the box is disabled.
    container_->EnableControl(Id(u"nameabove.chk"), considerFieldsWithContent_);
    container_->SetCheck(Id(u"nameabove.chk"), considerOnlyNameAbove_, 1);
    container_->SetCheck(Id(u"findradio.chk"), identifyRadioGroups_, 1);
  }
  vl::ComPtr<IComboBox> combo;
  if (FindComboBox(u"ocrlanguage.cmb", combo)) {
    std::vector<std::u16string> chosen;
    // Splits the codes at each plus sign. "eng+deu" gives "eng" from 0 to 3, then "deu" from 4 to
    // 7, and start becomes 8, past the size of 7, which ends the loop. Empty pieces, as in
    // "eng++deu", are skipped.
    for (size_t start = 0; start <= ocrLanguages_.size();) {
      size_t plus = ocrLanguages_.find(u'+', start);
      if (plus == std::u16string::npos) plus = ocrLanguages_.size();
      if (plus > start) chosen.push_back(ocrLanguages_.substr(start, plus - start));
      start = plus + 1;
    }
    for (const auto& [code, name] : languages_) {
      LONG index = -1;
      // The code is stored with the item beside the visible name, since OnOk builds the language
      // string from item data and not from names.
      if (FAILED(combo->AddItem(-1, name.c_str(), code.c_str(), &index))) continue;
      if (code == u"eng") combo->SetText(name.c_str());
      for (const std::u16string& c : chosen)
        if (c == code) combo->SetSelection(index, 1);
    }
  }
}

LONG FieldFinderOptionsDialog::OnEvent(IWindow*, UiEventRecord* record, IWindowEvent*) {
  if (record->code != kUiNotify || !record->sender) return 0;
  auto* note = reinterpret_cast<UiNotification*>(record->sender);
  EditorAtom id = note->id;
  // A notification without an id of its own takes the id of the window that sent it.
  if (!id && note->sender) note->sender->GetId(&id);
  if (note->type == kUiNotifyPressed && id == Id(u"btn.ok")) {
    record->handled = 1;
    OnOk();
  } else if (note->type == kUiNotifyPressed && id == Id(u"btn.cancel")) {
    record->handled = 1;
    if (window_) window_->EndDialog(2);
  } else if (rangeWindow_ && note->sender == rangeWindow_.get()) {
    record->handled = 1;
    // OK is available only while the range is valid; in region mode there is no range object and
    // nothing to check.
    if (container_) container_->EnableControl(Id(u"btn.ok"), !range_ || range_->IsValid() != 0);
  } else if (note->type == kUiNotifyChecked && id == Id(u"fieldswithcontent.chk")) {
    record->handled = 1;
    if (container_) container_->EnableControl(Id(u"nameabove.chk"), container_->GetCheck(id) != 0);
  }
  return 0;
}

// Controls are read into the members first, then range and options go to the tree, and the dialog
// is closed last, while its controls can still be asked.
void FieldFinderOptionsDialog::OnOk() {
  if (container_) {
    considerFieldsWithContent_ = container_->GetCheck(Id(u"fieldswithcontent.chk")) != 0;
    considerOnlyNameAbove_ = container_->GetCheck(Id(u"nameabove.chk")) != 0;
    identifyRadioGroups_ = container_->GetCheck(Id(u"findradio.chk")) != 0;
  }
  vl::ComPtr<IValueNode> root;
  if (params_) params_->GetRoot(root.put());
  if (range_ && root) range_->Store(GetChildByPath(root.get(), u"Options.PageRange").get());
  vl::ComPtr<IComboBox> combo;
  if (FindComboBox(u"ocrlanguage.cmb", combo)) {
    std::u16string joined;
    LONG count = 0;
    combo->GetCount(&count);
    for (LONG i = 0; i < count; ++i) {
      // Only an exact S_OK counts as checked; another success code such as S_FALSE does not.
      if (combo->GetItemChecked(i) != S_OK) continue;
      vl::Bstr data;
      if (FAILED(combo->GetItemData(i, data.put()))) continue;
      // Items are joined in combo box order, so checked items holding "deu" and "eng" give
      // "deu+eng". With nothing checked the string is empty, which FillOcrParameters later
      // replaces by "eng".
      if (!joined.empty()) joined += u'+';
      joined += data.view();
    }
    ocrLanguages_ = joined;
  }
  if (vl::ComPtr<IValueNode> options = GetChildByPath(root.get(), u"Options")) {
    vl::ComPtr<IValueNode> node;
    options->GetOrAddChild(u"ConsiderFieldsWithContent", node.put());
    SetValueBool(node.get(), considerFieldsWithContent_);
    options->GetOrAddChild(u"ConsiderOnlyNameAbove", node.put());
    SetValueBool(node.get(), considerOnlyNameAbove_);
    options->GetOrAddChild(u"Languages", node.put());
    // The string is written only to a node that is a string or still empty, so a node of another
    // kind is not turned into one.
    if (node && (node->GetKind() == kValueString || node->GetKind() == kValueEmpty)) node->SetString(ocrLanguages_.c_str());
    options->GetOrAddChild(u"IdentifyRadioGroups", node.put());
    if (node && (node->GetKind() == kValueBool || node->GetKind() == kValueEmpty)) SetValueBool(node.get(), identifyRadioGroups_);
  }
  if (window_) Check<IWindow>(window_->EndDialog(1));
}

}  // namespace fieldscout
