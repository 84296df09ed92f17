// The capture dialog: cameras, the live tick with its background detection, the still picture,
// confirmation and acceptance.
#include "edges/capture_dialog.h"

#include "core/atoms.h"
#include "core/pixelsift_binding.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "formfinder/identify_command.h"

#include <algorithm>
#include <cmath>

namespace fieldscout {
namespace {

constexpr ULONG kCaptureDialogStyle = 0x96C80000;
constexpr LONG kEndOk = 1;
constexpr LONG kEndClose = 8;
constexpr LONG kKeySpace = 32;

// These controls move together as one group, in CaptureLayout and in ShiftCaptureControls, so
// their spacing stays the same. An id with no control is skipped, because MoveVertically returns
// on a null window.
const char16_t* const kBottomControls[] = {u"makeshot.btn", u"refresh.btn", u"resetcrop.btn", u"detectdoc.btn",
                                           u"confirm.btn",  u"removebg.chk", u"btn.close",    u"btn.ok"};

LONG RoundScaled(double value) { return static_cast<LONG>(std::lround(value)); }

// Both edges move by d, so the height is kept; a positive d moves the window down. If the
// rectangle can't be read, the window stays where it is.
void MoveVertically(IWindow* window, LONG d) {
  UiRect r{};
  if (!window || FAILED(window->GetWindowRect(&r))) return;
  r.top += d;
  r.bottom += d;
  window->SetRect(&r, 0);
}

}  // namespace

CaptureImageDialog::CaptureImageDialog(IWindow* owner, FieldScoutPlugin* plugin, ICaptureSink* sink)
    : sink_(sink), owner_(owner), pluginRef_(plugin ? plugin->Identity() : nullptr), plugin_(plugin) {}

// OnInit gave the container a plain pointer to this dialog. The container is reference-counted and
// could be held elsewhere, so the pointer is cleared before the dialog goes.
CaptureImageDialog::~CaptureImageDialog() {
  if (container_) container_->SetDialog(nullptr);
  if (camera_) camera_->Stop();
}

// Call this before RunCaptureDialog, because OnInit reads both texts only once. An empty
// description hides the label, and an empty caption gives the title stored under vevu.capture.dlg.
void CaptureImageDialog::SetCaptureTexts(LPCWSTR description, LPCWSTR caption) {
  if (description) description_ = description;
  if (caption) caption_ = caption;
}

LONG CaptureImageDialog::RunCaptureDialog() {
  const BYTE* data = nullptr;
  DWORD size = 0;
  IInteractionServices* interaction = plugin_ ? plugin_->interaction() : nullptr;
  if (!interaction || !FindModuleResource(101, u"XML", data, size)) return 2;
  UiDialogDescriptor d{};
  d.owner = owner_.get();
  d.handler = this;
  d.mode = 1;
  d.fixed[0] = 3;
  d.layout = reinterpret_cast<const char*>(data);
  d.layoutBytes = static_cast<LONG>(size);
  d.name = u"captureimage.dlg";
  d.style = kCaptureDialogStyle;
  // This extra reference keeps the object alive through the modal loop and Destroy, even if the
  // window drops its own reference to the handler.
  vl::ComPtr<IUnknown> keep(Identity());
  vl::ComPtr<IWindow> dialog;
  if (FAILED(interaction->CreateDialog(&d, dialog.put())) || !dialog) return 2;
  LONG result = 0;
  dialog->RunModal(1, &result);
  dialog->Destroy();
  // A result of 0 means that no end code came back, and it is reported like a dialog that could
  // not be shown.
  return result == 0 ? 2 : result;
}

EditorAtom CaptureImageDialog::Atom(const char16_t* id) const { return PluginAtom(id); }

// Gives null when there is no control container or the id isn't found, so callers test the result.
// Only S_OK counts as found; after another success code the pointer is dropped.
vl::ComPtr<IWindow> CaptureImageDialog::Control(const char16_t* id) {
  vl::ComPtr<IWindow> w;
  if (IControlContainer* c = UiEventHandler::container()) {
    if (c->FindChild(Atom(id), 1, w.put()) != S_OK) w = nullptr;
  }
  return w;
}

void CaptureImageDialog::Show(const char16_t* id, bool show) {
  if (IControlContainer* c = UiEventHandler::container()) c->ShowControl(Atom(id), show ? 1 : 0);
}

void CaptureImageDialog::Enable(const char16_t* id, bool enable) {
  if (IControlContainer* c = UiEventHandler::container()) c->EnableControl(Atom(id), enable ? 1 : 0);
}

int CaptureImageDialog::Dpi() const {
  LONG dpi = 96;
  if (!window_ || FAILED(window_->GetDpi(&dpi))) return 96;
  // Only the low 16 bits are the value used: 0x00900090 gives 0x90, which is 144.
  return dpi & 0xFFFF;
}

vl::ComPtr<IPixelSiftInstance> CaptureImageDialog::Root() {
  vl::ComPtr<IPixelSiftInstance> root;
  if (plugin_) GetPixelSiftInstance(*plugin_, root.put());
  return root;
}

// The position in cameraNames_ is also the combo box index and the index given to OpenCamera. For
// that reason a camera that can't be read ends the listing instead of being skipped, which would
// shift the later ones; a camera with an empty name still takes its place.
void CaptureImageDialog::EnumerateCameras() {
  vl::ComPtr<IPixelSiftInstance> root = Root();
  vl::ComPtr<ICameraManager> manager;
  if (!root || FAILED(root->GetCameraManager(manager.put())) || !manager) return;
  vl::ComPtr<ICameraList> list;
  if (FAILED(manager->ListCameras(0, list.put())) || !list) return;
  INT count = 0;
  if (FAILED(list->GetCount(&count))) return;
  for (INT i = 0; i < count; ++i) {
    vl::ComPtr<ICameraInfo> info;
    if (FAILED(list->GetItem(i, info.put())) || !info) return;
    vl::Bstr name;
    if (FAILED(info->GetName(name.put()))) return;
    cameraNames_.emplace_back(name.get() ? name.get() : u"");
  }
}

// The order matters: the camera names decide which branch runs, and gap_ and the picture window
// must exist before CaptureLayout places things. Both branches end up in live mode, but without
// cameras the timers are stopped again.
void CaptureImageDialog::OnInit() {
  EnumerateCameras();
  // The gap is 4 pixels at 96 dpi and 6 at 144; a lower dpi counts as 96.
  gap_ = RoundScaled(std::max(Dpi(), 96) * 4 / 96.0);
  IInteractionServices* interaction = plugin_ ? plugin_->interaction() : nullptr;
  container_ = vl::MakeCom<PictureContainerControl>(plugin_);
  if (container_ && interaction && window_) {
    UiDialogDescriptor d{};
    d.owner = window_;
    d.handler = container_.get();
    d.name = u"pictureContainer";
    interaction->CreateDialog(&d, containerWindow_.put());
    container_->SetDialog(this);
  }
  IHostApplication* app = plugin_ ? plugin_->application() : nullptr;
  std::u16string caption = caption_;
  if (caption.empty() && app) {
    vl::Bstr text;
    if (SUCCEEDED(app->GetText(Atom(u"vevu.capture.dlg"), text.put())) && text.get()) caption = text.get();
  }
  if (window_) window_->SetText(caption.c_str());
  // With a sink, accepting a picture returns the dialog to live mode instead of closing it, so the
  // OK button gets a text of its own.
  if (sink_ && app) {
    vl::Bstr text;
    vl::ComPtr<IWindow> ok = Control(u"btn.ok");
    if (ok && SUCCEEDED(app->GetText(Atom(u"vevu.oknext.btn"), text.put())) && text.get()) ok->SetText(text.get());
  }
  if (cameraNames_.empty()) {
    CaptureLayout();
    vl::ComPtr<IWindow> label = Control(u"descr.lbl");
    vl::ComPtr<ITextLabel> text;
    if (label) label->QueryControl(__uuidof(ITextLabel), 0, text.put_void());
    if (text && app) {
      vl::Bstr none;
      if (SUCCEEDED(app->GetText(Atom(u"vevu.nocameras.lbl"), none.put()))) text->SetText(none.get());
    }
    SetCaptureMode(true);
    // SetCaptureMode(true) has just started both timers, and with no camera there is nothing for
    // them to fetch.
    StopTimers();
    Enable(u"makeshot.btn", false);
    Enable(u"cameras.cmb", false);
    Enable(u"removebg.chk", false);
    LONG w = 0, h = 0;
    UiRect area{};
    if (text && containerWindow_ && SUCCEEDED(text->MeasureText(1000, &w, &h)) &&
        SUCCEEDED(containerWindow_->GetWindowRect(&area))) {
      UiRect r{};
      // The message starts at the picture's vertical middle and is centred across it. For an area
      // from 100 to 500 and a text 120 wide, the middle is 300, so it runs from 240 to 360.
      r.top = (area.top + area.bottom) / 2;
      r.bottom = r.top + h;
      r.left = (area.left + area.right) / 2 - w / 2;
      r.right = r.left + w;
      label->SetRect(&r, 0);
    }
    // CaptureLayout hides and disables this label when there is no description, so it has to be
    // shown and enabled again for the message.
    Show(u"descr.lbl", true);
    if (label) label->Enable(1);
    return;
  }
  CaptureLayout();
  vl::ComPtr<IWindow> combo = Control(u"cameras.cmb");
  vl::ComPtr<IComboBox> box;
  if (combo) combo->QueryControl(__uuidof(IComboBox), 0, box.put_void());
  if (box) {
    for (const std::u16string& name : cameraNames_) box->AddItem(-1, name.c_str(), nullptr, nullptr);
    box->SetSelectedItem(nullptr);
  }
  // The timers start although no camera is opened here. LiveTick skips the grab until a selection
  // in the combo box leads to OpenSelectedCamera.
  SetCaptureMode(true);
}

// Stacks the dialog from top to bottom: combo box, description, picture, buttons. y holds the next
// free position, and the description label's left edge and width also set those of the picture.
void CaptureImageDialog::CaptureLayout() {
  const int m = std::max(Dpi(), 96);
  LONG y = 0;
  if (vl::ComPtr<IWindow> combo = Control(u"cameras.cmb")) {
    UiRect r{};
    combo->GetWindowRect(&r);
    y = r.bottom + gap_;
  } else {
    y = gap_;
  }
  const LONG e = RoundScaled(m * 8 / 96.0);
  const LONG g = RoundScaled(m * e * 2 / 96.0);
  LONG x0 = 0, w = 0;
  vl::ComPtr<IWindow> label = Control(u"descr.lbl");
  vl::ComPtr<ITextLabel> text;
  if (label) label->QueryControl(__uuidof(ITextLabel), 0, text.put_void());
  if (text) {
    UiRect r{};
    label->GetWindowRect(&r);
    x0 = r.left;
    w = r.right - r.left;
  } else {
    UiRect client{};
    if (window_) window_->GetClientRect(&client);
    w = client.right - client.left - g;
  }
  // Without a description y isn't advanced, so the picture moves up into the label's place.
  if (description_.empty()) {
    Enable(u"descr.lbl", false);
    Show(u"descr.lbl", false);
  } else if (text) {
    text->SetText(description_.c_str());
    LONG mw = 0, mh = 0;
    text->MeasureText(w, &mw, &mh);
    UiRect r{x0, y, x0 + w, y + mh};
    label->SetRect(&r, 0);
    y = r.bottom + gap_;
  }
  // The picture area is 4:3, rounded to the nearest pixel: a width of 401 gives 300.75, so the
  // height is 301.
  const LONG h = static_cast<LONG>(std::floor(0.75 * w + 0.5));
  const UiRect area{x0, y, x0 + w, y + h};
  if (containerWindow_) containerWindow_->SetRect(&area, 0);
  LONG shift = 0;
  if (vl::ComPtr<IWindow> shot = Control(u"makeshot.btn")) {
    UiRect r{};
    shot->GetWindowRect(&r);
    // This is how far the shot button must move to sit one gap below the picture. With the picture
    // ending at 400, a gap of 4 and the button at 350, it is 54. The other controls and the
    // dialog's bottom edge move by the same amount, which keeps the margin below them.
    shift = area.bottom + gap_ - r.top;
  }
  for (const char16_t* id : kBottomControls) MoveVertically(Control(id).get(), shift);
  if (Control(u"btn.ok") && window_) {
    UiRect r{};
    window_->GetWindowRect(&r);
    r.bottom += shift;
    window_->SetRect(&r, 0);
  }
  if (IControlContainer* c = UiEventHandler::container()) c->UpdateLayout(0);
}

// The sign is the reverse of the shift in CaptureLayout: with d = 20, a button at 400 goes to 380
// and the dialog becomes 20 shorter.
void CaptureImageDialog::ShiftCaptureControls(LONG d) {
  for (const char16_t* id : kBottomControls) MoveVertically(Control(id).get(), -d);
  if (window_) {
    UiRect r{};
    window_->GetWindowRect(&r);
    r.bottom -= d;
    window_->SetRect(&r, 0);
  }
}

void CaptureImageDialog::StopTimers() {
  if (!window_) return;
  window_->KillTimer(kLiveFrameTimer);
  window_->KillTimer(kLiveCompanionTimer);
}

// Switches between the live picture and the still. Both directions disable OK and drop the picture
// with its background removed, so a result from an earlier still can't be accepted; OK comes back
// only in Confirm.
void CaptureImageDialog::SetCaptureMode(bool live) {
  Enable(u"btn.ok", false);
  Enable(u"removebg.chk", false);
  Show(u"removebg.chk", false);
  if (container_) container_->DropRemovedPicture();
  IWindow* crop = container_ ? container_->cropWindow() : nullptr;
  if (live) {
    Show(u"makeshot.btn", true);
    for (const char16_t* id : {u"refresh.btn", u"detectdoc.btn", u"resetcrop.btn", u"confirm.btn"}) Show(id, false);
    Enable(u"detectdoc.btn", true);
    Enable(u"resetcrop.btn", true);
    if (crop) crop->Show(kUiHide, -1);
    if (window_) {
      window_->SetTimer(kLiveFrameTimer, 50, 0);
      window_->SetTimer(kLiveCompanionTimer, 200, 0);
    }
    return;
  }
  for (const char16_t* id : {u"detectdoc.btn", u"resetcrop.btn", u"confirm.btn"}) Enable(id, true);
  Show(u"makeshot.btn", false);
  for (const char16_t* id : {u"refresh.btn", u"detectdoc.btn", u"resetcrop.btn", u"confirm.btn"}) Show(id, true);
  if (crop) crop->Show(kUiShow, -1);
  // This overrides the enabling a few lines above: resetting to the detected outline needs four
  // corners. TakePhoto therefore stores the outline before it calls this method.
  Enable(u"detectdoc.btn", container_ && container_->OutlineCount() == 4);
  StopTimers();
}

void CaptureImageDialog::OpenSelectedCamera() {
  vl::ComPtr<IWindow> combo = Control(u"cameras.cmb");
  vl::ComPtr<IComboBox> box;
  if (combo) combo->QueryControl(__uuidof(IComboBox), 0, box.put_void());
  LONG index = -1;
  if (!box || FAILED(box->GetSelectedIndex(&index)) || index < 0) return;
  vl::ComPtr<IPixelSiftInstance> root = Root();
  vl::ComPtr<ICameraManager> manager;
  if (!root || FAILED(root->GetCameraManager(manager.put())) || !manager) return;
  // The old camera is stopped and released before the new one is opened, which also allows the
  // same device to be selected again.
  if (camera_) {
    camera_->Stop();
    camera_ = nullptr;
  }
  // On failure camera_ stays null and the mode isn't changed; later ticks then have nothing to
  // grab.
  if (FAILED(manager->OpenCamera(index, camera_.put())) || !camera_) {
    camera_ = nullptr;
    return;
  }
  SHORT flag = 0;
  if (SUCCEEDED(camera_->GetFlag(&flag)) && flag != 0) {
    camera_->SetProperty(PSF_CAMERA_FRAME_WIDTH, 9999);
    camera_->SetProperty(PSF_CAMERA_FRAME_HEIGHT, 9999);
  }
  SetCaptureMode(true);
}

// A failed grab leaves the previous frame in the container. Detection is requested on each tick
// while the container is live, whether or not this tick brought a new frame.
void CaptureImageDialog::LiveTick() {
  if (!container_) return;
  if (camera_) {
    vl::ComPtr<IPixelSiftImage> frame;
    if (SUCCEEDED(camera_->GrabFrame(frame.put())) && frame) {
      container_->SetPictureFrame(frame.get(), true);
      container_->Invalidate();
    }
  }
  if (container_->live()) container_->StartLiveDetection();
}

// Takes a fresh frame and detects the sheet on it directly, without waiting for the background
// detection. If there is no frame or no engine, the dialog still goes to still mode with whatever
// the container already holds.
void CaptureImageDialog::TakePhoto() {
  if (!container_) return;
  vl::ComPtr<IPixelSiftImage> frame;
  if (camera_) camera_->GrabFrame(frame.put());
  vl::ComPtr<IPixelSiftInstance> root = Root();
  vl::ComPtr<IGeometryEngine> engine;
  if (root) root->GetGeometryEngine(engine.put());
  if (frame && engine) {
    PSF_POINTF corners[4] = {};
    const HRESULT found = engine->DetectQuad(frame.get(), corners);
    // The background detection works on earlier live frames; it is cancelled before the still's
    // own outline is stored, so that an older outline doesn't replace it.
    container_->CancelQuadDetection();
    INT w = 0, h = 0;
    frame->GetWidth(&w);
    frame->GetHeight(&h);
    // The outline is in display coordinates of the still picture's fitted rectangle.
    container_->SetPictureFrame(frame.get(), true);
    container_->UpdateDisplayImage();
    if (found == S_OK) container_->SetOutlineFromPicture(corners, w, h);
    container_->SetPictureFrame(frame.get(), false);
    container_->Invalidate();
  }
  SetCaptureMode(false);
}

// The crop comes first so that background removal works on the rectified picture. After that the
// corner buttons are disabled, since the corners belonged to the picture before the crop, while
// the background checkbox can still be switched.
void CaptureImageDialog::Confirm() {
  if (!container_) return;
  container_->ApplyPerspectiveCrop();
  IControlContainer* c = UiEventHandler::container();
  container_->ApplyBackgroundRemoval(c && c->GetCheck(Atom(u"removebg.chk")) != 0, filter_.get());
  for (const char16_t* id : {u"detectdoc.btn", u"confirm.btn", u"resetcrop.btn"}) Enable(id, false);
  Enable(u"btn.ok", true);
  Enable(u"removebg.chk", true);
  Show(u"removebg.chk", true);
}

// Takes the picture with its background removed if removal is on and such a picture exists,
// otherwise a copy of the container's frame. result_ is cleared first, so a failed step leaves it
// null and not an earlier picture.
void CaptureImageDialog::AcceptCapture() {
  result_ = nullptr;
  StopTimers();
  if (container_ && container_->removalOn() && container_->removedPicture()) {
    result_ = vl::ComPtr<IHostBitmap>(container_->removedPicture());
  } else if (IPixelSiftImage* frame = container_ ? container_->frame() : nullptr) {
    IImagingServices* imaging = plugin_ ? plugin_->imaging() : nullptr;
    INT w = 0, h = 0;
    frame->GetWidth(&w);
    frame->GetHeight(&h);
    vl::ComPtr<IHostBitmap> bitmap;
    BYTE* bits = nullptr;
    LONG stride = 0;
    if (imaging && w > 0 && h > 0 &&
        SUCCEEDED(imaging->CreateBitmap(w, h, kBitmapBgra32, 0x00FFFFFF, bitmap.put())) && bitmap &&
        SUCCEEDED(bitmap->GetPixels(&bits, &stride)) && bits && CopyFrameToRows(frame, bits, stride, w, h))
      result_ = bitmap;
  }
  // Without a sink the dialog closes with the OK code even when result_ is null, so the caller has
  // to test what TakeResult gives.
  if (!sink_) {
    if (window_) window_->EndDialog(kEndOk);
    return;
  }
  if (!result_) return;
  vl::Bstr name;
  vl::ComPtr<IWindow> combo = Control(u"cameras.cmb");
  vl::ComPtr<IComboBox> box;
  if (combo) combo->QueryControl(__uuidof(IComboBox), 0, box.put_void());
  if (box) box->GetText(name.put());
  sink_->AcceptImage(result_.get(), name.get() ? name.get() : u"");
  // Live mode drops the container's removed picture, so this comes after the sink has been given
  // it. Clearing result_ then means that TakeResult returns nothing for a picture already handed
  // over.
  SetCaptureMode(true);
  result_ = nullptr;
}

// The sender field depends on the event code: a timer id, a key code or a pointer to a
// notification. The code must therefore be tested before the field is read. Events not acted on
// keep handled unset.
LONG CaptureImageDialog::OnEvent(IWindow*, UiEventRecord* record, IWindowEvent*) {
  if (record->code == kUiTimer) {
    if (static_cast<ULONG_PTR>(record->sender) == kLiveFrameTimer) {
      record->handled = 1;
      LiveTick();
    }
    return 0;
  }
  if (record->code == kUiKey) {
    IControlContainer* c = UiEventHandler::container();
    // The space bar works as the shutter only while the shot button is visible, which is in live
    // mode.
    if (record->sender == kKeySpace && c && c->IsControlVisible(Atom(u"makeshot.btn")) == S_OK) {
      record->handled = 1;
      TakePhoto();
    }
    return 0;
  }
  if (record->code != kUiNotify || !record->sender) return 0;
  auto* note = reinterpret_cast<UiNotification*>(record->sender);
  EditorAtom id = note->id;
  if (!id && note->sender) note->sender->GetId(&id);
  auto is = [&](const char16_t* name) { return id == Atom(name); };
  if (note->type == kUiNotifyPressed) {
    if (is(u"btn.ok")) {
      AcceptCapture();
    } else if (is(u"btn.close")) {
      StopTimers();
      if (window_) window_->EndDialog(kEndClose);
    } else if (is(u"refresh.btn")) {
      SetCaptureMode(true);
    } else if (is(u"detectdoc.btn")) {
      if (container_ && container_->OutlineCount() == 4 && container_->cropArea()) {
        // The lock is held because the background detection can change the outline while it is
        // being read. The reset button below passes no outline and doesn't take it.
        std::lock_guard<CriticalSection> guard(container_->lock());
        container_->cropArea()->quad.ResetQuad(container_->outline(), container_->cropWindow(),
                                               container_->cropArea()->handleRadius());
        container_->Invalidate();
      }
    } else if (is(u"resetcrop.btn")) {
      if (container_ && container_->cropArea()) {
        container_->cropArea()->quad.ResetQuad(nullptr, container_->cropWindow(),
                                               container_->cropArea()->handleRadius());
        container_->Invalidate();
      }
    } else if (is(u"confirm.btn")) {
      Confirm();
    } else if (is(u"makeshot.btn")) {
      TakePhoto();
    } else {
      return 0;
    }
    record->handled = 1;
  } else if (note->type == kUiNotifySelection && is(u"cameras.cmb")) {
    record->handled = 1;
    OpenSelectedCamera();
  } else if (note->type == kUiNotifyChecked && is(u"removebg.chk")) {
    record->handled = 1;
    IControlContainer* c = UiEventHandler::container();
    // Switching the checkbox repeats only the removal step; the crop made in Confirm stays.
    if (container_) container_->ApplyBackgroundRemoval(c && c->GetCheck(Atom(u"removebg.chk")) != 0, filter_.get());
  }
  return 0;
}

HRESULT RunTakePhotoCommand(FieldScoutPlugin& plugin) {
  vl::ComPtr<IPixelSiftInstance> root;
  const HRESULT hr = GetPixelSiftInstance(plugin, root.put());
  // PixelSift is loaded here first so that a failure is reported before a window opens. The dialog
  // isn't given this object; it asks for its own through Root.
  if (!root) {
    ReportPixelSiftLoadError(plugin, hr);
    return FAILED(hr) ? hr : S_FALSE;
  }
  vl::ComPtr<IWindow> main;
  if (IHostApplication* app = plugin.application()) app->GetMainWindow(main.put());
  // The null sink makes OK end the dialog after one picture.
  auto dialog = vl::MakeCom<CaptureImageDialog>(main.get(), &plugin, nullptr);
  if (!dialog) return E_OUTOFMEMORY;
  dialog->RunCaptureDialog();
  return S_OK;
}

}  // namespace fieldscout
