// GridPressDialog: initialisation, apply, the preview's start and completion, and the handlers of
// the dialog's controls.
#include "gridpress/gridpress_dialog.h"

#include "com/bstr.h"
#include "com/variant.h"
#include "editor/sdk/color.h"
#include "gridpress/atoms.h"
#include "gridpress/operation_options.h"
#include "gridpress/operation_run.h"
#include "gridpress/plugin.h"
#include "gridpress/settings_keys.h"
#include "gridpress/table_codes.h"
#include "gridpress/table_settings.h"
#include "gridpress/text_table_converter.h"
#include "gridpress/tokenizer.h"
#include "win32/string.h"

#include <algorithm>
#include <cmath>

namespace gridpress {
namespace {

constexpr int kLayoutResource = 101;
constexpr char16_t kInteractionExtension[] = u"KOR";

// Controls of resource 101.
constexpr char16_t kDelimiterEdit[] = u"delimiter.edt";
constexpr char16_t kQuoteEdit[] = u"quote.edt";
constexpr char16_t kAutoDetectCheck[] = u"autodetect.chk";
constexpr char16_t kAutoWidthsCheck[] = u"autowidths.chk";
constexpr char16_t kBoldCheck[] = u"bold.chk";
constexpr char16_t kRepeatCheck[] = u"repeat.chk";
constexpr char16_t kGridCheck[] = u"grid.chk";
constexpr char16_t kLeftField[] = u"margin.left.pct";
constexpr char16_t kTopField[] = u"margin.top.pct";
constexpr char16_t kRightField[] = u"margin.right.pct";
constexpr char16_t kBottomField[] = u"margin.bottom.pct";
constexpr char16_t kPaddingField[] = u"padding.pct";
constexpr char16_t kGridColorPicker[] = u"gridcolor.clr";
constexpr char16_t kFontButton[] = u"font.btn";
constexpr char16_t kOkButton[] = u"ok.btn";
constexpr char16_t kCancelButton[] = u"cancel.btn";
constexpr char16_t kColumnList[] = u"columns.lst";
constexpr char16_t kColumnHint[] = u"columns.hint";
constexpr char16_t kPreviewPlaceholder[] = u"preview.pct";
constexpr char16_t kPageSizePlaceholder[] = u"pagesize.ctl";
constexpr char16_t kUnitsSelector[] = u"units.cmb";
constexpr char16_t kUnitsLabel[] = u"units.lbl";

// Texts of the dialog.
constexpr char16_t kLabelHeaderKey[] = u"GridPress.ColumnList.Label";
constexpr char16_t kShareHeaderKey[] = u"GridPress.ColumnList.Share";
constexpr char16_t kWidthHeaderKey[] = u"GridPress.ColumnList.Width";
constexpr char16_t kPreviewPlaceholderKey[] = u"GridPress.Preview.Placeholder";
constexpr char16_t kInvalidMarginsKey[] = u"GridPress.Margins.Invalid";

constexpr double kNumberStep = 1.0;
constexpr LONG kNumberDecimals = 1;
constexpr LONG kKindPageLength = -1;
constexpr LONG kKindSmallLength = -2;
// The padding field: its maximum, and the cap of the even share when the list is shown (with the
// same tolerance band as the column list's commit).
constexpr double kPaddingMaximum = 36.0;
constexpr double kPaddingCap = 36.0;
constexpr double kPaddingMargin = 1.0 / 1000.0;
constexpr double kDefaultZoom = 1.0;
constexpr LONG kMaxPaperIndex = 51;
constexpr LONG kShareEditorMinimum = 0;
constexpr double kShareEditorStep = 0.5;
constexpr char16_t kShareEditorUnit[] = u"%";

// Both bounds are inclusive. Apply uses this test as a filter: a size outside the range is not
// stored, and the page format keeps the value it had.
bool WithinPageLimits(double v) { return v >= kMinColumnWidth && v <= kMaxPageDimension; }

// Gives a null pointer both for a null tree and when the tree hands out no root, so callers test
// the result once instead of testing the tree first.
vl::ComPtr<IValueNode> RootOf(IValueTree* tree) {
  vl::ComPtr<IValueNode> root;
  if (tree) tree->GetRoot(root.put());
  return root;
}

}  // namespace

// ---- the base ---------------------------------------------------------------------------------

HRESULT GridPressDialogBase::GetWindow(IWindow** window) {
  // The caller receives its own reference and has to release it. Before a window is attached, or
  // after it is detached, the answer is still S_OK, but with a null window.
  if (!window) return E_POINTER;
  *window = window_;
  if (window_) window_->AddRef();
  return S_OK;
}

// A non-null window attaches and null detaches. Detaching when no window is held returns early, so
// a repeated detach does not run OnDetach a second time.
void GridPressDialogBase::Attach(IWindow* window) {
  if (window) {
    window_ = window;
    flags_ &= ~1u;
    return;
  }
  if (!window_) return;
  // OnDetach has to run while window_ and container_ are still set: the dialog's override calls
  // OnClose, which finds the column list through container_ to take the provider away from it.
  // With the pointers cleared first, that lookup would find nothing and the list would keep its
  // provider.
  OnDetach();
  container_ = nullptr;
  containerRef_ = nullptr;
  window_ = nullptr;
}

// Attach, detach and init are dealt with here, and the rest goes to OnEvent. Init returns at once
// and never reaches OnEvent, while attach and detach are passed on after their own work. An event
// without a readable record counts as not handled and gives 0.
LONG GridPressDialogBase::HandleEvent(IWindow* window, IWindowEvent* event) {
  UiEventRecord* record = nullptr;
  if (!event || FAILED(event->GetRecord(&record)) || !record) return 0;
  vl::ComPtr<IUnknown> keep(Identity());  // a handler may drop the last outside reference
  switch (record->code) {
    case kUiAttach:
      Attach(window);
      break;
    case kUiDetach:
      Attach(nullptr);
      break;
    case kUiInit: {
      containerRef_ = nullptr;
      if (window_) window_->QueryControl(__uuidof(IControlContainer), 0, containerRef_.put_void());
      // container_ is a plain pointer into the reference that containerRef_ owns, so the two must
      // be set and cleared together. It is null when the window offers no control container, and
      // OnInit then returns without setting anything up.
      container_ = containerRef_.get();
      OnInit();
      return 0;
    }
    default:
      break;
  }
  return OnEvent(window, record, event);
}

// ---- the list's data source -------------------------------------------------------------------

class GridPressDialog::ListProvider final : public vl::ComObject<IListItemProvider> {
 public:
  // The provider holds the dialog by a plain pointer and takes no reference, which avoids a cycle
  // from dialog to provider and back. The list may hold the provider longer than the dialog wants
  // it, so Detach must be called before the dialog or its columns_ go; the calls below then answer
  // without touching either.
  explicit ListProvider(GridPressDialog* dialog) : dialog_(dialog) {}
  void Detach() { dialog_ = nullptr; }

  HRESULT STDMETHODCALLTYPE GetItemText(IListControl*, LONG row, LONG column, BSTR* text, LONG* flags) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (!dialog_ || !dialog_->columns_) return S_FALSE;
    std::u16string cell;
    // The flags work in both directions: CellText starts from the caller's value, and the changed
    // value is written back only if the cell has a text. On S_FALSE the caller's flags stay as
    // they were.
    LONG f = flags ? *flags : 0;
    if (!dialog_->columns_->CellText(row, column, cell, f)) return S_FALSE;
    if (flags) *flags = f;
    *text = SysAllocStringLen(cell.data(), static_cast<UINT>(cell.size()));
    return *text ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE BeginEdit(IListControl*, LONG row, LONG column, IWindow* cell) override {
    if (!dialog_ || !dialog_->columns_) return S_FALSE;
    // The cell's window is lent for the length of this call. ColumnWidthList::BeginEdit can come
    // back to the dialog's PlaceNumberEditor, which reads editCell_ to know where to put the
    // editor. Clearing it afterwards makes a placement outside an edit return false instead of
    // using an old window.
    dialog_->editCell_ = cell;
    const bool accepted = dialog_->columns_->BeginEdit(row, column);
    dialog_->editCell_ = nullptr;
    return accepted ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE CheckEditValue(IListControl*, LONG row, LONG, double value) override {
    if (!dialog_ || !dialog_->columns_) return E_NOTIMPL;
    return dialog_->columns_->CheckEditValue(row, value);
  }
  HRESULT STDMETHODCALLTYPE CommitEdit(IListControl*, LONG row, LONG column) override {
    if (!dialog_ || !dialog_->columns_) return S_FALSE;
    dialog_->columns_->CommitEdit(row, column);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnHideHint(IListControl*) override {
    if (dialog_ && dialog_->columns_) dialog_->columns_->OnHintNotification();
    return S_OK;
  }

 private:
  GridPressDialog* dialog_;  // cleared when the dialog closes
};

// ---- set-up ----------------------------------------------------------------------------------

struct GridPressDialog::Applying {
  // Marks a stretch in which the dialog itself changes its controls. While the count is above zero
  // RestartTimer does nothing, so change notes caused by the code's own SetText, SetRange or
  // SetValue do not schedule another Apply. It is a counter and not a flag because scopes can
  // nest: if OnEditChanged runs inside Apply, the count goes 1, 2, 1, and the timer stays blocked
  // until Apply ends too.
  explicit Applying(GridPressDialog& d) : d_(d) { ++d_.applying_; }
  ~Applying() { --d_.applying_; }
  GridPressDialog& d_;
};

// Returns the number of bytes now in the layout; RunDialogFromResource takes 0 as a failed load.
size_t LoadDialogLayout(std::string& layout) {
  LoadModuleResource(kLayoutResource, layout);
  return layout.size();
}

GridPressDialog::GridPressDialog(GridPressPlugin* plugin)
    : plugin_(plugin), settings_(new TableSettings(plugin->application(), plugin->utilities())) {
  settings_->AddRef();
  plugin_->AddRef();
}

// The preview is joined before the settings and the plug-in are released, so that no preview
// thread is still running when those references go.
GridPressDialog::~GridPressDialog() {
  JoinPreview();
  settings_->Release();
  plugin_->Release();
}

// Runs the teardown for a dialog whose window may never have sent a close or detach. The join
// comes first, then the provider is cut off before columns_ is destroyed, because a list that
// still holds the provider could otherwise reach a deleted column list.
void GridPressDialog::OnFinalRelease() {
  JoinPreview();
  if (provider_) provider_->Detach();
  provider_ = nullptr;
  columns_.reset();
  left_ = right_ = top_ = bottom_ = padding_ = cellEditor_ = nullptr;
  preview_ = nullptr;
  previewDocument_ = nullptr;
  units_ = nullptr;
  pageSize_ = nullptr;
  interaction_ = nullptr;
  tree_ = nullptr;
}

// The runner is replaced in place: its destructor is called by hand and a new one is built in the
// same storage. The join must come first so that no running thread belongs to the runner being
// destroyed.
void GridPressDialog::SetPreviewRender(PreviewRender render, PreviewThreadStart start) {
  JoinPreview();
  runner_.~PreviewRunner();
  new (&runner_) PreviewRunner(std::move(render), std::move(start));
}

// Builds the tree from the default settings on the first call, then copies the given options over
// it and loads the result. Later calls reuse the same tree, so they copy onto what it holds by
// then and not onto fresh defaults. If the tree could not be parsed there is no root, and the
// settings object stays as constructed.
void GridPressDialog::SetOptions(IValueNode* options) {
  if (!tree_) {
    IUtilityServices* utilities = plugin_->utilities();
    vl::Bstr root(kDialogRoot);
    // The plug-in keeps the defaults only once the editor gave it a settings node; the dialog
    // needs them regardless.
    std::u16string text = plugin_->defaultsText();
    if (text.empty()) text = DefaultSettingsText();
    if (utilities && root) utilities->ParseXmlTree(text.c_str(), ByteLength(text), root.get(), tree_.put());
  }
  vl::ComPtr<IValueNode> root = RootOf(tree_.get());
  if (!root) return;
  if (options) root->CopyFrom(options);
  settings_->Load(root.get(), false);
}

void GridPressDialog::SetPreviewText(const WCHAR* text, size_t length) {
  // A null text is stored as empty whatever length is passed. An empty preview text is meaningful:
  // OnInit then hides the column list, StartPreview does nothing and OnTabKey takes over the Tab
  // key.
  previewText_.assign(text ? text : u"", text ? length : 0);
}

// Looks a control's id up once and keeps it. A name the container does not know is kept as 0 as
// well, so it is not asked for again. Without a container nothing is stored, since a 0 remembered
// then would hide the control after the container arrives.
EditorAtom GridPressDialog::IdOf(const char16_t* name) {
  auto it = ids_.find(name);
  if (it != ids_.end()) return it->second;
  EditorAtom id = 0;
  if (container_ && container_->GetControlId(name, &id) != S_OK) id = 0;
  if (container_) ids_[name] = id;
  return id;
}

vl::ComPtr<IWindow> GridPressDialog::ControlWindow(const char16_t* name) {
  vl::ComPtr<IWindow> window;
  if (container_ && container_->FindControlByName(name, window.put()) != S_OK) window = nullptr;
  return window;
}

// Gives the control's interface, or null when there is no container, no control of that name, or
// no such interface on it. Callers rely on this to skip controls that the layout does not have.
template <class I>
vl::ComPtr<I> GridPressDialog::Control(const char16_t* name) {
  vl::ComPtr<I> control;
  if (vl::ComPtr<IWindow> window = ControlWindow(name)) window->QueryControl(__uuidof(I), 0, control.put_void());
  return control;
}

bool GridPressDialog::Checked(const char16_t* name) { return container_ && container_->GetCheckByName(name) == 1; }

std::u16string GridPressDialog::EditText(const char16_t* name) {
  vl::Bstr text;
  if (auto edit = Control<IEditControl>(name)) edit->GetText(text.put());
  return std::u16string(text.view());
}

// The character is followed by a terminating zero, so a value of 0 empties the box. A delimiter of
// 0, which stands for automatic detection in OnInit, therefore shows as an empty field.
void GridPressDialog::SetEditChar(const char16_t* name, WCHAR c) {
  if (auto edit = Control<IEditControl>(name)) {
    const WCHAR text[2] = {c, 0};
    edit->SetText(text);
  }
}

// For changes made by the user. Code that runs inside an Applying scope and does want a new
// preview, such as OnInit or OnAutoDetect, has to call RestartPreviewTimer directly.
void GridPressDialog::RestartTimer() {
  if (applying_ == 0) RestartPreviewTimer();
}

// Changes do not apply at once: they set this timer, and OnEvent kills it when it fires and then
// calls Apply(false).
void GridPressDialog::RestartPreviewTimer() {
  if (window_) window_->SetTimer(kPreviewTimer, kPreviewDelay, -1);
}

// The page size control reports here, because OnInit registers the dialog as its listener.
HRESULT GridPressDialog::OnChanged(IUnknown*) {
  RestartTimer();
  return S_OK;
}

double GridPressDialog::PageWidth() const { return settings_->pageFormat.width; }
double GridPressDialog::PageHeight() const { return settings_->pageFormat.height; }

// Sets the unit and limits of the margin and padding fields. A margin may take the page side less
// kMinColumnWidth, and the limit is clamped at 0 for a page narrower than that. With withValues
// the stored settings are written into the fields too; after a change of unit they are not, so
// that entries which Apply has not yet read are not overwritten by older values.
void GridPressDialog::BindNumberFields(LONG unit, bool withValues) {
  IHostApplication* app = plugin_->application();
  if (!app) return;
  struct Field {
    INumberField* field;
    double maximum;
    double value;
  } margins[] = {
      {left_.get(), PageWidth() - kMinColumnWidth, settings_->leftMargin},
      {top_.get(), PageHeight() - kMinColumnWidth, settings_->topMargin},
      {right_.get(), PageWidth() - kMinColumnWidth, settings_->rightMargin},
      {bottom_.get(), PageHeight() - kMinColumnWidth, settings_->bottomMargin},
  };
  if (padding_) {
    app->BindNumberFieldEx(padding_.get(), unit, 0, kPaddingMaximum, kNumberStep, kNumberDecimals, kKindSmallLength);
    if (withValues) padding_->SetValue(settings_->cellPadding);
  }
  for (const auto& m : margins) {
    if (!m.field) continue;
    if (withValues) {
      app->BindNumberFieldEx(m.field, unit, 0, std::max(0.0, m.maximum), kNumberStep, kNumberDecimals,
                             kKindPageLength);
      m.field->SetValue(m.value);
    } else {
      app->BindNumberField(m.field, unit, 0, std::max(0.0, m.maximum), kNumberStep, kNumberDecimals);
    }
  }
}

// Fills the controls from the settings, in an order that matters: the unit is read before the
// controls that are bound to it, and the interaction services are fetched before the number fields
// that they create. Controls or services that are missing are skipped, and the result is S_OK in
// those cases too.
HRESULT GridPressDialog::OnInit() {
  Applying applying(*this);
  if (!window_ || !container_) return S_OK;
  IHostApplication* app = plugin_->application();

  if (auto quote = Control<IEditControl>(kQuoteEdit)) {
    SetEditChar(kQuoteEdit, settings_->quote);
    quote->SetMaxLength(1);
  }
  if (auto delimiter = Control<IEditControl>(kDelimiterEdit)) {
    // A stored delimiter of 0 means automatic detection: the box stays empty and the check is set
    // instead. The edit box is then enabled only while that check is off.
    if (settings_->delimiter != 0) {
      SetEditChar(kDelimiterEdit, settings_->delimiter);
    } else {
      container_->SetCheckByName(kAutoDetectCheck, 1, 1);
    }
    if (auto window = ControlWindow(kDelimiterEdit)) window->Enable(Checked(kAutoDetectCheck) ? 0 : 1);
    delimiter->SetMaxLength(1);
  }
  settings_->previewMode = true;

  if (app) {
    app->GetDefaultUnit(&unit_);
    if (SUCCEEDED(app->CreateUnitsControl(units_.put())) && units_) {
      EditorAtom selector = 0, label = 0;
      app->RegisterAtom(kUnitsSelector, -1, &selector);
      app->RegisterAtom(kUnitsLabel, -1, &label);
      // The label is passed on only if the layout really has that control. If binding fails the
      // units control is dropped, and OnUnitsChanged then returns without doing anything.
      if (FAILED(units_->Bind(container_, unit_, 0, selector, IdOf(kUnitsLabel) ? label : 0))) units_ = nullptr;
    }
    if (SUCCEEDED(app->CreatePageSizeControl(pageSize_.put())) && pageSize_) {
      pageSize_->Bind(container_, 0, unit_, 0, u"", u"");
      if (auto host = pageSize_.query<IPageSizeControlHost>()) {
        // The listener is registered before the stored page values are set below. Changes reported
        // by those setters fall inside the Applying scope and start no timer.
        host->SetListener(static_cast<IChangeListener*>(this));
        if (auto placeholder = ControlWindow(kPageSizePlaceholder)) host->Attach(placeholder.get());
      }
      const TablePageFormat& pf = settings_->pageFormat;
      pageSize_->SetLandscape(pf.landscape ? 1 : 0);
      pageSize_->SetMode(pf.sizeMode);
      pageSize_->SetPaperIndex(static_cast<LONG>(pf.paperIndex));
      pageSize_->SetHeight(pf.height);
      pageSize_->SetWidth(pf.width);
    }
  }
  window_->SetEventHandler(static_cast<IWindowEventHandler*>(this), nullptr);

  const uint32_t f = settings_->flags;
  // The fixed-widths and no-grid flags are stored as the opposite of their check boxes, so a flags
  // value of 0 shows automatic widths and the grid switched on. Apply turns them round again when
  // it reads the boxes.
  container_->SetCheckByName(kAutoWidthsCheck, (f & kFlagFixedWidths) ? 0 : 1, 1);
  container_->SetCheckByName(kGridCheck, (f & kFlagNoGrid) ? 0 : 1, 1);
  container_->SetCheckByName(kBoldCheck, (f & kFlagBoldFirstRow) ? 1 : 0, 1);
  container_->SetCheckByName(kRepeatCheck, (f & kFlagRepeatFirstRow) ? 1 : 0, 1);

  if (app) {
    vl::Bstr name(kInteractionExtension);
    vl::ComPtr<IUnknown> object;
    if (name && SUCCEEDED(app->GetExtension(name.get(), object.put())) && object)
      interaction_ = object.query<IInteractionServices>();
  }

  if (auto list = Control<IListControl>(kColumnList)) {
    list->Clear();
    // The column list is built before the provider is handed to the list control, because the
    // provider answers S_FALSE for its cells while columns_ is null.
    columns_ = std::make_unique<ColumnWidthList>(static_cast<ColumnListOwner&>(*this), unit_);
    provider_ = vl::MakeCom<ListProvider>(this);
    list->SetItemProvider(provider_.get());
    list->AddColumn(TextByKey(kLabelHeaderKey).c_str(), 2, 0);
    list->AddColumn(TextByKey(kShareHeaderKey).c_str(), 1, kUiListTextRight);
    std::u16string width = TextByKey(kWidthHeaderKey);
    std::u16string unitName;
    double factor = 0;
    // The header text carries a two-character placeholder that begins with a percent sign. "Width
    // (%s)" with the unit name "mm" becomes "Width (mm)". The length is limited to what is left of
    // the text, so a percent sign at the very end is replaced alone. Without unit information the
    // text stays as it is.
    if (SUCCEEDED(UnitInfo(unit_, unitName, factor)))
      if (const size_t at = width.find(u'%'); at != std::u16string::npos)
        width.replace(at, std::min<size_t>(2, width.size() - at), unitName);
    list->AddColumn(width.c_str(), 1, kUiListTextRight);
    list->FitColumns();
  }

  if (interaction_) {
    struct Field {
      const char16_t* name;
      vl::ComPtr<INumberField>* field;
    } fields[] = {{kPaddingField, &padding_}, {kLeftField, &left_}, {kTopField, &top_},
                  {kRightField, &right_},     {kBottomField, &bottom_}};
    // The fields are created inside their placeholder windows first and bound afterwards.
    // BindNumberFields skips a field that is null because its placeholder was not found.
    for (const auto& f : fields)
      if (auto placeholder = ControlWindow(f.name)) interaction_->CreateNumberField(placeholder.get(), f.field->put());
    BindNumberFields(unit_, true);
  }

  if (auto picker = Control<IColorPicker>(kGridColorPicker)) {
    vl::ComPtr<IColorValue> colour;
    if (IUtilityServices* utilities = plugin_->utilities(); utilities && SUCCEEDED(utilities->NewColor(colour.put())) &&
                                                             colour) {
      colour->SetArgb(settings_->gridColor);
      picker->SetColor(colour.get());
    }
  }

  if (app) {
    if (auto placeholder = ControlWindow(kPreviewPlaceholder)) {
      if (SUCCEEDED(app->CreatePreviewControl(placeholder.get(), nullptr, nullptr, 0, 0x8000, 768, preview_.put())) &&
          preview_)
        preview_->SetPlaceholderText(TextByKey(kPreviewPlaceholderKey).c_str());
    }
  }
  if (previewText_.empty()) {
    // No text to preview (the converter's dialog): the list goes and the dialog gets smaller.
    if (auto list = ControlWindow(kColumnList)) {
      UiRect rect{}, dialog{};
      list->GetWindowRect(&rect);
      list->Show(kUiHide, -1);
      // The list's height is the amount by which everything below moves. With a list from 200 to
      // 320 hidden is 120: a button at 340 to 364 goes to 220 to 244, and a dialog bottom of 400
      // becomes 280. A rectangle that is upside down counts as 0 and moves nothing.
      const LONG hidden = std::max<LONG>(0, rect.bottom - rect.top);
      // The buttons move up into the room the list leaves, so that they stay inside the window.
      for (const char16_t* name : {kOkButton, kCancelButton}) {
        if (auto button = ControlWindow(name)) {
          UiRect b{};
          if (FAILED(button->GetWindowRect(&b))) continue;
          b.top -= hidden;
          b.bottom -= hidden;
          button->SetWindowRect(&b);
        }
      }
      window_->GetWindowRect(&dialog);
      dialog.bottom -= hidden;
      window_->SetWindowRect(&dialog);
    }
  }
  // The first preview is requested directly, since the Applying scope of this method is still open
  // and RestartTimer would ignore the request.
  RestartPreviewTimer();
  return S_OK;
}

// ---- apply and the preview --------------------------------------------------------------------

WCHAR GridPressDialog::DetectedDelimiter() {
  return DetectDelimiter(previewText_.c_str(), static_cast<int32_t>(previewText_.size()), settings_->quote);
}

// Reads the controls into the settings, then refreshes the column list and, unless this is the
// final pass, starts a preview. The steps build on each other: the page size comes before the
// margin limits, and the margins and column count before the padding limit. The returned value is
// that of the latest recorded call, so a failure early on can be replaced by a later success.
HRESULT GridPressDialog::Apply(bool final) {
  Applying applying(*this);
  HRESULT last = S_OK;
  TableSettings& s = *settings_;

  if (container_) {
    const std::u16string delimiter = EditText(kDelimiterEdit);
    if (!delimiter.empty()) {
      const WCHAR c = delimiter[0];
      // The delimiter is checked against the stored quote, and the quote below against the
      // delimiter just accepted, so the two can never be set equal here. With a comma and a double
      // quote stored, entering a double quote as delimiter and an apostrophe as quote puts the
      // comma back in the first box and then accepts the apostrophe.
      if (c == kCR || c == kLF || c == s.quote)
        SetEditChar(kDelimiterEdit, s.delimiter);
      else
        s.delimiter = c;
    } else if (Checked(kAutoDetectCheck)) {
      SetEditChar(kDelimiterEdit, DetectedDelimiter());
    }
    const std::u16string quote = EditText(kQuoteEdit);
    if (!quote.empty()) {
      const WCHAR c = quote[0];
      if (c == kCR || c == kLF || c == s.delimiter || c == 0)
        SetEditChar(kQuoteEdit, s.quote);
      else
        s.quote = c;
    }
  }
  // The count must follow the two characters above, because it depends on how they split the text;
  // the padding limit further down divides by it.
  s.CountColumns(previewText_.c_str(), static_cast<int32_t>(previewText_.size()), &s.columnCount);

  if (pageSize_) {
    LONG mode = 0;
    last = pageSize_->GetMode(&mode);
    // A mode other than 1 or 2 leaves the stored mode alone, but still takes the paper branch
    // below, as only mode 2 reads a free height and width.
    if (mode == 1 || mode == 2) s.pageFormat.sizeMode = mode;
    if (mode == 2) {
      double h = 0, w = 0;
      if (SUCCEEDED(last = pageSize_->GetHeight(&h)) && WithinPageLimits(h)) s.pageFormat.height = h;
      if (SUCCEEDED(last = pageSize_->GetWidth(&w)) && WithinPageLimits(w)) s.pageFormat.width = w;
    } else {
      LONG landscape = 0, paper = 0;
      last = pageSize_->GetLandscape(&landscape);
      s.pageFormat.landscape = landscape == 1;
      if (SUCCEEDED(last = pageSize_->GetPaperIndex(&paper)) && paper >= 0 && paper <= kMaxPaperIndex)
        s.pageFormat.paperIndex = static_cast<uint32_t>(paper);
      double w = 0, h = 0;
      if (IUtilityServices* utilities = plugin_->utilities();
          utilities && SUCCEEDED(last = utilities->GetPaperSize(static_cast<LONG>(s.pageFormat.paperIndex), 0, &w, &h))) {
        // GetPaperSize is asked for the sheet by index alone, so the orientation is applied to its
        // answer before the sides are stored.
        OrientPaper(s.pageFormat.landscape, &w, &h);
        if (WithinPageLimits(h)) s.pageFormat.height = h;
        if (WithinPageLimits(w)) s.pageFormat.width = w;
      }
    }
  }

  struct Margin {
    INumberField* field;
    double maximum;
    double* value;
  } margins[] = {
      {left_.get(), PageWidth() - kMinColumnWidth, &s.leftMargin},
      {right_.get(), PageWidth() - kMinColumnWidth, &s.rightMargin},
      {top_.get(), PageHeight() - kMinColumnWidth, &s.topMargin},
      {bottom_.get(), PageHeight() - kMinColumnWidth, &s.bottomMargin},
  };
  for (const auto& m : margins) {
    if (!m.field) continue;
    // The range is renewed before the value is read, because the page may have changed size in the
    // step above. If reading fails, the margin keeps its stored value.
    m.field->SetRange(0, std::max(0.0, m.maximum));
    double v = 0;
    if (SUCCEEDED(m.field->GetValue(&v))) *m.value = v;
  }

  // The old state has to be taken before s.flags is overwritten a few lines below.
  const bool wasFixed = (s.flags & kFlagFixedWidths) != 0;
  // The flags are rebuilt from nothing, not changed one by one. Without a container the result is
  // fixed widths and no grid, with the two first-row options off.
  uint32_t flags = 0;
  if (!container_ || !Checked(kAutoWidthsCheck)) flags |= kFlagFixedWidths;
  if (container_ && Checked(kRepeatCheck)) flags |= kFlagRepeatFirstRow;
  if (container_ && Checked(kBoldCheck)) flags |= kFlagBoldFirstRow;
  if (!container_ || !Checked(kGridCheck)) flags |= kFlagNoGrid;
  s.flags = flags;
  vl::ComPtr<IPdfDocument> shown;
  if (preview_) preview_->GetDocument(shown.put());
  // Switching from automatic to fixed widths while a document is shown starts no new preview on
  // this pass. The column list below takes up the fixed widths instead, and the picture on display
  // is left alone. Once the fixed flag is stored, wasFixed is true on the next Apply and previews
  // start again.
  const bool holdPreview = !wasFixed && (flags & kFlagFixedWidths) && shown;

  if (padding_) {
    const bool grid = !(flags & kFlagNoGrid);
    if (container_) {
      container_->EnableControlByName(kPaddingField, grid ? 1 : 0);
      container_->EnableControlByName(kGridColorPicker, grid ? 1 : 0);
    }
    if (columns_ && s.columnCount > 0) {
      const double n = s.columnCount;
      // What remains of the line after the margins and 3 for each column is shared evenly. For a
      // width of 595, margins of 36 and 36 and 5 columns, (595 - 72 - 15) / 5 gives 101.6, which
      // is cut to 36. With 20 columns, (595 - 72 - 60) / 20 gives 23.15, which stays. A negative
      // remainder becomes 0 before the division.
      double maximum = std::max(0.0, PageWidth() - s.leftMargin - s.rightMargin - 3 * n) / n;
      if (maximum > kPaddingCap + kPaddingMargin) maximum = kPaddingCap;
      last = padding_->SetRange(0, maximum);
    }
    double v = -1;
    // The start value of -1 serves as a mark for "nothing read": a field that reports success
    // without a usable number leaves the stored padding unchanged.
    if (SUCCEEDED(padding_->GetValue(&v)) && v >= 0) s.cellPadding = v;
    if (auto picker = Control<IColorPicker>(kGridColorPicker)) {
      vl::ComPtr<IColorValue> colour;
      ULONG argb = 0;
      if (SUCCEEDED(picker->GetColor(colour.put())) && colour && SUCCEEDED(colour->GetArgb(&argb)))
        s.gridColor = argb;
    }
  }

  if (columns_) {
    if (auto list = Control<IListControl>(kColumnList)) {
      // Fixed widths are applied before the texts are refreshed so that the redrawn cells show
      // them, and StoreWidths comes after both but before StartPreview hands the settings to the
      // runner.
      if (s.flags & kFlagFixedWidths) columns_->ApplyFixedWidths();
      columns_->RefreshTexts(false);
      RedrawList();
    }
    last = columns_->StoreWidths();
  }

  if (!final && !holdPreview && preview_) {
    // A preview thread that cannot start is the apply's failure.
    if (HRESULT started = StartPreview(); FAILED(started)) last = started;
  }

  // Writes the accepted padding back, so that the field and the settings agree after the range has
  // changed or a reading was refused.
  if (padding_) padding_->SetValue(s.cellPadding);
  if (final && pageSize_) {
    double h = 0, w = 0;
    if (SUCCEEDED(pageSize_->GetHeight(&h)) && WithinPageLimits(h)) s.pageFormat.height = h;
    if (SUCCEEDED(pageSize_->GetWidth(&w)) && WithinPageLimits(w)) s.pageFormat.width = w;
  }
  if (container_) container_->EnableControlByName(kOkButton, 1);
  return last;
}

// Starts a render of the current settings and text. S_FALSE means that there was nothing to start
// and is not an error to Apply, which tests with FAILED.
HRESULT GridPressDialog::StartPreview() {
  // Nothing to preview (the converter's dialog): no one-cell table is rendered.
  if (previewText_.empty() || !window_) return S_FALSE;
  // The text is cut at the first NUL; without one, find gives npos and the whole text is taken.
  std::u16string text = previewText_.substr(0, previewText_.find(u'\0'));
  vl::ComPtr<IWindow> root;
  if (FAILED(window_->GetRootWindow(root.put())) || !root) root = vl::ComPtr<IWindow>(window_);
  // The thread posts to the window; the window object stays alive until it has.
  PreviewPost post = [root](HRESULT hr) {
    // The result passes through a 32-bit unsigned type so that a failure code is not sign-extended
    // in the wider message parameter: 0x80004005 stays 0x80004005. OnEvent reverses the casts.
    root->PostMessage(kPreviewDoneMessage, static_cast<ULONG_PTR>(static_cast<uint32_t>(hr)), 0);
  };
  // The runner stops and joins the previous preview before this one starts.
  const HRESULT hr = runner_.Start(*settings_, std::move(text), std::move(post));
  if (SUCCEEDED(hr)) ++previewsStarted_;
  return hr;
}

void GridPressDialog::JoinPreview() { runner_.Join(); }

// Takes over the finished preview. The message carries just a result code; the document itself
// comes from the runner, which also tells whether the message belongs to the latest run. The
// return value is 1 for a handled message and 0 after the container has gone.
LONG GridPressDialog::OnPreviewDone(HRESULT result) {
  if (!container_) return 0;
  HRESULT taken = result;
  vl::ComPtr<IPdfDocument> document;
  if (!runner_.TakeResult(*settings_, taken, document)) return 1;  // an earlier preview's message
  if (FAILED(taken)) {
    // A failed render clears the preview's document; the control keeps showing the previous one.
    if (taken != HRESULT_CANCELLED) previewDocument_ = nullptr;
    return 1;
  }
  previewDocument_ = document;
  if (preview_) {
    vl::ComPtr<IPreviewView> view;
    LONG page = 0;
    double zoom = kDefaultZoom, x = 0, y = 0;
    // Page, zoom and scroll position are saved before the document is exchanged and put back
    // afterwards, so the reader stays at the same spot. The view is fetched again after the
    // exchange instead of using the one obtained for the old document. If no view was available,
    // the defaults are used: page 0, zoom 1 and no scroll.
    if (SUCCEEDED(preview_->GetView(view.put())) && view) {
      view->GetZoom(&zoom);
      view->GetPage(&page);
      view->GetScroll(&x, &y);
    }
    preview_->SetDocument(nullptr);
    preview_->SetDocument(previewDocument_.get());
    view = nullptr;
    if (SUCCEEDED(preview_->GetView(view.put())) && view) {
      view->ShowPage(page, zoom);
      view->SetScroll(x, y);
    }
  }
  if (columns_) {
    if (auto list = Control<IListControl>(kColumnList)) {
      UiListViewState state{-1, 0};
      list->GetViewState(&state);
      // The list is rebuilt once the render is done, after TakeResult was given the settings. The
      // item count must follow the new number of widths, and the view state is restored last so
      // that it applies to the reloaded rows.
      columns_->Rebuild();
      list->Reload();
      list->SetItemCount(-1, static_cast<LONG>(settings_->ColumnWidthCount()), 0, 0);
      list->SetViewState(&state);
    }
  }
  return 1;
}

// ---- the controls' handlers -------------------------------------------------------------------

void GridPressDialog::OnEditChanged() {
  Applying applying(*this);
  if (EditText(kDelimiterEdit).empty() && Control<IEditControl>(kDelimiterEdit))
    SetEditChar(kDelimiterEdit, settings_->delimiter);
  if (EditText(kQuoteEdit).empty() && Control<IEditControl>(kQuoteEdit)) SetEditChar(kQuoteEdit, settings_->quote);
}

void GridPressDialog::OnAutoDetect() {
  Applying applying(*this);
  const bool on = Checked(kAutoDetectCheck);
  if (auto window = ControlWindow(kDelimiterEdit)) window->Enable(on ? 0 : 1);
  if (on) {
    const WCHAR detected = DetectedDelimiter();
    SetEditChar(kDelimiterEdit, detected);
    // The text is read back from the box and not taken from the detected value. A detection result
    // of 0 leaves the box empty, and the stored delimiter is then kept, as it also is for a line
    // break or the quote character.
    const std::u16string text = EditText(kDelimiterEdit);
    if (!text.empty() && text[0] != kCR && text[0] != kLF && text[0] != settings_->quote)
      settings_->delimiter = text[0];
  }
  RestartPreviewTimer();
}

void GridPressDialog::OnFont() {
  Applying applying(*this);
  IHostApplication* app = plugin_->application();
  vl::ComPtr<IValueNode> root = RootOf(tree_.get());
  if (!app || !root) return;
  // The current settings go into the tree before the font dialog works on its text style node.
  // Load then reads back the whole tree and not just the font, so without this step it would
  // replace the other settings with older values. If the dialog is not confirmed, nothing is
  // loaded.
  settings_->Save(root.get());
  vl::ComPtr<IValueNode> style = ChildByKey(root.get(), kKeyTextStyle);
  if (app->ShowFontDialog(nullptr, style.get()) == S_OK) {
    settings_->Load(root.get(), false);
    RestartPreviewTimer();
  }
}

// Checks the margins against the page before anything is stored. If they do not fit, a message is
// shown, if the interaction services are there, and the dialog stays open with its settings
// untouched. Otherwise the order is: store, apply, save to the tree, join the preview, end the
// dialog.
void GridPressDialog::OnOk() {
  TableSettings& s = *settings_;
  // The page size and the margins start from the stored settings, so a control that does not exist
  // still leaves a usable value for the check.
  double width = s.pageFormat.width, height = s.pageFormat.height;
  if (pageSize_) {
    LONG mode = 0;
    pageSize_->GetMode(&mode);
    if (mode == 2) {
      pageSize_->GetHeight(&height);
      pageSize_->GetWidth(&width);
    } else {
      LONG paper = 0, landscape = 0;
      pageSize_->GetPaperIndex(&paper);
      pageSize_->GetLandscape(&landscape);
      if (IUtilityServices* utilities = plugin_->utilities()) utilities->GetPaperSize(paper, 0, &width, &height);
      // The page is checked as it will be laid out: in landscape the paper's sides are swapped,
      // so that margins the stored settings would refuse are never confirmed.
      OrientPaper(landscape == 1, &width, &height);
    }
  }
  double left = s.leftMargin, right = s.rightMargin, top = s.topMargin, bottom = s.bottomMargin;
  if (left_) left_->GetValue(&left);
  if (right_) right_->GetValue(&right);
  if (top_) top_->GetValue(&top);
  if (bottom_) bottom_->GetValue(&bottom);
  // The sums must be strictly smaller than the page. On a sheet of 595 by 842, left 400 and right
  // 300 add up to 700: refused upright, where the width is 595, and accepted in landscape, where
  // it is 842. A sum equal to the side is refused, as no room for the table would be left.
  const bool valid = left >= 0 && right >= 0 && top >= 0 && bottom >= 0 && left + right < width && bottom + top < height;
  if (!valid) {
    if (interaction_) {
      vl::Bstr caption;
      if (IHostApplication* app = plugin_->application()) app->GetText(Atom(kIdSettingsTitle), caption.put());
      HWND owner = nullptr;
      if (window_) window_->GetNativeWindow(&owner);
      interaction_->ShowMessage(caption.get() ? caption.get() : u"", TextByKey(kProgressTitleKey).c_str(),
                                TextByKey(kInvalidMarginsKey).c_str(), owner, 0x300, 0);
    }
    return;
  }
  s.leftMargin = left, s.rightMargin = right, s.topMargin = top, s.bottomMargin = bottom;
  if (vl::ComPtr<IValueNode> root = RootOf(tree_.get())) {
    // Apply(true) collects the remaining controls without starting a preview, and has to precede
    // Save, since the tree is what RunSettingsDialog hands to its caller.
    Apply(true);
    s.Save(root.get());
  }
  JoinPreview();
  s.previewMode = false;
  if (window_) window_->EndDialog(kDialogOk);
}

// The new unit is kept in unit_ only after it was read successfully. The fields are bound again
// without values, and the column list converts its own display.
void GridPressDialog::OnUnitsChanged() {
  if (!units_) return;
  LONG unit = unit_;
  if (FAILED(units_->GetUnit(&unit))) return;
  unit_ = unit;
  BindNumberFields(unit, false);
  if (columns_) columns_->ChangeUnit(unit);
}

// Steps in only for the dialog without preview text, where the column list is hidden: Tab on the
// colour picker goes straight to the OK button. In other cases false leaves the key to the
// window's usual handling.
bool GridPressDialog::OnTabKey() {
  if (!previewText_.empty()) return false;
  auto picker = ControlWindow(kGridColorPicker);
  if (!picker || picker->HasFocus() != S_OK) return false;
  if (auto ok = ControlWindow(kOkButton)) ok->SetFocus(-1);
  return true;
}

// Cuts the ties between list, provider and column list from the outside in: the list lets go of
// the provider, the provider forgets the dialog, and then columns_ is destroyed. It can run twice,
// once for the close event and once through OnDetach, so each step has to tolerate finding its
// object already gone.
void GridPressDialog::OnClose() {
  JoinPreview();
  if (auto list = Control<IListControl>(kColumnList)) list->SetItemProvider(nullptr);
  if (provider_) provider_->Detach();
  provider_ = nullptr;
  columns_.reset();
  JoinPreview();
}

void GridPressDialog::OnDetach() {
  // The window goes: no preview may post to it afterwards, and no control stays held (a control
  // holds its window, and the window holds this handler: kept, the three would never go).
  OnClose();
  left_ = right_ = top_ = bottom_ = padding_ = cellEditor_ = nullptr;
  preview_ = nullptr;
  units_ = nullptr;
  pageSize_ = nullptr;
}

HRESULT GridPressDialog::OnNotify(const UiNotification& note) {
  auto is = [&](const char16_t* name) {
    const EditorAtom id = IdOf(name);
    // An id of 0 means that the control was not found, so it must not match a notification whose
    // own id is also 0.
    return id != 0 && id == note.id;
  };
  switch (note.type) {
    case kUiNotifyPressed:
      if (is(kAutoDetectCheck)) OnAutoDetect();
      else if (is(kAutoWidthsCheck) || is(kBoldCheck) || is(kGridCheck)) RestartTimer();
      else if (is(kFontButton)) OnFont();
      else if (is(kOkButton)) OnOk();
      else if (is(kCancelButton) && window_) window_->EndDialog(kDialogCancel);
      break;
    case kUiNotifyChecked:
    case kUiNotifyEditChanged:
      if (is(kDelimiterEdit) || is(kQuoteEdit)) RestartTimer();
      break;
    // The character boxes are repaired before the timer is set, so the later Apply does not find a
    // box that was merely emptied.
    case kUiNotifyText:
      if (is(kDelimiterEdit) || is(kQuoteEdit)) {
        OnEditChanged();
        RestartTimer();
      }
      break;
    case kUiNotifyNumber:
      if (is(kLeftField) || is(kTopField) || is(kRightField) || is(kBottomField) || is(kPaddingField)) RestartTimer();
      break;
    case kUiNotifySelection:
      if (is(kGridColorPicker)) RestartTimer();
      break;
    case kUiNotifyUnit:
      OnUnitsChanged();
      break;
    default:
      break;
  }
  return S_OK;
}

LONG GridPressDialog::OnEvent(IWindow*, UiEventRecord* record, IWindowEvent*) {
  const LONG code = record->code;
  // The value 9 is the Tab key, both as a key code and as a character. Such an event is marked as
  // handled only if OnTabKey moved the focus; otherwise 0 lets the normal focus change happen.
  if (((code & 0xFFF) == kUiKey || (code & 0xFFF) == kUiChar) && (record->sender & 0xFFF) == 9) {
    if (OnTabKey()) {
      record->handled = 1;
      record->result = 1;
      return 1;
    }
    return 0;
  }
  switch (code) {
    case kUiTimer:
      // The sender field changes its meaning with the event: here it is the timer's id, for a
      // notification a pointer to the note, and for a finished preview the result code.
      if (static_cast<ULONG_PTR>(record->sender) != kPreviewTimer) return 0;
      if (window_) window_->KillTimer(kPreviewTimer);
      record->handled = 1;
      record->result = Apply(false);
      return 1;
    case kUiNotify: {
      auto* note = reinterpret_cast<UiNotification*>(static_cast<intptr_t>(record->sender));
      if (!note || !note->sender) return 0;
      // The note is copied because its id may have to be filled in from the sending control, and
      // the caller's record should not change.
      UiNotification n = *note;
      if (n.id == 0) n.sender->GetId(&n.id);
      OnNotify(n);
      return 0;
    }
    case kUiClose:
      OnClose();
      return 0;
    case static_cast<LONG>(kPreviewDoneMessage):
      return OnPreviewDone(static_cast<HRESULT>(static_cast<uint32_t>(record->sender)));
    default:
      return 0;
  }
}

// ---- the column list's owner ------------------------------------------------------------------

HRESULT GridPressDialog::UnitInfo(LONG unit, std::u16string& name, double& factor) {
  IHostApplication* app = plugin_->application();
  if (!app) return E_POINTER;
  vl::Bstr text;
  const HRESULT hr = app->GetUnitInfo(unit, 0, text.put(), &factor, 0);
  name.assign(text.view());
  return hr;
}

std::u16string GridPressDialog::TextByKey(const char16_t* key) {
  vl::Bstr text;
  if (IHostApplication* app = plugin_->application()) app->GetTextByKey(key, text.put());
  return std::u16string(text.view());
}

bool GridPressDialog::HasListControl() { return static_cast<bool>(Control<IListControl>(kColumnList)); }

bool GridPressDialog::RedrawList() {
  auto list = Control<IListControl>(kColumnList);
  if (!list) return false;
  // The view state is saved and restored around the redraw so that the list does not jump while
  // Apply refreshes it on a timer.
  UiListViewState state{-1, 0};
  list->GetViewState(&state);
  const HRESULT hr = list->Redraw();
  list->SetViewState(&state);
  return SUCCEEDED(hr);
}

void GridPressDialog::SetWidthHeader(const std::u16string& text) {
  if (auto list = Control<IListControl>(kColumnList)) list->SetColumnHeader(2, text.c_str());
}

// Puts one number editor over the cell being edited and reuses it for later edits. It returns
// false when no edit is in progress, because editCell_ is set only during the provider's
// BeginEdit.
bool GridPressDialog::PlaceNumberEditor(int, int, double value, LONG unit, bool share) {
  IHostApplication* app = plugin_->application();
  if (!interaction_ || !app || !editCell_) return false;
  if (!cellEditor_) {
    if (FAILED(interaction_->CreateNumberField(editCell_, cellEditor_.put())) || !cellEditor_) return false;
    ++numberEditorsMade_;
  } else {
    // The editor of an earlier edit moves onto this cell.
    vl::ComPtr<IWindow> editor;
    UiRect cell{};
    // An editor that cannot be moved is dropped and this edit is refused; the next one finds
    // cellEditor_ empty and creates a fresh editor.
    if (FAILED(cellEditor_->GetWindow(editor.put())) || !editor || FAILED(editCell_->GetWindowRect(&cell))) {
      cellEditor_ = nullptr;
      return false;
    }
    editor->SetWindowRect(&cell);
    editor->Show(kUiShow, -1);
  }
  // Binding to the unit sets the width's limits and step and drops the share's unit text.
  app->BindNumberField(cellEditor_.get(), unit, 0, kMaxPageDimension, kNumberStep, kNumberDecimals);
  // A share needs its own range, step and unit text, and they must come after the binding above,
  // which would overwrite them. The value is set last, when the final range is in place.
  if (share) {
    cellEditor_->SetRange(kShareEditorMinimum, kPercentScale);
    cellEditor_->SetStep(kShareEditorStep);
    cellEditor_->SetUnitText(kShareEditorUnit);
  }
  cellEditor_->SetValue(value);
  return true;
}

// Gives 0 both without an editor and when the editor cannot deliver a number, so the caller cannot
// tell these cases from an entered 0.
double GridPressDialog::NumberEditorValue() {
  double value = 0;
  if (cellEditor_ && FAILED(cellEditor_->GetValue(&value))) value = 0;
  return value;
}

void GridPressDialog::ShowHint(int, int, const std::u16string& text) {
  if (auto hint = ControlWindow(kColumnHint)) {
    hint->SetText(text.c_str());
    hint->Show(kUiShow, -1);
  }
}

void GridPressDialog::HideHint() {
  if (auto hint = ControlWindow(kColumnHint)) hint->Show(kUiHide, -1);
}

// ---- running the dialog -----------------------------------------------------------------------

LONG RunDialogFromResource(IInteractionServices* interaction, LPCWSTR name, std::string& layoutCache, IWindow* owner,
                           IWindowEventHandler* handler) {
  if (!handler || !interaction) return 0;
  vl::ComPtr<IWindowEventHandler> keep(handler);
  // The layout is loaded on the first call and kept in the caller's string for later ones. The
  // descriptor points into that string, so it must not be changed while the dialog is being
  // created from it.
  if (layoutCache.empty() && LoadDialogLayout(layoutCache) == 0) return 0;
  UiDialogDescriptor d{};
  d.reserved0 = 0;
  d.owner = owner;
  d.handler = handler;
  d.mode = 1;
  d.layout = layoutCache.data();
  d.layoutBytes = static_cast<LONG>(layoutCache.size());
  d.name = name;
  d.style = kDialogStyle;
  d.reserved1 = 0;
  vl::ComPtr<IWindow> window;
  if (FAILED(interaction->CreateDialog(&d, window.put())) || !window) return 0;
  // A result of 0 also stands for a dialog that could not be created, so a caller should compare
  // with kDialogOk and not merely check for success.
  LONG result = 0;
  window->RunModal(1, &result);
  window->Destroy();
  return result;
}

// Runs the settings dialog from start to end. An empty preview text is not passed on, which gives
// the smaller form without the list. The options go in before the window is created, because
// OnInit fills the controls from the loaded settings.
LONG RunSettingsDialog(GridPressPlugin* plugin, IValueNode* options, std::u16string_view previewText,
                       std::string& layoutCache, IValueTree** confirmed) {
  if (confirmed) *confirmed = nullptr;
  auto dialog = vl::MakeCom<GridPressDialog>(plugin);
  if (!dialog) return 0;
  dialog->SetOptions(options);
  if (!previewText.empty()) dialog->SetPreviewText(previewText.data(), previewText.size());
  vl::ComPtr<IWindow> owner;
  if (IHostApplication* app = plugin->application()) app->GetDialogOwner(nullptr, owner.put());
  const LONG end = RunDialogFromResource(plugin->interaction(), kDialogName, layoutCache, owner.get(),
                                         static_cast<IWindowEventHandler*>(dialog.get()));
  dialog->JoinPreview();
  // The settings tree is handed out only after OK and with a reference added for the caller, who
  // must release it; the dialog's own reference goes with the dialog. In the other cases confirmed
  // stays null, as set at the start.
  if (end == kDialogOk && confirmed && dialog->settingsTree()) {
    *confirmed = dialog->settingsTree();
    (*confirmed)->AddRef();
  }
  return end;
}

}  // namespace gridpress
