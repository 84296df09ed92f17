// The capture dialog's picture: PictureContainerControl keeps the camera frame, paints it with the
// detected outline, and after a still picture hosts the CropAreaControl whose QuadModel the user
// drags; it rectifies the picture and can show it with the background removed.
#pragma once

#include "core/critical_section.h"
#include "core/ui_event_handler.h"
#include "edges/quad_model.h"
#include "pixelsift/pixelsift.h"

#include <memory>
#include <mutex>
#include <string>

struct ICaptureImageFilter;

namespace fieldscout {

class FieldScoutPlugin;
class CaptureImageDialog;
class PictureContainerControl;

// Copies a PixelSift picture (32- or 24-bit rows of their own stride) into 32-bit rows of
// another stride, row by row and never past either side's row; false when the picture has
// neither layout.
bool CopyFrameToRows(IPixelSiftImage* frame, BYTE* target, LONG targetStride, LONG width, LONG height);

// The detection of the live picture: the geometry engine's DetectQuad on one frame, run by the
// editor's job queue.
class QuadDetectJob : public vl::ComObject<IOperation> {
 public:
  QuadDetectJob(IPixelSiftInstance* root, IPixelSiftImage* frame);

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) override;
  HRESULT STDMETHODCALLTYPE GetParams(IValueTree** params) override;
  HRESULT STDMETHODCALLTYPE GetKind(LONG* kind) override;
  HRESULT STDMETHODCALLTYPE Do(LONG flags) override;
  HRESULT STDMETHODCALLTYPE ShowSettings(IWindow*, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved12(LONG, VARIANT*) override { return E_NOTIMPL; }

  // Valid once Do answered S_OK.
  const PSF_POINTF* corners() const { return corners_; }
  IPixelSiftImage* frame() const { return frame_.get(); }

 private:
  void* QueryExtra(REFIID iid) override;

  PSF_POINTF corners_[4] = {};
  vl::ComPtr<IPixelSiftInstance> root_;
  vl::ComPtr<IPixelSiftImage> frame_;
};

// Puts a finished detection's corners into the container's outline. The container's lock is
// shared with the completion, and the back pointer is read and cut only under it, so a completion
// that arrives after the container went (or after the detection was abandoned) changes nothing.
class QuadDetectCompletion : public vl::ComObject<IJobCompletion> {
 public:
  QuadDetectCompletion(QuadDetectJob* job, PictureContainerControl* container,
                       std::shared_ptr<CriticalSection> lock);

  HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnCompleted(IUnknown* job, LONG reserved, HRESULT result) override;

 private:
  friend class PictureContainerControl;
  PSF_POINTF corners_[4] = {};
  PictureContainerControl* container_;  // under *lock_; null once abandoned
  vl::ComPtr<QuadDetectJob> job_;
  std::shared_ptr<CriticalSection> lock_;
};

class CropAreaControl : public UiEventHandler {
 public:
  explicit CropAreaControl(FieldScoutPlugin* plugin);

  QuadModel quad;
  const QuadControlStyle& style() const { return style_; }
  int handleRadius() const { return style_.handleRadius; }
  // The last debug line a drag wrote.
  const std::string& lastDragLine() const { return lastDragLine_; }

 protected:
  ~CropAreaControl() override;
  LONG OnEvent(IWindow* window, UiEventRecord* record, IWindowEvent* event) override;
  void OnCreate(uint32_t flag) override;

 private:
  // E_FAIL without the editor's interaction services to set the cursor with.
  HRESULT DragQuad(QuadPoint point);

  vl::ComPtr<IUnknown> pluginRef_;
  FieldScoutPlugin* plugin_;
  vl::ComPtr<IUnknown> edgePen_, handlePen_, cornerBrush_;
  QuadControlStyle style_;
  QuadPoint last_;
  std::string lastDragLine_;
};

class PictureContainerControl : public UiEventHandler {
 public:
  explicit PictureContainerControl(FieldScoutPlugin* plugin);

  void SetDialog(CaptureImageDialog* dialog) { dialog_ = dialog; }

  void SetPictureFrame(IPixelSiftImage* frame, bool live);
  void CancelQuadDetection();
  // The rectangle the picture is drawn into for a picture of width × height (0, 0: only report).
  UiRect FitImageInContainer(LONG width, LONG height);
  // 0 when a picture is ready to paint, 1 without a frame.
  int UpdateDisplayImage();
  void ApplyBackgroundRemoval(bool on, ICaptureImageFilter* filter);
  void ApplyPerspectiveCrop();
  // The live tick's detection: posts one when none is pending and a frame is shown.
  void StartLiveDetection();
  // The outline from corners in picture pixels of a width × height picture, in display
  // coordinates; no corners: the outline is cleared.
  void SetOutlineFromPicture(const PSF_POINTF* corners, LONG width, LONG height);
  void DropRemovedPicture() { removed_ = nullptr; }
  void Invalidate();

  IPixelSiftImage* frame() const { return frame_.get(); }
  IPixelBuffer* displayImage() const { return display_.get(); }
  IHostBitmap* removedPicture() const { return removed_.get(); }
  bool live() const { return live_; }
  bool confirmed() const { return confirmed_; }
  bool removalOn() const { return removal_; }
  // Under lock().
  IPolygon* outline() const { return outline_.get(); }
  LONG OutlineCount();
  bool DetectionPending();
  CriticalSection& lock() { return *lock_; }
  CropAreaControl* cropArea() const { return crop_.get(); }
  IWindow* cropWindow() const { return cropWindow_.get(); }
  UiRect fitted() const { return fitted_; }

 protected:
  ~PictureContainerControl() override;
  LONG OnEvent(IWindow* window, UiEventRecord* record, IWindowEvent* event) override;
  void OnCreate(uint32_t flag) override;
  // Abandons the pending detection and drops the pictures.
  void OnDetachSecond() override;

 private:
  friend class QuadDetectCompletion;
  // Adds the four corners (picture pixels) to the outline; under the lock.
  void AddOutlinePoints(const PSF_POINTF* corners, LONG width, LONG height);

  vl::ComPtr<IUnknown> pluginRef_;
  FieldScoutPlugin* plugin_;
  vl::ComPtr<IUnknown> outlinePen_;
  vl::ComPtr<IPixelBuffer> display_;
  vl::ComPtr<IPixelSiftImage> frame_;
  vl::ComPtr<IHostBitmap> removed_;
  vl::ComPtr<IPolygon> outline_;
  bool live_ = false;
  UiRect fitted_{};  // written under the lock: completions read it
  int inset_ = 4;
  vl::ComPtr<CropAreaControl> crop_;
  vl::ComPtr<IWindow> cropWindow_;
  CaptureImageDialog* dialog_ = nullptr;
  vl::ComPtr<QuadDetectCompletion> pending_;
  std::shared_ptr<CriticalSection> lock_;
  bool confirmed_ = false;
  bool removal_ = false;
  LONG fullHeight_ = 0;  // the container's height before it was fitted to a picture's shape
};

}  // namespace fieldscout
