// The logo-from-file dialog, its preview's mouse handling and the add that follows it.
#include "logos/logo_from_file.h"

#include "core/atoms.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "com/hresult_error.h"
#include "win32/debug.h"

#include <algorithm>
#include <cmath>

namespace fieldscout {
namespace {

constexpr LONG kPreviewStyle = 0x58260;
constexpr LONG kOpenDocRunFlags = 3;  // no progress, no undo group

// A zero atom matches nothing, so a notification whose control has no id is not taken for a known
// one.
bool Is(EditorAtom id, const char16_t* text) { return id && id == PluginAtom(text); }

// Gives an empty string without an application, on a failed lookup or for a null text, so callers
// can pass the result on untested.
std::u16string TextOf(IHostApplication* app, const char16_t* id) {
  vl::Bstr text;
  if (!app || FAILED(app->GetText(PluginAtom(id), text.put())) || !text) return {};
  return std::u16string(text.view());
}

// The matrix holds two columns and then the offset. With {2, 0, 0, -2, 10, 500} the point (30, 40)
// becomes (70, 420): 2·30 + 10 and -2·40 + 500.
ScreenPoint Apply(const double m[6], float x, float y) {
  return {static_cast<float>(m[0] * x + m[2] * y + m[4]), static_cast<float>(m[1] * x + m[3] * y + m[5])};
}

// Window pixels back to page units; a matrix that cannot be inverted counts as having determinant 1.
ScreenPoint Unapply(const double m[6], float x, float y) {
  // Undoes Apply by removing the offset and then applying the inverse. With {2, 0, 0, -2, 10, 500}
  // the determinant is -4, and (70, 420) gives dx 60 and dy -80, hence (30, 40) again.
  double det = m[0] * m[3] - m[1] * m[2];
  if (det == 0) det = 1;
  const double dx = x - m[4], dy = y - m[5];
  return {static_cast<float>((m[3] * dx - m[2] * dy) / det), static_cast<float>((m[0] * dy - m[1] * dx) / det)};
}

// The frame's screen bounds widened by a handle on every side.
UiRect ScreenBounds(const CropRect& r, const double m[6], int margin) {
  // All four corners are mapped because a rotated or flipped page changes which of them ends up
  // leftmost or topmost. Rounding goes outwards, so partly covered pixels are included.
  float l = 1e30f, t = 1e30f, rt = -1e30f, b = -1e30f;
  for (float x : {r.x0, r.x1})
    for (float y : {r.y0, r.y1}) {
      const ScreenPoint s = Apply(m, x, y);
      l = std::min(l, s.x), rt = std::max(rt, s.x), t = std::min(t, s.y), b = std::max(b, s.y);
    }
  return {static_cast<LONG>(std::floor(l)) - margin, static_cast<LONG>(std::floor(t)) - margin,
          static_cast<LONG>(std::ceil(rt)) + margin, static_cast<LONG>(std::ceil(b)) + margin};
}

// The preview's painter, handed on to the dialog while it lives.
class FramePainter final : public vl::ComObject<IPreviewPainter> {
 public:
  // The dialog is held by a plain pointer. The preview can keep the painter longer than the dialog
  // lives, so the dialog's destructor must call Detach.
  explicit FramePainter(LogoFromFileDialog* dialog) : dialog_(dialog) {}
  void Detach() { dialog_ = nullptr; }
  HRESULT STDMETHODCALLTYPE PaintOverlay(IDocumentPreview*, LONG, LONG phase, IDrawContext* dc) override {
    if (dialog_ && phase == kPreviewPaintOverPage && dc) dialog_->PaintFrame(dc);
    return E_NOTIMPL;  // the preview goes on painting
  }

 private:
  LogoFromFileDialog* dialog_;
};

}  // namespace

// Judge the outcome by the document, not by the result alone: a success code can come with a null
// document. The old document is closed first, so after a failure the caller is not left with the
// previous file.
HRESULT OpenPreviewDocument(IHostApplication* app, IUnknown* item, vl::ComPtr<IPdfDocument>& document) {
  if (document) {
    document->Close(0);
    document = nullptr;
  }
  if (!item) return E_INVALIDARG;
  if (!app) return E_POINTER;
  EditorAtom id = 0;
  vl::ComPtr<IOperation> operation;
  if (FAILED(app->RegisterAtom(u"op.openDoc", -1, &id)) || FAILED(app->CreateOperation(id, operation.put())) ||
      !operation)
    return S_FALSE;
  vl::ComPtr<IValueTree> params;
  vl::ComPtr<IValueNode> root, input, output;
  // Check raises on failure, so this function can throw as well as return an error; ChooseLogoFile
  // calls it inside ComBoundary for that reason.
  Check<IOperation>(operation->GetParams(params.put()));
  Check<IValueTree>(params->GetRoot(root.put()));
  Check<IValueNode>(root->GetOrAddChild(u"Input", input.put()));
  // The item is stored only where the input is still empty or already holds an object; an input of
  // another kind is left as it is.
  if (input->GetKind() == kValueEmpty || input->GetKind() == kValueObject) Check<IValueNode>(input->SetObject(item));
  const HRESULT hr = app->ExecuteOperation(operation.get(), kOpenDocRunFlags);
  if (FAILED(hr)) return hr;
  vl::ComPtr<IUnknown> object;
  if (SUCCEEDED(root->GetOrAddChild(u"Output", output.put())) && output && output->GetKind() == kValueObject)
    output->GetObject(object.put());
  // An output object that is not a PDF document leaves the document null while the operation's own
  // result is still returned.
  if (object) document = object.query<IPdfDocument>();
  return hr;
}

// ---------------------------------------------------------------------------------------------------
// LogoPreviewControl

LONG LogoPreviewControl::OnEvent(IWindow* window, UiEventRecord* record, IWindowEvent*) {
  if (!dialog_ || !window) return 0;
  // Handling an event can run the modal file dialog, during which the last outside reference to
  // this dialog might go away.
  vl::ComPtr<LogoFromFileDialog> keep(dialog_);
  double m[6];
  // Asked for at each event, since scrolling, zooming or a page change alters the mapping. Without
  // a matrix the hit test reports nothing, so a button press returns before m is used.
  const bool mapped = dialog_->PageMatrix(m);
  auto toScreen = [&](float x, float y) { return Apply(m, x, y); };
  auto hit = [&] {
    const int code = mapped ? HitTestCropFrame(dialog_->frameShown(), dialog_->frame(), toScreen, dialog_->WindowDpi(),
                                               {static_cast<float>(record->x), static_cast<float>(record->y)})
                            : kCropNothing;
    if (code == kCropInside) OutputDebugStringA("Inside\n");
    if (code == kCropNothing) OutputDebugStringA("None\n");
    return code;
  };
  switch (record->code) {
    case kUiButtonDown: {
      drag_ = hit();
      if (drag_ == kCropNothing) return 0;
      window->CaptureMouse();
      // The frame and the pointer's page position at the press are kept as the base for the whole
      // drag.
      start_ = dialog_->frame();
      const ScreenPoint p = Unapply(m, static_cast<float>(record->x), static_cast<float>(record->y));
      startX_ = p.x, startY_ = p.y;
      record->handled = 1;
      return 0;
    }
    case kUiMouseMove: {
      if (window->HasMouseCapture() == S_OK && drag_ != kCropNothing) {
        const ScreenPoint p = Unapply(m, static_cast<float>(record->x), static_cast<float>(record->y));
        // The offset is measured from the press and applied to the starting frame, not to the
        // current one. Moving from 100 to 110 and then to 125 gives offsets of 10 and 25, so
        // limits met on the way and rounding do not add up.
        dialog_->SetCropFrame(DragCropFrame(start_, drag_, p.x - startX_, p.y - startY_, dialog_->pictureBounds()));
        record->handled = 1;
        return 0;
      }
      // With no drag under way, the move only picks the cursor for the part of the frame below the
      // pointer.
      const int code = hit();
      if (IInteractionServices* ui = dialog_->interaction()) ui->SetCursor(CropFrameCursor(code));
      if (code != kCropNothing) record->handled = 1;
      return 0;
    }
    case kUiButtonUp:
      // The drag code is left set. What ends the drag is the lost capture, because the move case
      // tests for it before it changes the frame.
      if (drag_ != kCropNothing && window->HasMouseCapture() == S_OK) {
        window->ReleaseMouse();
        record->handled = 1;
      }
      return 0;
    case kUiDoubleClick:
      // Only an empty preview opens the file chooser on a double click; over a shown document the
      // click does nothing here.
      if (!dialog_->document()) dialog_->ChooseLogoFile();
      return 0;
    case kUiDragCancelled:
      // The frame stays where the last move put it; it does not go back to its starting position.
      drag_ = kCropNothing;
      record->handled = 1;
      return 0;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------------------------------
// LogoFromFileDialog

LogoFromFileDialog::LogoFromFileDialog(FieldScoutPlugin& plugin) : plugin_(plugin), pluginRef_(plugin.Identity()) {}

// The preview may still hold the mouse handler and the painter, and both point back here without a
// reference. The cast holds because OnInit stores nothing but a FramePainter in painter_.
LogoFromFileDialog::~LogoFromFileDialog() {
  if (mouse_) mouse_->Detach();
  if (painter_) static_cast<FramePainter*>(painter_.get())->Detach();
}

IInteractionServices* LogoFromFileDialog::interaction() const { return plugin_.interaction(); }

LONG LogoFromFileDialog::RunLogoFromFileDialog(IWindow* owner) {
  return RunModalFromResource(plugin_.interaction(), owner, u"logofromfile.dlg");
}

// The pointer is borrowed, so callers must not release it. It is null before the dialog has a
// container and for an unknown id.
IWindow* LogoFromFileDialog::Child(const char16_t* id) const {
  vl::ComPtr<IWindow> child;
  if (container_) container_->FindChild(PluginAtom(id), 1, child.put());
  return child.get();  // the dialog keeps its controls alive
}

int LogoFromFileDialog::WindowDpi() const {
  LONG dpi = 96;
  if (previewWindow_) previewWindow_->GetDpi(&dpi);
  // Only the low 16 bits are used and the result is at least 96: 0x00900090 gives 144, and a
  // missing window gives 96.
  return std::max<int>(dpi & 0xFFFF, 96);
}

// The matrix may be used only when this returns true. It belongs to the page in pageIndex_, so
// that index must be up to date first.
bool LogoFromFileDialog::PageMatrix(double matrix[6]) const {
  return view_ && document_ && SUCCEEDED(view_->GetPageMatrix(pageIndex_, -1, matrix));
}

void LogoFromFileDialog::OnInit() {
  IHostApplication* app = plugin_.application();
  IInteractionServices* ui = plugin_.interaction();
  if (!app || !ui || !window_) return;
  const UiRect empty{0, 0, 0, 0};
  if (SUCCEEDED(app->CreatePreviewControl(window_, &empty, u"", kPreviewStyle, 0, 0, preview_.put())) && preview_) {
    preview_->GetWindow(previewWindow_.put());
    // The dialog resource only reserves a place; the live preview window takes it over here.
    if (IWindow* placeholder = Child(u"file.pct"); placeholder && previewWindow_)
      ui->ReplaceControl(placeholder, previewWindow_.get());
    mouse_ = vl::MakeCom<LogoPreviewControl>(this);
    if (previewWindow_ && mouse_) previewWindow_->AddEventHandler(mouse_.get());
    painter_ = vl::ComPtr<IPreviewPainter>(vl::MakeCom<FramePainter>(this).get());
    preview_->SetOverlayPainter(painter_.get());
    preview_->GetView(view_.put());
  }
  MakeCropFrameStyle(ui, style_);
  if (IWindow* nav = Child(u"previewdoc.nav")) {
    nav->QueryControl(__uuidof(IPreviewControl), 0, navigator_.put_void());
    nav->SetExtendedStyle(0x1300);
  }
  if (IWindow* group = Child(u"previewdoc.grp")) {
    group->QueryControl(__uuidof(IPreviewNavigator), 0, group_.put_void());
    group->SetExtendedStyle(0x400);
  }
  // The preview and navigator must exist by now, since Layout positions both. The dialog then
  // starts with the no-file text and a disabled OK button.
  Layout();
  ResetPreview(TextOf(app, u"vevu.nofiletopreview.tip"));
  EnableOk();
}

// Clears only what is displayed. document_ is not touched, so closing or replacing it remains the
// caller's task.
void LogoFromFileDialog::ResetPreview(const std::u16string& tip) {
  if (preview_) {
    preview_->SetDocument(nullptr);
    preview_->SetPlaceholderText(tip.c_str());
  }
  if (navigator_) {
    navigator_->SetPageCount(0);
    navigator_->Refresh();
  }
}

void LogoFromFileDialog::EnableOk() {
  if (container_) container_->EnableControl(PluginAtom(u"btn.ok"), document_ ? 1 : 0);
}

void LogoFromFileDialog::Layout() {
  IWindow* group = Child(u"previewdoc.grp");
  IWindow* nav = Child(u"previewdoc.nav");
  if (!group || !previewWindow_) return;
  UiRect box{}, client{}, caption{};
  group->GetWindowRect(&box);
  group->GetClientRect(&client);
  if (group_) group_->MeasureRect(&client, &caption);
  LONG metric = 0;
  group->GetSystemMetric(2, &metric);
  // The preview starts below the group's caption. For a box from 100 to 500 with a caption of 18
  // and a metric of 2, it runs from 120 to 499.
  UiRect area{box.left, box.top + (caption.bottom - caption.top) + metric, box.right, box.bottom - 1};
  LONG pages = 0;
  if (navigator_) navigator_->GetPageCount(&pages);
  // The navigator strip appears only for several pages and takes its height from the bottom of the
  // preview: with a height of 30 in that box, the strip covers 470 to 500 and the preview ends at
  // 470.
  if (pages > 1 && nav && navigator_) {
    LONG height = 0, width = 0;
    navigator_->GetPreferredSize(&height, &width);
    const UiRect strip{box.left, box.bottom - height, box.right, box.bottom};
    area.bottom = strip.top;
    nav->SetRect(&strip, -1);
    nav->Show(kUiShow, -1);
  } else if (nav) {
    nav->Show(kUiHide, -1);
  }
  previewWindow_->SetRect(&area, -1);
}

void LogoFromFileDialog::SetCropFrame(const CropRect& frame) {
  double m[6];
  if (previewWindow_ && PageMatrix(m)) {
    const int margin = CropHandleMetricsAt(WindowDpi()).handle;
    // Needs the old frame, so it must run before frame_ is overwritten. Repainting the union of
    // both areas erases the old frame and its handles: moving from 50–200 to 80–230 repaints
    // 50–230, plus the margins.
    const UiRect before = ScreenBounds(frame_, m, margin), after = ScreenBounds(frame, m, margin);
    const UiRect both{std::min(before.left, after.left), std::min(before.top, after.top),
                      std::max(before.right, after.right), std::max(before.bottom, after.bottom)};
    previewWindow_->InvalidateRect(&both, 0);
  }
  // Stored even without a page matrix; only the repaint is skipped then.
  frame_ = frame;
}

void LogoFromFileDialog::ResetFrame() {
  // Frame coordinates count from the corner of the displayed box, not from the page's origin: a
  // box of 10, 20, 605, 812 gives the frame 0, 0, 595, 792.
  const CropRect whole{0, 0, bounds_.x1 - bounds_.x0, bounds_.y1 - bounds_.y0};
  SetCropFrame(DragCropFrame(whole, kCropInside, 0, 0, bounds_));
}

void LogoFromFileDialog::PaintFrame(IDrawContext* dc) {
  double m[6];
  if (!PageMatrix(m)) return;
  // The same mapping as in the mouse handler's hit test, so the handles are grabbed exactly where
  // they are drawn.
  DrawCropFrame(dc, style_, shown_, frame_, [&](float x, float y) { return Apply(m, x, y); });
}

void LogoFromFileDialog::PageChanged() {
  LONG page = 0;
  if (navigator_) navigator_->GetCurrentPage(&page);
  page = std::max<LONG>(page, 0);
  if (view_) view_->ShowPage(page, 0);
  // The index and the bounds are set before ResetFrame, which uses both. Bounds are cleared first,
  // so a page whose box cannot be read does not inherit the limits of the previous one.
  pageIndex_ = page;
  bounds_ = {};
  vl::ComPtr<IPageList> pages;
  vl::ComPtr<IPdfPage> shown;
  double box[4] = {0, 0, 0, 0};
  if (document_ && SUCCEEDED(document_->GetPages(pages.put())) && SUCCEEDED(pages->GetPage(page, shown.put())) &&
      SUCCEEDED(shown->GetBox(kBoxDisplayed, box)))
    bounds_ = {static_cast<float>(box[0]), static_cast<float>(box[1]), static_cast<float>(box[2]),
               static_cast<float>(box[3])};
  ResetFrame();
  // SetCropFrame repaints only around the frame, but a new page changes the whole window.
  if (previewWindow_) previewWindow_->InvalidateRect(nullptr, 0);
}

void LogoFromFileDialog::ChooseLogoFile() {
  IHostApplication* app = plugin_.application();
  if (!app) return;
  vl::Bstr filter;
  vl::ComPtr<IFileDialogResult> result;
  app->GetFileFilter(u"<allSupp>", 1, filter.put());
  if (FAILED(app->ShowOpenFileDialog(filter.get(), u"", 0, u"", window_, 0, 0, result.put())) || !result) return;
  vl::ComPtr<IItemList> items;
  LONG count = 0;
  // A result without a file is a cancel too: what is shown stays.
  if (FAILED(result->GetItems(items.put())) || !items || FAILED(items->GetCount(&count)) || count < 1) return;
  // Hides the frame while the preview has no page to put it on.
  shown_ = false;
  // Takes the old document out of the preview before OpenPreviewDocument closes it.
  ResetPreview(TextOf(app, u"vevu.nofiletopreview.tip"));
  vl::ComPtr<IUnknown> item;
  items->GetItem(0, item.put());
  if (auto file = item ? item.query<IFileItem>() : nullptr) {
    vl::ComPtr<IUnknown> parent;
    vl::Bstr path;
    file->GetParent(parent.put());
    // The path is asked of the item's parent folder; when no path comes back, the edit field is
    // emptied.
    if (auto folder = parent ? parent.query<IFileFolder>() : nullptr) folder->GetItemPath(item.get(), 0, 0, path.put());
    vl::ComPtr<IEditControl> edit;
    if (IWindow* w = Child(u"choosefile.edt")) w->QueryControl(__uuidof(IEditControl), 0, edit.put_void());
    if (edit) edit->SetText(path ? path.get() : u"");
  }

  if (preview_) preview_->SetPlaceholderText(TextOf(app, u"vevu.openingdoc.tip").c_str());
  HRESULT opened = vl::ComBoundary([&] { return OpenPreviewDocument(app, item.get(), document_); });
  LONG pages = 0;
  if (document_) {
    vl::ComPtr<IPageList> list;
    // A document without readable pages is closed and treated as not opened. The opening itself
    // succeeded, so the general invalid-file text is shown for it.
    if (FAILED(document_->GetPages(list.put())) || FAILED(list->GetCount(&pages)) || pages < 1) {
      document_->Close(0);
      document_ = nullptr;
      pages = 0;
    }
  }
  shown_ = document_ != nullptr;
  if (navigator_) {
    navigator_->SetPageCount(pages);
    navigator_->Refresh();
    if (pages > 0) navigator_->SelectPage(0);
  }
  if (document_) {
    // The preview gets the document before PageChanged, which shows a page in its view and needs
    // that page's matrix to place the frame.
    if (preview_) preview_->SetDocument(document_.get());
    PageChanged();
  } else if (preview_) {
    std::u16string tip = TextOf(app, u"vevu.invalidfile.msg");
    vl::ComPtr<IUtilityServices> utilities(plugin_.utilities());
    // Only a real failure replaces the general text with the error's own words. A cancelled
    // opening, or a success that produced no usable document, keeps the general one.
    if (FAILED(opened) && utilities && utilities->IsCancelResult(opened) != S_OK) {
      vl::Bstr words;
      if (SUCCEEDED(utilities->GetErrorText(opened, words.put())) && words) tip = std::u16string(words.view());
    }
    preview_->SetDocument(nullptr);
    preview_->SetPlaceholderText(tip.c_str());
  }
  // Runs after the page count is set, because that count decides whether the navigator strip is
  // shown.
  Layout();
  if (view_ && document_) view_->ShowPage(0, 0);
  EnableOk();
}

HRESULT LogoFromFileDialog::TakeResult() {
  LONG index = 0;
  if (view_) view_->GetPage(&index);
  vl::ComPtr<IPageList> pages;
  vl::ComPtr<IPdfPage> page;
  if (!document_ || FAILED(document_->GetPages(pages.put())) || FAILED(pages->GetPage(index, page.put())) || !page)
    return E_FAIL;
  double m[6];
  // The frame is relative to the displayed box, while AddLogoFromPageArea expects page units; this
  // matrix leads from one to the other.
  if (HRESULT hr = page->GetBoxMatrix(kBoxDisplayed, m); FAILED(hr)) return hr;
  double r[4] = {1e300, 1e300, -1e300, -1e300};
  // Taking the extremes of all four corners keeps the result ordered under rotation. With {0, 1,
  // -1, 0, 600, 0} the frame 10, 20, 110, 70 becomes 530, 10, 580, 110.
  for (float x : {frame_.x0, frame_.x1})
    for (float y : {frame_.y0, frame_.y1}) {
      const double px = m[0] * x + m[2] * y + m[4], py = m[1] * x + m[3] * y + m[5];
      r[0] = std::min(r[0], px), r[1] = std::min(r[1], py), r[2] = std::max(r[2], px), r[3] = std::max(r[3], py);
    }
  std::copy(r, r + 4, cropRect_);
  // Set only on success. AddLogoFromFile takes a null page as a dialog that gave no result.
  resultPage_ = page;
  return S_OK;
}

LONG LogoFromFileDialog::OnEvent(IWindow*, UiEventRecord* record, IWindowEvent*) {
  if (record->code == kUiRelayout) {
    Layout();
    return 0;
  }
  if (record->code != kUiNotify || !record->sender) return 0;
  // For a notification the sender field carries the address of the notification record, not a
  // window.
  auto* note = reinterpret_cast<UiNotification*>(record->sender);
  EditorAtom id = note->id;
  // A notification may come without an id, which is then asked of the control that sent it.
  if (!id && note->sender) note->sender->GetId(&id);
  vl::ComPtr<IUnknown> keep(Identity());
  if (note->type == kUiNotifySelection && Is(id, u"previewdoc.nav")) {
    record->handled = 1;
    PageChanged();
    return 0;
  }
  if (note->type == kUiNotifyPressed && Is(id, u"btn.ok")) {
    record->handled = 1;
    // A failure returns before EndDialog, so the dialog stays open with its document and frame.
    if (HRESULT hr = TakeResult(); FAILED(hr)) return hr;
    return window_ ? window_->EndDialog(1) : 0;
  }
  if (note->type == kUiNotifyPressed && Is(id, u"btn.cancel")) {
    record->handled = 1;
    return window_ ? window_->EndDialog(2) : 0;
  }
  // A change in the path field and the browse button lead to the same file chooser; the typed text
  // itself is not read.
  if ((note->type == kUiNotifyEditChanged && Is(id, u"choosefile.edt")) ||
      (note->type == kUiNotifyPressed && Is(id, u"choose.btn"))) {
    record->handled = 1;
    ChooseLogoFile();
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------

HRESULT AddLogoFromFile(FieldScoutPlugin& plugin, LogoList& list, IWindow* owner, const LogoNamePrompt& prompt) {
  auto dialog = vl::MakeCom<LogoFromFileDialog>(plugin);
  if (!dialog) return E_OUTOFMEMORY;
  // Only the OK button ends the dialog with 1; cancelling gives 2.
  if (dialog->RunLogoFromFileDialog(owner) != 1 || !dialog->page()) return S_FALSE;
  // The dialog object must outlive this call, as it owns the page and the rectangle. A cancelled
  // name prompt and a failed add both come back as S_FALSE, so the caller learns only whether a
  // logo was added.
  return AddLogoFromPageArea(plugin, list, dialog->page(), dialog->cropRect(), prompt) == S_OK ? S_OK : S_FALSE;
}

}  // namespace fieldscout
