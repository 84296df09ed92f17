// The RecognizeImage executor's page run: progress mapping, the engine's event sink with its
// resolution rule, the processed-to-input transform and the page processing over an engine.
#pragma once

#include "com/object.h"
#include "kestrel/kestrel.h"

#include "Languages.h"
#include "PoolInterfaces.h"
#include "RecognitionResult.h"

namespace ocr {

// Maps the page run's steps and the engine's progress onto whole percents of one report stream.
struct ProgressMapper {
  IWorkProgress* progress = nullptr;
  double start = 0;
  double share = 0;
  double value = 0;
  int last = 0;
  bool stop = false;
  // The first SetProgress that failed because the client is gone: the page ends with it.
  HRESULT lost = S_OK;

  void Step(double target);
  HRESULT EngineProgress(double percent, VARIANT_BOOL* cancel);
  // After a cancelled first Process: the remaining window starts where the engine stopped.
  void Rebase(double oldStart);

 private:
  void Report(int percent, VARIANT_BOOL* cancel);
};

// Polls IsCancelled: S_OK to go on, HRESULT_CANCELLED when the client asked to stop, or the RPC failure
// of a client that is gone (its work is nobody's any more). Other failures of the call go on.
HRESULT PollCancel(IWorkProgress* progress);

class ProcessingEventSink : public vl::ComObject<IKRProcessingEvents> {
 public:
  ProcessingEventSink(ProgressMapper* mapper, int pageIndex, int resolution)
      : mapper_(mapper), pageIndex_(pageIndex), resolution_(resolution), target_(resolution) {}
  ~ProcessingEventSink() override { Disconnect(); }

  HRESULT STDMETHODCALLTYPE OnProgress(IUnknown* sender, LONG percentage, VARIANT_BOOL* cancel) override;
  HRESULT STDMETHODCALLTYPE OnWarning(IUnknown* sender, BSTR text, VARIANT_BOOL* cancel) override;
  HRESULT STDMETHODCALLTYPE OnReserved5(IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnReserved6(IUnknown*) override { return S_OK; }

  // Advises the page's event point; false when the page has none (processing goes on without).
  bool Connect(IUnknown* page);
  void Disconnect();

  int resolution() const { return resolution_; }
  int target() const { return target_; }

 private:
  ProgressMapper* mapper_;
  int pageIndex_;
  DWORD cookie_ = 0;
  vl::ComPtr<IConnectionPoint> point_;
  bool fixed_ = false;
  int resolution_;
  int target_;
};

// The first number of a warning text with digit groups read as one number ("1,200" → 1200);
// false when it has none.
bool ParseWarningNumber(const WCHAR* text, double* number);

// Processed image (w x h, rotated by `rotation` and `angle` degrees) to input image (W x H).
OcrMatrix PageTransform(double w, double h, double W, double H, int rotationDegrees, double angleDegrees,
                        double* totalAngle);

// Recognises the pixels (imageSize bytes at `pixels`) the descriptor describes; on S_OK *result
// holds the built result.
HRESULT ProcessPage(IEngine* engine, LanguageCollection* languages, const WCHAR* languagesText,
                    const RecognizeImageInputParams& params, const uint8_t* pixels, UINT_PTR imageSize,
                    const RecognizeImageDescriptor& descriptor, IWorkProgress* progress,
                    vl::ComPtr<RecognizeImage_Result>* result);

}  // namespace ocr
