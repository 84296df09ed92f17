// Recognises one page image through a real PoolWorker process, as the editor's process pool runs a
// RecognizeImage work item: the pool server is published, the worker started (pull or push), the
// image handed over through the worker's named mapping and the 'OCR1' block decoded.
// Call on a thread that has entered a single-threaded apartment (CoInitialize).
#pragma once

#include "pool/ocr_result.h"
#include "pool/worker_end.h"
#include "win32/types.h"

#include <functional>
#include <string>
#include <vector>

namespace vl::pool {

// The editor's pixel formats the executor accepts.
enum class PagePixelFormat : LONG {
  Grey8 = 3,  // one byte per pixel
  Bgr24 = 5,  // three bytes per pixel: blue, green, red
};

// A page image in memory, rows top-down and bytesPerRow apart.
struct PageImageView {
  const BYTE* pixels = nullptr;
  LONG width = 0, height = 0, bytesPerRow = 0;
  PagePixelFormat format = PagePixelFormat::Grey8;
  LONG xDpi = 0, yDpi = 0;  // 0: unknown (RecognizeOptions::dpi, else 300 dpi)
};

struct RecognizeOptions {
  // Language codes as the worker reads them ("eng", "eng+deu"); empty: the engine's default.
  // Every code must name an installed language, else E_INVALIDARG and unknownLanguages is filled.
  std::u16string languages = u"eng";
  LONG dpi = 0;  // non-zero: the resolution announced for the page, whatever the image says; a file
                 // or buffer that states none is announced at 300 dpi
  bool push = false;    // the pool pushes the item to the worker; else the worker pulls it
  std::string workerPath;    // empty: PoolWorker beside the running program
  std::string engineFolder;  // empty: "kestrel" beside the worker (holds Bin64/KREngine.dll)
  std::string dataFolder;    // the engine's language data; empty: its default
  std::string workerStderr;  // non-empty: the worker's standard error (its log) goes to this file
  // The longest the worker may stay silent before the pool ends it (INFINITE: no limit).
  DWORD workerSilenceMs = kDefaultWorkerSilenceMs;
  // Called with each whole percent the worker reports; returning true asks it to stop.
  std::function<bool(int percent)> progress;
  // Polled by the worker between its steps; returning true asks it to stop.
  std::function<bool()> cancelled;
};

struct RecognizeOutcome {
  HRESULT status = E_FAIL;         // what the worker reported with SetStatus, or why it never did
  bool reported = false;           // the worker called SetStatus
  HRESULT doWork = S_OK;           // push mode: what DoWork returned
  int workerExitCode = -1;
  int workerSignal = 0;            // the signal that ended the worker (0: it exited or never ran)
  bool workerSilent = false;       // the pool ended the worker for its silence
  std::vector<BYTE> block;         // the 'OCR1' block as received
  OcrPage page;                    // the block decoded
  std::vector<int> progress;       // the percents reported, in order
  std::u16string mappingName;      // the worker's page-image mapping
  std::vector<std::u16string> languages;         // the engine's language codes (from GetLangs)
  std::vector<std::u16string> unknownLanguages;  // requested codes that name none of them
  bool imageUnreadable = false;  // RecognizeImageFile: the file is no page image it can read
  int filePages = 1;             // RecognizeImageFile: the pages the file holds; the first is recognised
};

// One PoolWorker for several page images: the worker is started once, loads the engine once and
// asks for the pages one after another, so a page costs its recognition only. The pages are asked
// for when the worker is ready for them (NextPage); each page's outcome is handed over as soon as
// the worker is done with it (PageDone), before the next page is asked for.
class RecognizeSession {
 public:
  // Fills the next page image, whose pixels stay alive until its outcome was handed over. S_FALSE:
  // no page is left; a failure ends the session with it.
  using NextPage = std::function<HRESULT(size_t page, PageImageView* image)>;
  // A page's outcome (its result in outcome.status, as RecognizeImageBuffer reports it); a failure
  // returned here ends the session with it.
  using PageDone = std::function<HRESULT(size_t page, RecognizeOutcome& outcome)>;

  explicit RecognizeSession(RecognizeOptions options) : options_(std::move(options)) {}

  // S_OK when every page was handed over and done; otherwise the first failure: of NextPage or
  // PageDone, of the worker's start, or HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) without a worker.
  HRESULT Run(const NextPage& next, const PageDone& done);

  // After Run: the worker's exit status (-1 when none ran) and how many workers were started.
  int workerExitCode() const { return workerExitCode_; }
  int workerStarts() const { return workerStarts_; }

 private:
  RecognizeOptions options_;
  int workerExitCode_ = -1;
  int workerStarts_ = 0;
};

// S_OK when the page was recognised (outcome->page holds it). Otherwise a failure:
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a missing file, E_INVALIDARG for an image that cannot
// be read or a language the worker does not have, the worker's reported status (HRESULT_CANCELLED when
// cancelled), RPC_S_SERVER_UNAVAILABLE when the worker died on the page (outcome->workerSignal),
// RPC_E_TIMEOUT when the pool ended it for its silence, or the failure that kept the worker from
// reporting.
HRESULT RecognizeImageFile(const std::string& path, const RecognizeOptions& options, RecognizeOutcome* outcome);
HRESULT RecognizeImageBuffer(const PageImageView& image, const RecognizeOptions& options, RecognizeOutcome* outcome);

// The same with the descriptor's pixel format replaced (tests of what the worker refuses).
HRESULT RecognizeImageAs(const PageImageView& image, LONG pixelFormat, const RecognizeOptions& options,
                         RecognizeOutcome* outcome);

}  // namespace vl::pool
