// What an engine needs from its recogniser: the installed languages and the recognition of one
// page image into a PageLayout. Tesseract and the scripted engine are the two recognisers.
#pragma once

#include "kestrel/layout.h"

#include <memory>
#include <string>
#include <vector>

namespace kr {

struct LanguageInfo {
  std::string code;             // the recogniser's own code ("eng")
  std::u16string internalName;  // "English"
  std::u16string displayName;
  LONG type = KR_LANGUAGE_TEXT;
  LONG lcid = 0;
};

struct PageImage {
  const uint8_t* pixels = nullptr;
  LONG colorType = KR_COLOR_GRAY8;
  LONG width = 0, height = 0, bytesPerRow = 0;
  LONG xDpi = 0, yDpi = 0;
};

// What processing found besides the layout (the engine may turn or deskew the image).
struct ProcessedImage {
  LONG rotationType = KR_ROTATE_NONE;
  bool skewCorrected = false;
  double skewAngle = 0;  // radians
};

// Events of one recognition; each returns true when the caller asked to cancel.
class Monitor {
 public:
  virtual bool OnProgress(int percent) = 0;
  virtual bool OnWarning(const std::u16string& text) = 0;

 protected:
  ~Monitor() = default;
};

class Recognizer {
 public:
  virtual ~Recognizer() = default;
  virtual const std::vector<LanguageInfo>& Languages() const = 0;
  // languages: codes joined by "+". S_OK, HRESULT_CANCELLED, or a failure.
  virtual HRESULT Recognize(const PageImage& image, const std::string& languages, Monitor& monitor,
                            PageLayout* layout, ProcessedImage* processed) = 0;
};

// Records what callers set on the processing parameters, in call order ("IPageAnalysisParams.30=-1"),
// and every Process ("Process dpi=300 languages=eng"); the scripted engine shows it to tests.
using CallLog = std::vector<std::string>;

// The engine object over a recogniser; a null log records nothing (a long-lived engine would
// otherwise grow with every page).
HRESULT CreateEngine(std::shared_ptr<Recognizer> recognizer, std::shared_ptr<CallLog> log, IEngine** engine);
// The call log of an engine made by CreateEngine (in any module), alive as long as the engine;
// null when it keeps none.
const CallLog* EngineCallLog(IEngine* engine);

}  // namespace kr
