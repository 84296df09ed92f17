// The page run of the RecognizeImage executor over the engine's objects.
#include "RecognizeImage.h"

#include "WorkerErrors.h"

#include "EngineLoader.h"
#include "OcrLog.h"
#include "WorkerSystem.h"
#include "WorkerText.h"

#include "lxcrt/number.h"
#include "win32/string.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace ocr {

namespace {

// Runs one mapped page image through the engine and turns the outcome into a
// RecognizeImage_Result. ProcessPage drives the stages in order: parameters and language, the
// image document over the pixels, the document and its page, processing with an event sink
// attached, then the result build. One ProgressMapper, shared by the run and the sink, fits the
// stages onto a single 0 to 100 scale and records in stop and lost that the engine should halt or
// that the client is gone. The sink may break off the first processing to have the resolution
// changed, and the page is then processed a second time.
constexpr double kPi = 3.14159265358979323846;

VARIANT_BOOL Bool(LONG v) { return v ? VARIANT_TRUE : VARIANT_FALSE; }


// A successful call that gave no object still ends the run.
HRESULT Needed(HRESULT hr, const void* object) { return FAILED(hr) ? hr : object ? S_OK : E_FAIL; }

// Bytes per pixel of the formats the engine takes; 0 for any other.
int PixelBytes(LONG format) { return format == 3 ? 1 : format == 5 ? 3 : 0; }

// The descriptor comes from the other process: it must describe pixels inside the mapping.
bool DescriptorFits(const RecognizeImageDescriptor& d, UINT_PTR imageSize) {
  if (d.width <= 0 || d.height <= 0 || d.bytesPerRow <= 0) return false;
  // A 100 pixel wide row of format 5 needs 300 bytes, so a smaller stride is refused. An unknown
  // format counts as 0 bytes and would pass here, which is why ProcessPage rejects it beforehand.
  if (uint64_t(d.width) * PixelBytes(d.pixelFormat) > uint64_t(d.bytesPerRow)) return false;
  // Widening both factors before the multiplication keeps a large stride times height from
  // wrapping in 32 bits.
  return uint64_t(d.bytesPerRow) * uint64_t(d.height) <= uint64_t(imageSize);
}

// Keeps the document's closing call and the run's End on every way out.
struct RunGuard {
  // Borrowed, and set only after Begin has been called, so End is not sent for a run that never
  // began.
  IWorkProgress* progress = nullptr;
  vl::ComPtr<IKRDocument> document;
  // ProcessPage declares its guard ahead of its other locals, so this runs after their interface
  // pointers are released, and the document is closed last.
  ~RunGuard() {
    if (progress) progress->End();
    if (document) document->Close();
  }
};

}  // namespace

// Separates three outcomes: an RPC failure is passed on because the client cannot be reached, a
// cancel request becomes HRESULT_CANCELLED, and other failures of the query count as "not
// cancelled".
HRESULT PollCancel(IWorkProgress* progress) {
  if (!progress) return S_OK;
  VARIANT_BOOL cancel = VARIANT_FALSE;
  const HRESULT hr = progress->IsCancelled(&cancel);
  if (pool::IsRpcFailure(hr)) return hr;
  return SUCCEEDED(hr) && cancel != VARIANT_FALSE ? HRESULT_CANCELLED : S_OK;
}

// Sends a whole percent to the client. Only the first RPC failure is kept in lost; cancel is then
// forced to true so that an engine callback halts the processing. Step and Rebase pass a dummy
// flag, so code calling them has to look at lost itself.
void ProgressMapper::Report(int percent, VARIANT_BOOL* cancel) {
  if (!progress) return;
  const HRESULT hr = progress->SetProgress(percent, cancel);
  if (pool::IsRpcFailure(hr) && SUCCEEDED(lost)) {
    // Nobody waits for this page any more: stop the engine and report nothing further.
    lost = hr;
    stop = true;
    if (cancel) *cancel = VARIANT_TRUE;
  }
}

// Closes the current stage and opens the next one, which runs up to target. With start 10 and
// share 70, Step(90) moves start to 80, sets share to 10 and reports 80.
void ProgressMapper::Step(double target) {
  start += share;
  // Limits the target to 100 and to no less than start, so share cannot turn negative when a stage
  // is already past its target.
  share = std::max(std::min(target, 100.0), start) - start;
  if (stop) return;
  value = start;
  int p = std::min(int(start + 0.5), 100);
  // Only a changed whole percent is sent, which spares the client repeated calls with the same
  // number.
  if (p != last) {
    last = p;
    VARIANT_BOOL unused = VARIANT_FALSE;
    Report(p, &unused);
  }
}

// Scales the engine's own 0 to 100 into the current stage: with start 10 and share 70, an engine
// value of 50 becomes 45. The client's answer goes straight into the engine's cancel flag.
HRESULT ProgressMapper::EngineProgress(double percent, VARIANT_BOOL* cancel) {
  if (stop) return S_OK;
  double v = std::min(std::max(percent, 0.0), 100.0) / 100.0 * share + start;
  value = v;
  int p = std::min(int(v + 0.5), 100);
  if (p != last) {
    last = p;
    Report(p, cancel);
  }
  return S_OK;
}

// Restarts the stage at the progress already shown, so a second processing does not move the bar
// backwards. The stage's end stays put: with start 10, share 70 and value 38, the new start is 38
// and the share 42, still ending at 80.
void ProgressMapper::Rebase(double oldStart) {
  start = value;
  share = share - std::max(0.0, value - oldStart);
  if (stop) return;
  value = start;
  int p = std::min(int(start + 0.5), 100);
  if (p != last) {
    last = p;
    VARIANT_BOOL unused = VARIANT_FALSE;
    Report(p, &unused);
  }
}

HRESULT ProcessingEventSink::OnProgress(IUnknown*, LONG percentage, VARIANT_BOOL* cancel) {
  return mapper_ ? mapper_->EngineProgress(percentage, cancel) : S_OK;
}

bool ParseWarningNumber(const WCHAR* text, double* number) {
  // The engine words its warnings in English: "," groups digits, "." starts a fraction.
  LXNumberFormat format{{u'.'}, {u','}, {u'-'}, 1, 3, 1};
  bool found = false;
  int32_t digits = 0;
  // The found flag tells a parsed zero from text without a number; *number is left untouched in
  // the latter case. "1,200" reads as 1200.
  double n = LXParseLocaleNumberWith(format, text, false, &found, &digits);
  if (!found) return false;
  *number = n;
  return true;
}

HRESULT ProcessingEventSink::OnWarning(IUnknown* sender, BSTR text, VARIANT_BOOL* cancel) {
  if (text && *text)
    OCR_LOG("*** WARNING: \"%s\", page=%d", vl::win32::Utf16ToUtf8(text).c_str(), pageIndex_ + 1);
  if (fixed_ || !sender || !text) return S_OK;
  // Both words must occur, in either letter case; other warnings are only logged.
  if (!StrStrIW(text, u"resolution") || !StrStrIW(text, u"incorrect")) return S_OK;
  // Set before the number is parsed, so just the first matching warning is considered, even when
  // its number turns out unusable.
  fixed_ = true;
  double number = 0;
  if (!ParseWarningNumber(text, &number)) return S_OK;
  // Clamped before the cast, because converting a double beyond the int range is undefined.
  int n = number >= 2147483647.0 ? 2147483647 : int(number);
  if (n <= 10) return S_OK;
  // Takes the suggested number, capped at 600 or at the present resolution if that is higher. At
  // 72, a suggestion of 300 gives 300 and one of 1200 gives 600.
  int target = std::min(std::max(resolution_, 600), n);
  // Larger over smaller, so a correction may go up or down. From 72 to 300 the ratio is about 4.2
  // and the change is made; from 200 to 300 it is 1.5 and the resolution stays.
  double ratio = double(std::max(target, resolution_)) / double(std::min(target, resolution_));
  if (ratio > 1.9) {
    target_ = target;
    // Silences progress while the engine winds down; ProcessWithResolutionRetry clears it before
    // the second run.
    if (mapper_) mapper_->stop = true;
    if (cancel) *cancel = VARIANT_TRUE;
  }
  return S_OK;
}

// ProcessPage ignores the answer: without a connection the page is still processed, but no engine
// progress arrives and no resolution correction can be triggered.
bool ProcessingEventSink::Connect(IUnknown* page) {
  vl::ComPtr<IConnectionPointContainer> container;
  if (!page || FAILED(page->QueryInterface(IID_PPV_ARGS(container.put()))) || !container) return false;
  vl::ComPtr<IConnectionPoint> point;
  if (FAILED(container->FindConnectionPoint(__uuidof(IKRProcessingEvents), point.put())) || !point) return false;
  DWORD cookie = 0;
  if (FAILED(point->Advise(Identity(), &cookie))) return false;
  // Stored only once Advise has succeeded, so Disconnect never passes on a cookie that was not
  // issued.
  point_ = point;
  cookie_ = cookie;
  return true;
}

// Does nothing after a failed Connect or on a second call. The member is cleared before Unadvise,
// while the local pointer keeps the connection point alive for the call.
void ProcessingEventSink::Disconnect() {
  if (!point_) return;
  vl::ComPtr<IConnectionPoint> point = point_;
  point_ = nullptr;
  point->Unadvise(cookie_);
  cookie_ = 0;
}

// Rotates by angle minus rotation, in degrees, and maps the centre of the processed w by h image
// onto the centre of the W by H input. For rotation 90, angle 0, a 200 by 100 page and a 100 by
// 200 input, the total is -90 and the point (0, 0) lands on (0, 200).
OcrMatrix PageTransform(double w, double h, double W, double H, int rotation, double angle, double* total) {
  *total = 0;
  if (rotation == 0 && angle == 0) return {1, 0, 0, 1, 0, 0};
  double t = angle - rotation;
  *total = t;
  // Rotation and angle cancel out here, so only the shift between the two centres remains.
  if (t == 0) return {1, 0, 0, 1, W / 2 - w / 2, H / 2 - h / 2};
  double theta = t * kPi / 180.0;
  double c = std::cos(theta), s = std::sin(theta);
  return {c, s, -s, c, W / 2 - (w / 2) * c + (h / 2) * s, H / 2 - (h / 2) * c - (w / 2) * s};
}

namespace {

// The engine-internal names of the requested languages joined by ",": the listed ones (negated
// entries left out), else the default one.
std::u16string CompoundLanguageText(LanguageCollection* languages, const WCHAR* languagesText) {
  std::u16string defaultCode;
  const int defaultIndex = GetDefaultLanguage(languages, &defaultCode);
  const std::u16string text = languagesText && *languagesText ? std::u16string(languagesText) : defaultCode;
  std::vector<int> indexes;
  ParseLanguageList(text, languages, &indexes, true);
  // A list that yields no index, for instance one with only negated entries, falls back to the
  // default language.
  if (indexes.empty()) indexes.push_back(defaultIndex);
  std::u16string compound;
  for (size_t i = 0; i < indexes.size(); ++i) {
    if (i) compound += u',';
    compound += GetLanguageInternalName(languages, indexes[i]);
  }
  return compound;
}

// The processing parameters, set in their fixed order with the input longs mapped onto their
// settings; *recognizer gets the recognizer parameters.
HRESULT SetProcessingParameters(IDocumentProcessingParams* docParams, const RecognizeImageInputParams& params,
                                vl::ComPtr<IRecognizerParams>* recognizer) {
  vl::ComPtr<IPageProcessingParams> pageParams;
  HRESULT hr = docParams->get_PageProcessingParams(pageParams.put());
  OCR_LOG("IPageProcessingParams::get_PageProcessingParams=%08X, pPageProcParams=%p", unsigned(hr),
          (void*)pageParams.get());
  if (FAILED(hr = Needed(hr, pageParams.get()))) return hr;

  vl::ComPtr<IPageAnalysisParams> analysis;
  hr = pageParams->get_PageAnalysisParams(analysis.put());
  if (FAILED(hr = Needed(hr, analysis.get()))) return hr;
  analysis->put_Flag30(Bool(params.analysisFlags30And32));
  analysis->put_Flag32(Bool(params.analysisFlags30And32));
  analysis->put_Mode28(0);
  vl::ComPtr<IPagePreprocessingParams> preprocessing;
  hr = pageParams->get_PagePreprocessingParams(preprocessing.put());
  OCR_LOG("IPageProcessingParams::get_PagePreprocessingParams=%08X, pPagePreProcParams=%p", unsigned(hr),
          (void*)preprocessing.get());
  if (FAILED(hr = Needed(hr, preprocessing.get()))) return hr;
  preprocessing->put_Mode32(1);
  vl::ComPtr<IObjectsExtractionParams> extraction;
  hr = pageParams->get_ObjectsExtractionParams(extraction.put());
  if (FAILED(hr = Needed(hr, extraction.get()))) return hr;
  extraction->put_Flag41(VARIANT_TRUE);
  extraction->put_Flag50(VARIANT_TRUE);
  extraction->put_Flag9(Bool(params.extractionFlag9));
  extraction->put_Flag21(Bool(params.extractionFlag21));
  vl::ComPtr<IExtractionDetailParams> detail;
  hr = extraction->get_DetailParams(detail.put());
  if (FAILED(hr = Needed(hr, detail.get()))) return hr;
  detail->put_Flags9(66879487);
  detail->put_Ratio28(1.5);
  // The input long is inverted: 0 switches the mode to 1, anything else to 0.
  preprocessing->put_Mode24(params.preprocessingMode24Off == 0 ? 1 : 0);
  preprocessing->put_Flag11(Bool(params.preprocessingFlag11));
  hr = pageParams->get_RecognizerParams(recognizer->put());
  OCR_LOG("IPageProcessingParams::get_RecognizerParams=%08X, pRecognParams=%p", unsigned(hr),
          (void*)recognizer->get());
  if (FAILED(hr = Needed(hr, recognizer->get()))) return hr;
  (*recognizer)->put_Mode67(2);
  return S_OK;
}

// The compound text language made by the engine's language database, set on the recognizer.
HRESULT SetTextLanguage(IEngine* engine, IRecognizerParams* recognizer, const std::u16string& compound) {
  vl::ComPtr<ILanguageDatabase> database;
  HRESULT hr = engine->CreateLanguageDatabase(database.put());
  OCR_LOG("IEngine::CreateLanguageDatabase=%08X", unsigned(hr));
  if (FAILED(hr = Needed(hr, database.get()))) return hr;
  vl::ComPtr<ITextLanguage> textLanguage;
  pool::OwnedBstr compoundText(System().SysAllocString(compound.c_str()));
  hr = database->CreateCompoundTextLanguage(compoundText.get(), textLanguage.put());
  OCR_LOG("ILanguageDatabase::CreateCompoundTextLanguage=%08X", unsigned(hr));
  if (FAILED(hr)) return hr;
  hr = recognizer->put_TextLanguage(textLanguage.get());
  OCR_LOG("IRecognizerParams::put_TextLanguage=%08X", unsigned(hr));
  return hr;
}

// The engine's colour type of a pixel format; 0 for a format the engine does not take.
LONG ColorTypeOf(LONG pixelFormat) {
  // Accepts the same formats as PixelBytes; a new format has to be added to both.
  return pixelFormat == 3 ? KR_COLOR_GRAY8 : pixelFormat == 5 ? KR_COLOR_BGR24 : 0;
}

// The engine's image document over the mapped pixels (never copied).
HRESULT OpenPageImage(IEngine* engine, LONG colorType, const RecognizeImageDescriptor& d, const uint8_t* pixels,
                      IBitmapOptions* options, vl::ComPtr<IImageDocument>* imageDocument) {
  // The pixel address travels as a 64-bit integer, and the mapping must outlive the image document
  // that reads from it.
  HRESULT hr = engine->OpenBitmapBits(colorType, d.width, d.height, d.bytesPerRow, d.xResolution, d.yResolution,
                                      LONGLONG(reinterpret_cast<uintptr_t>(pixels)), options, imageDocument->put());
  OCR_LOG("IEngine::OpenBitmapBits=%08X, pImageDoc=%p", unsigned(hr), (void*)imageDocument->get());
  // Only an E_FAIL from the engine itself is reported as lack of memory; a success without an
  // object still becomes E_FAIL in the next step.
  if (hr == E_FAIL) hr = E_OUTOFMEMORY;
  if (FAILED(hr = Needed(hr, imageDocument->get()))) return hr;
  (*imageDocument)->Prepare(1, 0);
  return S_OK;
}

// A document holding the image, and its first page.
HRESULT OpenDocumentPage(IEngine* engine, IImageDocument* imageDocument, RunGuard* guard,
                         vl::ComPtr<IKRPage>* page) {
  vl::ComPtr<IKRDocument> document;
  HRESULT hr = engine->CreateKRDocument(document.put());
  OCR_LOG("IEngine::CreateKRDocument=%08X, pDoc=%p", unsigned(hr), (void*)document.get());
  if (FAILED(hr = Needed(hr, document.get()))) return hr;
  // Handed to the guard before anything is added, so a failure further down still closes the
  // document.
  guard->document = document;
  hr = document->AddImageDocument(imageDocument);
  OCR_LOG("IKRDocument::AddImageDocument=%08X", unsigned(hr));
  if (FAILED(hr)) return hr;
  vl::ComPtr<IKRPages> pages;
  hr = document->get_Pages(pages.put());
  OCR_LOG("IKRDocument::get_Pages=%08X, pPages=%p", unsigned(hr), (void*)pages.get());
  if (!pages) return E_FAIL;
  hr = pages->Item(0, page->put());
  OCR_LOG("IKRPages::Item=%08X, pPage=%p", unsigned(hr), (void*)page->get());
  return *page ? S_OK : E_FAIL;
}

// What the first processing found before a resolution correction replaced it.
struct EarlierGeometry {
  double skew = 0;     // degrees
  LONG rotation = 0;   // engine rotation type
};

// Processes the page; when the sink chose another resolution, sets it and processes once more.
HRESULT ProcessWithResolutionRetry(IKRDocument* document, IDocumentProcessingParams* docParams, IKRPage* page,
                                   ProgressMapper& mapper, ProcessingEventSink& sink, int pageIndex,
                                   EarlierGeometry* earlier) {
  HRESULT hr = document->Process(docParams);
  OCR_LOG("IKRDocument::Process=%08X, page=%d", unsigned(hr), pageIndex + 1);
  // No second run for a client that is gone.
  if (FAILED(mapper.lost) || sink.target() == sink.resolution()) return hr;
  mapper.stop = false;
  vl::ComPtr<IImageDocument> pageImage;
  if (SUCCEEDED(page->get_ImageDocument(pageImage.put())) && pageImage) {
    VARIANT_BOOL corrected = VARIANT_FALSE;
    double skew = 0;
    pageImage->get_SkewCorrected(&corrected);
    pageImage->get_SkewAngle(&skew);
    // Kept for BuildPageResult, which falls back on it when the second run marks the skew as
    // corrected but gives an angle of zero.
    if (corrected != VARIANT_FALSE && skew != 0) {
      earlier->skew = skew * 180.0 / kPi;
      OCR_LOG("### SkewAngleBeforeDPIChanged=%.2f", earlier->skew);
    }
    pageImage->get_RotationType(&earlier->rotation);
    OCR_LOG("### RotationTypeBeforeDPIChanged=%d", int(earlier->rotation));
    OCR_LOG("*** RESOLUTION IS FIXED: %d -> %d", sink.resolution(), sink.target());
    pageImage->put_Resolution(sink.target());
  }
  mapper.Rebase(mapper.start);
  hr = document->Process(docParams);
  OCR_LOG("IKRDocument::Process(II)=%08X", unsigned(hr));
  return hr;
}

// The result built from the processed page, its coordinates mapped back onto the input image.
HRESULT BuildPageResult(IKRPage* page, LanguageCollection* languages, const RecognizeImageDescriptor& d,
                        const EarlierGeometry& earlier, ProgressMapper& mapper, IWorkProgress* progress,
                        vl::ComPtr<RecognizeImage_Result>* result) {
  vl::ComPtr<IImageDocument> processed;
  page->get_ImageDocument(processed.put());
  OCR_LOG("IKRPage::get_ImageDocument: pNewImg=%p", (void*)processed.get());
  if (!processed) return E_FAIL;
  vl::ComPtr<IKRImage> image;
  HRESULT hr = processed->get_Image(image.put());
  if (FAILED(hr = Needed(hr, image.get()))) return hr;
  LONG w = 0, h = 0, processedDpi = 0;
  image->get_Width(&w);
  image->get_Height(&h);
  image->get_Resolution(&processedDpi);
  VARIANT_BOOL skewCorrected = VARIANT_FALSE;
  double skew = 0;
  processed->get_SkewCorrected(&skewCorrected);
  processed->get_SkewAngle(&skew);
  OCR_LOG("### SkewAngle=%.2f, SkewCorrected=%d", skew, skewCorrected != VARIANT_FALSE ? 1 : 0);

  // The engine's angle is in radians, so 0.1 becomes about 5.73 degrees; earlier.skew has already
  // been converted.
  const double angle = skew != 0 ? skew * 57.29577951308232 : skewCorrected != VARIANT_FALSE ? earlier.skew : 0;
  LONG rotationType = 0;
  processed->get_RotationType(&rotationType);
  // A rotation found by the first run is used only if the second run reports none.
  if (rotationType < 1 && earlier.rotation > 0) rotationType = earlier.rotation;
  const int rotation = rotationType == 1 ? 90 : rotationType == 2 ? -90 : rotationType == 3 ? 180 : 0;

  ResultBuildParams build;
  build.languages = languages;
  build.page = page;
  build.processedWidth = w;
  build.processedHeight = h;
  build.pageNumber = 0;
  // Also fills build.angle with the total angle, through the last argument.
  build.transform = PageTransform(w, h, d.width, d.height, rotation, angle, &build.angle);
  build.inputResolution = d.yResolution;
  build.processedResolution = processedDpi;
  // ProcessPage has refused a yResolution of zero or less, so the divisor is positive. A page
  // processed at 300 from an input at 150 gives 2.0.
  build.resolutionRatio = double(processedDpi) / double(d.yResolution);
  build.progress = progress;

  vl::ComPtr<RecognizeImage_Result> built;
  try {
    built = vl::MakeCom<RecognizeImage_Result>();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  mapper.Step(100);
  if (FAILED(mapper.lost)) return mapper.lost;
  OCR_LOG(">> RecognizeImage_Result");
  hr = built->Build(build);
  OCR_LOG("<< RecognizeImage_Result::Build=%08X", unsigned(hr));
  // S_FALSE, a page without blocks, counts as success, so the caller then receives an empty result
  // rather than none.
  if (SUCCEEDED(hr)) *result = built;
  return hr;
}

}  // namespace

// The result stays null unless the build succeeds. The pixels are borrowed and have to remain
// mapped until this returns.
HRESULT ProcessPage(IEngine* engine, LanguageCollection* languages, const WCHAR* languagesText,
                    const RecognizeImageInputParams& params, const uint8_t* pixels, UINT_PTR imageSize,
                    const RecognizeImageDescriptor& d, IWorkProgress* progress,
                    vl::ComPtr<RecognizeImage_Result>* result) {
  *result = nullptr;
  if (!engine) return E_FAIL;
  RunGuard guard;
  if (progress) {
    progress->Begin();
    guard.progress = progress;
    if (HRESULT stop = PollCancel(progress); stop != S_OK) return stop;
  }
  const std::u16string compound = CompoundLanguageText(languages, languagesText);

  vl::ComPtr<IDocumentProcessingParams> docParams;
  HRESULT hr = engine->CreateDocumentProcessingParams(docParams.put());
  OCR_LOG("IEngine::CreateDocumentProcessingParams=%08X, pDocProcParams=%p", unsigned(hr), (void*)docParams.get());
  if (FAILED(hr)) return hr;
  if (!docParams) return E_FAIL;
  vl::ComPtr<IRecognizerParams> recognizer;
  if (FAILED(hr = SetProcessingParameters(docParams.get(), params, &recognizer))) return hr;
  if (FAILED(hr = SetTextLanguage(engine, recognizer.get(), compound))) return hr;

  vl::ComPtr<IBitmapOptions> options;
  hr = engine->CreateBitmapOptions(options.put());
  if (FAILED(hr = Needed(hr, options.get()))) return hr;
  options->put_Option9(0);

  const LONG colorType = ColorTypeOf(d.pixelFormat);
  // Tested ahead of DescriptorFits, whose row check means nothing for a format of 0 bytes per
  // pixel.
  if (!colorType) {
    OCR_LOG("Unsupported Image Format=%d !", int(d.pixelFormat));
    return E_INVALIDARG;
  }
  // Nothing of the other process's descriptor reaches the engine unchecked.
  if (d.xResolution <= 0 || d.yResolution <= 0 || !pixels || !DescriptorFits(d, imageSize)) return E_INVALIDARG;

  ProgressMapper mapper;
  mapper.progress = progress;
  mapper.Step(10);
  if (FAILED(mapper.lost)) return mapper.lost;

  vl::ComPtr<IImageDocument> imageDocument;
  if (FAILED(hr = OpenPageImage(engine, colorType, d, pixels, options.get(), &imageDocument))) return hr;
  vl::ComPtr<IKRPage> page;
  if (FAILED(hr = OpenDocumentPage(engine, imageDocument.get(), &guard, &page))) return hr;

  mapper.Step(80);
  if (FAILED(mapper.lost)) return mapper.lost;
  vl::ComPtr<ProcessingEventSink> sink;
  try {
    // The sink is given the address of the local mapper, so it is disconnected and released below
    // while the mapper still exists.
    sink = vl::MakeCom<ProcessingEventSink>(&mapper, int(d.pageIndex), int(d.yResolution));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  sink->Connect(page.get());
  EarlierGeometry earlier;
  hr = ProcessWithResolutionRetry(guard.document.get(), docParams.get(), page.get(), mapper, *sink,
                                  int(d.pageIndex), &earlier);
  sink->Disconnect();
  sink = nullptr;
  // A lost client outranks hr, since the engine's failure may merely follow from the stop that the
  // loss caused.
  if (FAILED(mapper.lost)) return mapper.lost;
  mapper.Step(90);
  if (FAILED(mapper.lost)) return mapper.lost;
  // Asked before hr is examined, so a processing that failed because the user cancelled is
  // returned as HRESULT_CANCELLED and not as an engine error.
  if (HRESULT stop = PollCancel(progress); stop != S_OK) return stop;
  if (FAILED(hr)) return hr;
  return BuildPageResult(page.get(), languages, d, earlier, mapper, progress, result);
}

}  // namespace ocr
