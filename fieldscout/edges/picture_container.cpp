// The picture container and the crop-area control of the capture dialog.
#include "edges/picture_container.h"

#include "editor/sdk/capture.h"
#include "core/pixelsift_binding.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "edges/capture_dialog.h"
#include "win32/debug.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace fieldscout {
namespace {

// Shows the capture dialog's picture, outlines the quad detected in it, and rectifies the picture
// by a quad the user can drag. Frames enter through SetPictureFrame; painting copies the current
// frame, or its background-removed copy, into a display image. Detection runs as a posted job
// whose completion writes the outline under a shared lock. A still picture hands that outline to
// the crop control, and ApplyPerspectiveCrop maps the dragged quad back to picture pixels.
// Outline, painting and crop share the rectangle fitted_, so it has to be current before any of
// them uses it.
int Scaled(int dpi, int base) {
  // Values below 96 DPI count as 96, so a size is never scaled below its base: base 4 gives 4 at
  // 72 DPI and 6 at 144.
  const int m = std::max(dpi, 96);
  return static_cast<int>(std::lround(m * base / 96.0));
}

int WindowDpi(IWindow* window) {
  LONG dpi = 96;
  if (!window || FAILED(window->GetDpi(&dpi))) return 96;
  return dpi & 0xFFFF;
}

vl::ComPtr<IUnknown> MakePen(IInteractionServices* interaction, ULONG argb, float width) {
  vl::ComPtr<IUnknown> pen;
  if (!interaction || FAILED(interaction->CreatePen(argb, width, pen.put())) || !pen) return nullptr;
  if (auto p = pen.query<IPen>()) {
    p->SetColours(argb, argb);
    p->SetWidth(width);
  }
  return pen;
}

}  // namespace

bool CopyFrameToRows(IPixelSiftImage* frame, BYTE* target, LONG targetStride, LONG width, LONG height) {
  if (!frame || !target || width <= 0 || height <= 0) return false;
  INT w = 0, h = 0, stride = 0;
  BYTE* source = nullptr;
  if (FAILED(frame->GetWidth(&w)) || FAILED(frame->GetHeight(&h)) || FAILED(frame->GetStride(&stride)) ||
      FAILED(frame->GetBuffer(&source)) || !source || w <= 0 || h <= 0)
    return false;
  // The stride tells the layout: 32-bit rows hold at least 4 × width bytes.
  const int64_t wide = w;
  // With 101 pixels, a stride of 404 is taken as 32-bit and 304 as 24-bit, since it holds 303
  // bytes but not 404. A shorter or negative stride matches neither and is refused. The 64-bit
  // product keeps a large width from overflowing.
  const int bpp = stride >= 4 * wide ? 4 : stride >= 3 * wide ? 3 : 0;
  if (bpp == 0 || static_cast<int64_t>(targetStride) < 4 * static_cast<int64_t>(width)) return false;
  // A frame smaller than the requested size still succeeds; the target's remaining rows and
  // columns keep what they held.
  const LONG rows = std::min<LONG>(height, h), columns = std::min<LONG>(width, w);
  for (LONG y = 0; y < rows; ++y) {
    const BYTE* in = source + static_cast<size_t>(y) * static_cast<size_t>(stride);
    BYTE* out = target + static_cast<size_t>(y) * static_cast<size_t>(targetStride);
    if (bpp == 4) {
      std::memcpy(out, in, static_cast<size_t>(columns) * 4);
    } else {
      for (LONG x = 0; x < columns; ++x) {
        out[4 * x] = in[3 * x];
        out[4 * x + 1] = in[3 * x + 1];
        out[4 * x + 2] = in[3 * x + 2];
        // 24-bit pixels bring no alpha, so each is made opaque; the three colour bytes keep their
        // order.
        out[4 * x + 3] = 0xFF;
      }
    }
  }
  return true;
}

// --- QuadDetectJob ---------------------------------------------------------------------------

QuadDetectJob::QuadDetectJob(IPixelSiftInstance* root, IPixelSiftImage* frame) : root_(root), frame_(frame) {}

void* QuadDetectJob::QueryExtra(REFIID iid) {
  return IsEqualIID(iid, __uuidof(IDispatch)) ? static_cast<IDispatch*>(this) : nullptr;
}

HRESULT QuadDetectJob::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT QuadDetectJob::GetId(EditorAtom* id) {
  if (!id) return E_POINTER;
  *id = 0;
  return S_OK;
}

HRESULT QuadDetectJob::GetParams(IValueTree** params) {
  if (!params) return E_POINTER;
  *params = nullptr;
  return S_OK;
}

HRESULT QuadDetectJob::GetKind(LONG* kind) {
  if (!kind) return E_POINTER;
  *kind = 2;
  return S_OK;
}

HRESULT QuadDetectJob::Do(LONG) {
  // S_FALSE is not a COM failure, but OnCompleted takes corners for S_OK alone, so a job without a
  // frame or engine yields no outline.
  if (!frame_ || !root_) return S_FALSE;
  vl::ComPtr<IGeometryEngine> engine;
  if (FAILED(root_->GetGeometryEngine(engine.put())) || !engine) return S_FALSE;
  return engine->DetectQuad(frame_.get(), corners_);
}

// --- QuadDetectCompletion --------------------------------------------------------------------

QuadDetectCompletion::QuadDetectCompletion(QuadDetectJob* job, PictureContainerControl* container,
                                           std::shared_ptr<CriticalSection> lock)
    : container_(container), job_(job), lock_(std::move(lock)) {}

// The job's results are read before the lock is taken; the container is touched only under it. A
// null container_ means the detection was abandoned. Any result other than S_OK still clears the
// outline, so an earlier quad does not linger over a picture in which none was found. Nothing is
// repainted here.
HRESULT QuadDetectCompletion::OnCompleted(IUnknown*, LONG, HRESULT result) {
  INT w = 0, h = 0;
  if (result == S_OK && job_) {
    std::copy(job_->corners(), job_->corners() + 4, corners_);
    if (IPixelSiftImage* f = job_->frame()) f->GetWidth(&w), f->GetHeight(&h);
  }
  // Emptying pending_ may release the last other reference to this object. Because keep is
  // declared before guard, it is destroyed after it, so the lock is released while this object,
  // and its share of the lock, still exist.
  vl::ComPtr<IUnknown> keep(Identity());  // the container's reference goes below
  std::lock_guard<CriticalSection> guard(*lock_);
  PictureContainerControl* container = container_;
  if (!container) return S_OK;
  if (IPolygon* outline = container->outline_.get()) outline->Clear();
  if (result == S_OK) container->AddOutlinePoints(corners_, w, h);
  container_ = nullptr;
  if (container->pending_.get() == this) container->pending_ = nullptr;
  return S_OK;
}

// --- CropAreaControl -------------------------------------------------------------------------

CropAreaControl::CropAreaControl(FieldScoutPlugin* plugin)
    : pluginRef_(plugin ? plugin->Identity() : nullptr), plugin_(plugin) {}

CropAreaControl::~CropAreaControl() = default;

void CropAreaControl::OnCreate(uint32_t) {
  const int dpi = WindowDpi(window_);
  style_.handleRadius = Scaled(dpi, 4);
  // Without interaction services the pens and the brush stay null, and the paint event then
  // answers 1 without drawing.
  IInteractionServices* interaction = plugin_ ? plugin_->interaction() : nullptr;
  const float edgeWidth = dpi > 95 ? static_cast<float>(std::lround(dpi / 96.0)) : 1.0f;
  edgePen_ = MakePen(interaction, 0xFF00A5FF, edgeWidth);
  // At 144 DPI the handle radius is 6, the edge pen 2 wide (1.5 rounded) and the handle pen 10
  // wide (4.5 rounds to 5, then doubled).
  style_.handlePenWidth = static_cast<float>(2 * Scaled(dpi, 3));
  handlePen_ = MakePen(interaction, 0xFF00A5FF, style_.handlePenWidth);
  // The handles are short strokes out of the corners: square ends keep them as long as drawn.
  if (auto pen = handlePen_.query<IPen>()) pen->SetCapStyle(kPenCapSquare);
  if (interaction) interaction->CreateBrush(0xFF00A5FF, cornerBrush_.put());
  style_.edgePen = edgePen_.get();
  style_.handlePen = handlePen_.get();
  style_.cornerBrush = cornerBrush_.get();
  style_.cornerBrushEndColour = 0xFF00C8FF;
}

LONG CropAreaControl::OnEvent(IWindow* window, UiEventRecord* record, IWindowEvent*) {
  const QuadPoint point{record->x, record->y};
  switch (record->code) {
    case kUiMouseMove:
      record->handled = 1;
      return DragQuad(point);
    case kUiButtonDown:
      record->handled = 1;
      last_ = point;
      // Only a press inside the quad sets the anchor. DragQuad reads an anchor of (0, 0) as no
      // move of the whole quad, and looks at a selected corner and then a selected edge before it
      // considers the anchor.
      if (quad.HitTestQuad(style_, point, true) == kQuadCursorInside)
        quad.dragAnchor = {static_cast<float>(point.x), static_cast<float>(point.y)};
      if (window) window->CaptureMouse();
      return 0;
    case kUiButtonUp:
    case kUiCaptureLost:
      record->handled = 1;
      // A lost capture ends the drag just as a released button does. Selection and anchor are both
      // reset, so nothing from this drag steers the next one.
      quad.selectedCorner = -1;
      quad.selectedEdge = -1;
      quad.dragAnchor = {0, 0};
      if (window) window->ReleaseMouse();
      return 0;
    case kUiPaint: {
      record->handled = 1;
      if (!edgePen_ || !cornerBrush_) return 1;
      // For a paint event the record's sender field carries the draw context.
      auto* dc = reinterpret_cast<IDrawContext*>(record->sender);
      if (!dc) return 0;
      // Each corner is painted together with its successor; the modulo pairs corner 3 with corner
      // 0 and so closes the quad.
      for (int i = 0; i < 4; ++i) quad.PaintQuadCorner(style_, dc, i, (i + 1) % 4);
      return 0;
    }
    case kUiSetCursor:
      record->handled = 1;
      record->result = 12;
      return 12;
    case kUiRelayout:
      record->handled = 1;
      return 0;
    default:
      return 0;
  }
}

HRESULT CropAreaControl::DragQuad(QuadPoint point) {
  // Without the mouse capture taken on button down, a move is mere hovering: it sets the cursor
  // for the part under the pointer and leaves the corners alone.
  if (!window_ || window_->HasMouseCapture() != S_OK) {
    const int code = quad.HitTestQuad(style_, point, true);
    IInteractionServices* interaction = plugin_ ? plugin_->interaction() : nullptr;
    // The move is the editor's event: its failure is the event's answer, never an exception in it.
    if (!interaction) return E_FAIL;
    interaction->BeginSetCursor();
    interaction->SetCursor(code);
    interaction->EndSetCursor();
    return S_OK;
  }
  const QuadBounds& b = quad.bounds;
  // std::clamp needs a lower bound no greater than the upper one. The inner max ensures that even
  // for inverted bounds: left 10 and right 0 pin x to 10.
  const QuadPoint clamped{std::clamp(point.x, b.left, std::max(b.left, b.right)),
                          std::clamp(point.y, b.top, std::max(b.top, b.bottom))};
  last_ = clamped;
  // How far the pointer lies outside the bounds, 0 within them. With the right bound at 500 and
  // the pointer at 520, the quad is dragged to 500 and dx is 20.
  const float dx = static_cast<float>(point.x - clamped.x), dy = static_cast<float>(point.y - clamped.y);
  bool changed = false;
  if (quad.selectedCorner >= 0) changed = quad.MoveQuadCorner(quad.selectedCorner, clamped);
  else if (quad.selectedEdge >= 0) changed = quad.DragQuadEdge(quad.selectedEdge, clamped);
  else if (quad.dragAnchor.x != 0 && quad.dragAnchor.y != 0)
    changed = quad.MoveQuadWhole({static_cast<float>(clamped.x), static_cast<float>(clamped.y)});
  char line[128];
  // Only a move that the quad reports as a change causes a repaint; otherwise just the debug line
  // is written.
  if (changed) {
    window_->InvalidateRect(nullptr, -1);
    std::snprintf(line, sizeof line, "MOVE X=%d Y=%d, dx=%d dy=%d \n", point.x, point.y, static_cast<int>(dx),
                  static_cast<int>(dy));
    last_.x += static_cast<int>(dx + 0.5f);
    last_.y += static_cast<int>(dy + 0.5f);
  } else {
    std::snprintf(line, sizeof line, "NOMOVE X = % d Y = % d, dx = % d dy = % d \n", point.x, point.y,
                  static_cast<int>(dx), static_cast<int>(dy));
  }
  lastDragLine_ = line;
  OutputDebugStringA(line);
  return S_OK;
}

// --- PictureContainerControl -----------------------------------------------------------------

PictureContainerControl::PictureContainerControl(FieldScoutPlugin* plugin)
    : pluginRef_(plugin ? plugin->Identity() : nullptr),
      plugin_(plugin),
      lock_(std::make_shared<CriticalSection>()) {}

PictureContainerControl::~PictureContainerControl() { CancelQuadDetection(); }

void PictureContainerControl::OnCreate(uint32_t) {
  const int dpi = WindowDpi(window_);
  IInteractionServices* interaction = plugin_ ? plugin_->interaction() : nullptr;
  outlinePen_ = MakePen(interaction, 0xFF00FFFF, static_cast<float>(Scaled(dpi, 2)));
  vl::ComPtr<IUnknown> polygon;
  if (interaction && SUCCEEDED(interaction->CreatePolygon(polygon.put())) && polygon) {
    std::lock_guard<CriticalSection> guard(*lock_);
    outline_ = polygon.query<IPolygon>();
  }
  inset_ = Scaled(dpi, 4);
  crop_ = vl::MakeCom<CropAreaControl>(plugin_);
  // crop_ can therefore exist without cropWindow_, which is why other methods test the two
  // separately.
  if (!crop_ || !interaction || !window_) return;
  UiDialogDescriptor d{};
  d.owner = window_;
  d.handler = crop_.get();
  d.name = u"cropArea.ctl";
  if (SUCCEEDED(interaction->CreateDialog(&d, cropWindow_.put())) && cropWindow_) cropWindow_->Show(kUiHide, -1);
}

void PictureContainerControl::Invalidate() {
  if (window_) window_->InvalidateRect(nullptr, -1);
}

LONG PictureContainerControl::OutlineCount() {
  std::lock_guard<CriticalSection> guard(*lock_);
  LONG n = 0;
  if (outline_) outline_->GetCount(&n);
  return n;
}

bool PictureContainerControl::DetectionPending() {
  std::lock_guard<CriticalSection> guard(*lock_);
  return pending_ != nullptr;
}

void PictureContainerControl::SetPictureFrame(IPixelSiftImage* frame, bool live) {
  // A new picture ends the confirmed state, so FitImageInContainer again shapes the container to
  // the picture instead of centring the picture in it.
  confirmed_ = false;
  live_ = live;
  // Only the reference changes here; the display image follows at the next paint. removed_ is left
  // alone, so while removal is on its picture stays in view until DropRemovedPicture is called.
  frame_ = vl::ComPtr<IPixelSiftImage>(frame);
  if (live || !crop_) return;
  // A completion may be rewriting the outline at this moment, so the crop quad is set from it
  // under the lock.
  std::lock_guard<CriticalSection> guard(*lock_);
  crop_->quad.ResetQuad(outline_.get(), cropWindow_.get(), crop_->handleRadius());
}

void PictureContainerControl::OnDetachSecond() {
  CancelQuadDetection();
  // The pictures go with the window that showed them.
  display_ = nullptr;
  frame_ = nullptr;
}

void PictureContainerControl::CancelQuadDetection() {
  // Declared before the guard so that it is destroyed after it: the container's reference to the
  // completion is released once the lock is free.
  vl::ComPtr<QuadDetectCompletion> dropped;
  std::lock_guard<CriticalSection> guard(*lock_);
  if (!pending_) return;
  // The completion may still sit in the job queue with its plain pointer to this container.
  // Cutting the pointer under the lock makes a later OnCompleted return before it touches anything
  // here.
  pending_->container_ = nullptr;
  dropped = std::move(pending_);
}

void PictureContainerControl::AddOutlinePoints(const PSF_POINTF* corners, LONG width, LONG height) {
  // The caller holds the lock and clears the outline first, since points are appended. A size of
  // 0, as when the frame's size could not be read, adds nothing and avoids a division by zero.
  if (!outline_ || width <= 0 || height <= 0) return;
  const UiRect r = fitted_;
  for (int k = 0; k < 4; ++k) {
    // Scales picture pixels into the fitted rectangle. For a picture 1280 wide shown from 4 to
    // 644, a corner at x = 320 lands at 4 + 320 * 640 / 1280 = 164.
    const UiPointF p{r.left + corners[k].x * static_cast<float>(r.right - r.left) / static_cast<float>(width),
                     r.top + corners[k].y * static_cast<float>(r.bottom - r.top) / static_cast<float>(height)};
    outline_->AddPoint(&p, 1, -1);
  }
}

void PictureContainerControl::SetOutlineFromPicture(const PSF_POINTF* corners, LONG width, LONG height) {
  std::lock_guard<CriticalSection> guard(*lock_);
  if (!outline_) return;
  outline_->Clear();
  if (corners) AddOutlinePoints(corners, width, height);
}

void PictureContainerControl::StartLiveDetection() {
  IHostApplication* app = plugin_ ? plugin_->application() : nullptr;
  if (!app || !live_) return;
  std::lock_guard<CriticalSection> guard(*lock_);
  // At most one detection is pending. Ticks that come while it runs are skipped, so a slow engine
  // lowers the detection rate instead of filling the queue.
  if (pending_ || !frame_) return;
  vl::ComPtr<IPixelSiftInstance> root;
  if (plugin_) GetPixelSiftInstance(*plugin_, root.put());
  // A null root is passed on deliberately far: the job's Do answers S_FALSE for it.
  auto job = vl::MakeCom<QuadDetectJob>(root.get(), frame_.get());
  if (!job) return;
  auto completion = vl::MakeCom<QuadDetectCompletion>(job.get(), this, lock_);
  if (!completion) return;
  // This has to be set before posting. A job completed inside PostJob clears pending_ through its
  // completion; if it were set afterwards, the finished detection would look pending and block all
  // later ones.
  pending_ = completion;
  // A job queue that runs the job at once completes it here, under the same (recursive) lock.
  if (FAILED(app->PostJob(job.get(), 0, completion.get()))) {
    // The pointer is cut as well, so a completion that is called in spite of the failure finds no
    // container.
    completion->container_ = nullptr;
    pending_ = nullptr;
  }
}

UiRect PictureContainerControl::FitImageInContainer(LONG width, LONG height) {
  // With a size of (0, 0) no shape is computed: a confirmed picture keeps its last rectangle, and
  // an unconfirmed one gets the present client area less the inset.
  UiRect fitted = fitted_;
  UiRect client{};
  if (window_) window_->GetClientRect(&client);
  if (width > 0 && height > 0 && window_) {
    const LONG c = client.right - client.left, d = client.bottom - client.top;
    if (c > 0 && d > 0) {
      // A confirmed picture is centred in an unchanged container. In a client area of 400 × 300, a
      // picture of 800 × 300 has f = 2 and h = 1, giving l = 75 and rows 75 to 225. One of 400 ×
      // 600 has f = 1 and h = 2, giving m = 100 and columns 100 to 300.
      if (confirmed_) {
        const float f = static_cast<float>(width) / static_cast<float>(c);
        const float h = static_cast<float>(height) / static_cast<float>(d);
        fitted = client;
        if (f > h) {
          const LONG l = static_cast<LONG>((d - h / f * d) * 0.5f + 0.5f);
          fitted.top += l;
          fitted.bottom = d - l;
        } else {
          const float shown = f / h * c;
          const LONG m = static_cast<LONG>((c - shown) * 0.5f + 0.5f);
          fitted.left += m;
          fitted.right = c - m;
        }
      } else {
        // The container takes the picture's shape from its first height, so that a camera of
        // another aspect can make it grow back as well as shrink.
        if (fullHeight_ <= 0) fullHeight_ = d;
        const float f = static_cast<float>(width) / static_cast<float>(c);
        const float h = static_cast<float>(height) / static_cast<float>(fullHeight_);
        LONG target = fullHeight_;
        // With a width of 400 and a full height of 300, a picture of 800 × 300 gives a target of
        // 300 - 2 * 75 = 150. A picture that is relatively taller keeps the full height.
        if (f > h) target = fullHeight_ - 2 * static_cast<LONG>((fullHeight_ - h / f * fullHeight_) * 0.5f + 0.5f);
        // Negative when the container has to grow: at a present height of 150 and a target of 300
        // it is -150, which moves the bottom edge down. The dialog gets the same amount for its
        // controls.
        const LONG shrink = d - target;
        if (shrink != 0 && dialog_) {
          UiRect own{};
          window_->GetWindowRect(&own);
          own.bottom -= shrink;
          window_->SetRect(&own, 0);
          dialog_->ShiftCaptureControls(shrink);
          // The resize changed the client area, and the rectangle below is computed from it.
          window_->GetClientRect(&client);
        }
      }
    }
  }
  // The container already has the picture's shape here, so the picture fills it except for a
  // margin. That margin is scaled from the same base as the crop control's handle radius.
  if (!confirmed_)
    fitted = {client.left + inset_, client.top + inset_, client.right - inset_, client.bottom - inset_};
  std::lock_guard<CriticalSection> guard(*lock_);
  fitted_ = fitted;
  return fitted;
}

int PictureContainerControl::UpdateDisplayImage() {
  if (!frame_) return 1;
  // Until a removed picture exists, switching removal on still shows the plain frame.
  const bool fromRemoved = removal_ && removed_;
  LONG w = 0, h = 0, stride = 0;
  BYTE* bits = nullptr;
  if (fromRemoved) {
    if (FAILED(removed_->GetSize(&w, &h)) || FAILED(removed_->GetPixels(&bits, &stride)) || !bits) return 1;
  } else {
    INT fw = 0, fh = 0;
    frame_->GetWidth(&fw);
    frame_->GetHeight(&fh);
    w = fw, h = fh;
  }
  if (w <= 0 || h <= 0) return 1;
  LONG dw = 0, dh = 0;
  if (display_) display_->GetSize(&dw, &dh);
  // Display rows have their own padding, so only the size decides about a new display image.
  if (!display_ || dw != w || dh != h) {
    display_ = nullptr;
    IInteractionServices* interaction = plugin_ ? plugin_->interaction() : nullptr;
    vl::ComPtr<IUnknown> made;
    if (!interaction || FAILED(interaction->CreateDisplayImage(w, h, made.put())) || !made) return 1;
    display_ = made.query<IPixelBuffer>();
    if (!display_) return 1;
    // The real size is passed only when a new display image is made, so the container is reshaped
    // on a change of picture size and not at every paint.
    const UiRect r = FitImageInContainer(w, h);
    if (cropWindow_) {
      // Adding the inset back lets the crop window cover the unconfirmed container's whole client
      // area, so a picture shown from 4 to 636 gets a crop window from 0 to 640.
      const UiRect grown{r.left - inset_, r.top - inset_, r.right + inset_, r.bottom + inset_};
      cropWindow_->SetRect(&grown, 0);
    }
  }
  // Brings fitted_ up to date with the client area even when the display image was reused.
  FitImageInContainer(0, 0);
  BYTE* target = nullptr;
  LONG targetStride = 0;
  if (FAILED(display_->GetPixels(&target, &targetStride)) || !target) return 1;
  if (fromRemoved) {
    // The two buffers may pad their rows differently; copying the shorter stride stays within both
    // rows.
    const size_t row = static_cast<size_t>(std::min(stride, targetStride));
    for (LONG y = 0; y < h; ++y)
      std::memcpy(target + static_cast<size_t>(y) * static_cast<size_t>(targetStride),
                  bits + static_cast<size_t>(y) * static_cast<size_t>(stride), row);
  } else if (!CopyFrameToRows(frame_.get(), target, targetStride, w, h)) {
    return 1;
  }
  return 0;
}

LONG PictureContainerControl::OnEvent(IWindow*, UiEventRecord* record, IWindowEvent*) {
  if (record->code != kUiPaint) return 0;
  record->handled = 1;
  auto* dc = reinterpret_cast<IDrawContext*>(record->sender);
  if (!dc || !outlinePen_ || !frame_ || UpdateDisplayImage() != 0) return 0;
  // Read only after UpdateDisplayImage, which may replace both display_ and fitted_.
  const UiRect r = fitted_;
  const float rect[4] = {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                         static_cast<float>(r.bottom)};
  dc->DrawPixelBuffer(display_.get(), rect, 0, nullptr, 2, 2, 1, 0, 1.0);
  std::lock_guard<CriticalSection> guard(*lock_);
  LONG n = 0;
  // A cleared outline has no points and is skipped. The lock keeps a completion from changing it
  // between the count and the stroke.
  if (outline_ && SUCCEEDED(outline_->GetCount(&n)) && n == 4)
    dc->StrokePolygon(outline_.get(), 0, outlinePen_.get(), 0, 0, 1.0, -1);
  return 0;
}

void PictureContainerControl::ApplyBackgroundRemoval(bool on, ICaptureImageFilter* filter) {
  removal_ = on;
  IImagingServices* imaging = plugin_ ? plugin_->imaging() : nullptr;
  // The filter runs only while no result is held, so switching removal off and on again reuses
  // removed_. The filter works on a copy, which leaves frame_ as it was for switching back.
  if (on && frame_ && !removed_ && filter && imaging) {
    INT w = 0, h = 0;
    frame_->GetWidth(&w);
    frame_->GetHeight(&h);
    vl::ComPtr<IHostBitmap> bitmap;
    BYTE* bits = nullptr;
    LONG stride = 0;
    if (w > 0 && h > 0 && SUCCEEDED(imaging->CreateBitmap(w, h, kBitmapBgra32, 0x00FFFFFF, bitmap.put())) &&
        bitmap && SUCCEEDED(bitmap->GetPixels(&bits, &stride)) && bits &&
        CopyFrameToRows(frame_.get(), bits, stride, w, h)) {
      filter->Process(bitmap.get());
      // Kept only if the bitmap was made and filled; otherwise UpdateDisplayImage goes on showing
      // the frame.
      removed_ = bitmap;
    }
  }
  Invalidate();
}

void PictureContainerControl::ApplyPerspectiveCrop() {
  if (!frame_ || !plugin_ || !crop_) return;
  vl::ComPtr<IPixelSiftInstance> root;
  if (GetPixelSiftInstance(*plugin_, root.put()) != S_OK || !root) return;
  vl::ComPtr<IGeometryEngine> engine;
  if (FAILED(root->GetGeometryEngine(engine.put())) || !engine) return;
  INT w = 0, h = 0;
  frame_->GetWidth(&w);
  frame_->GetHeight(&h);
  if (w <= 0 || h <= 0) return;
  // A size of (0, 0) asks for the present rectangle without reshaping the container.
  const UiRect r = FitImageInContainer(0, 0);
  if (r.right <= r.left || r.bottom <= r.top) return;
  float source[8];
  for (int k = 0; k < 4; ++k) {
    const QuadPointF& p = crop_->quad.corners[static_cast<size_t>(k)];
    // The reverse of AddOutlinePoints: with the picture shown from 4 to 644 and 1280 wide, x = 164
    // maps to 160 * 1280 / 640 = 320. The right edge, 644, would map to 1280 and is capped at the
    // last column, 1279.
    source[2 * k] = std::min((p.x - r.left) * static_cast<float>(w) / static_cast<float>(r.right - r.left),
                             static_cast<float>(w - 1));
    source[2 * k + 1] = std::min((p.y - r.top) * static_cast<float>(h) / static_cast<float>(r.bottom - r.top),
                                 static_cast<float>(h - 1));
  }
  float size[4] = {};
  if (FAILED(engine->GetRectifiedSize(source, 0, size))) return;
  // The upright rectangle's corners in the order of the source corners: top left, top right,
  // bottom right, bottom left. The last two values of size serve as its width and height.
  const float target[8] = {0, 0, size[2], 0, size[2], size[3], 0, size[3]};
  vl::ComPtr<IPixelSiftImage> result;
  if (FAILED(engine->WarpPerspective(frame_.get(), source, target, 0, 3, result.put())) || !result) return;
  // The frame and the confirmed state change only after the warp succeeded, so a failure at any
  // earlier step leaves the picture and its quad for another try.
  frame_ = result;
  confirmed_ = true;
  {
    std::lock_guard<CriticalSection> guard(*lock_);
    // The outline was placed over the picture before the warp and would not match the rectified
    // one.
    if (outline_) outline_->Clear();
  }
  if (cropWindow_) cropWindow_->Show(kUiHide, -1);
  Invalidate();
}

}  // namespace fieldscout
