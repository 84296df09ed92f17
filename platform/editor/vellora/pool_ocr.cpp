// The editor's OCR for vellora: page images go to PoolWorker's recognition through the
// process-pool stand-in, so the editor recognises with the system's own OCR. One worker serves every
// OCR run of the host (the identify run asks for one page at a time, page after page): it is started
// on the first page, loads the engine once, and waits between pages on a thread of its own.
#include "verbs.h"

#include "com/com.h"
#include "pool/recognize.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vellora {
namespace {

class WorkerSession {
 public:
  ~WorkerSession() { Stop(); }

  // Recognises one page on the running worker, starting one (or a new one for other languages)
  // when needed.
  HRESULT Recognise(const vl::editor::OcrImage& image, std::vector<vl::editor::OcrWordBox>& words) {
    std::unique_lock lock(mutex_);
    if (thread_.joinable() && (ended_ || languages_ != image.languages)) {
      lock.unlock();
      Stop();
      lock.lock();
    }
    if (!thread_.joinable()) {
      ended_ = false;
      quit_ = false;
      languages_ = image.languages;
      thread_ = std::thread([this] { Serve(); });
    }
    page_ = &image;
    outcome_.reset();
    changed_.notify_all();
    changed_.wait(lock, [this] { return outcome_.has_value() || ended_; });
    page_ = nullptr;
    if (!outcome_) return FAILED(endStatus_) ? endStatus_ : E_FAIL;
    words = std::move(outcome_->words);
    return outcome_->status;
  }

 private:
  struct Outcome {
    HRESULT status = E_FAIL;
    std::vector<vl::editor::OcrWordBox> words;
  };

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

  // The session's thread: the worker asks for pages until the host stops it or a page fails.
  void Serve() {
    vl::com::ScopedCoInit coinit;  // the pool's calls need a single-threaded apartment
    vl::pool::RecognizeOptions options;
    if (!languages_.empty()) options.languages = languages_;
    const vl::editor::OcrImage* current = nullptr;  // the page on the worker
    options.progress = [&current](int percent) { return current && current->progress && current->progress(percent); };
    vl::pool::RecognizeSession session(options);
    const HRESULT hr = session.Run(
        [&](size_t, vl::pool::PageImageView* view) -> HRESULT {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [this] { return quit_ || (page_ && !outcome_); });
          if (quit_) return S_FALSE;
          current = page_;
          view->pixels = current->grey;
          view->width = current->width;
          view->height = current->height;
          view->bytesPerRow = current->width;
          view->format = vl::pool::PagePixelFormat::Grey8;
          view->xDpi = view->yDpi = current->dpi;
          return S_OK;
        },
        [&](size_t, vl::pool::RecognizeOutcome& result) -> HRESULT {
          Outcome out;
          out.status = result.status;
          if (SUCCEEDED(result.status))
            for (const vl::pool::OcrWord& w : result.page.words)
              if (w.kind == 0 && !w.text.empty())
                out.words.push_back({w.text, w.box.left, w.box.top, w.box.right, w.box.bottom});
          std::lock_guard lock(mutex_);
          current = nullptr;
          outcome_ = std::move(out);
          changed_.notify_all();
          // After a failed page the next one gets a fresh worker.
          return FAILED(result.status) ? result.status : S_OK;
        });
    std::lock_guard lock(mutex_);
    ended_ = true;
    endStatus_ = hr;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  std::u16string languages_;
  const vl::editor::OcrImage* page_ = nullptr;  // waiting for the worker
  std::optional<Outcome> outcome_;              // of page_
  bool quit_ = false, ended_ = false;
  HRESULT endStatus_ = S_OK;
};

}  // namespace

vl::editor::OcrProvider PoolOcrProvider() {
  auto session = std::make_shared<WorkerSession>();
  return vl::editor::OcrEachPage(
      [session](const vl::editor::OcrImage& image, std::vector<vl::editor::OcrWordBox>& words) -> HRESULT {
        return session->Recognise(image, words);
      });
}

}  // namespace vellora
