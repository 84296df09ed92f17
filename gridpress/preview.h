// The settings dialog's preview: one page of the text rendered on a thread of its own. Each
// preview renders from a snapshot of the dialog's settings, so the dialog may go on changing its
// copy while a preview runs; what the render measured comes back only on the UI thread.
#pragma once

#include "com/comptr.h"
#include "win32/types.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

struct IPdfDocument;

namespace gridpress {

class TableSettings;

// Window message with which the preview thread reports its result (wParam) to the dialog.
constexpr UINT kPreviewDoneMessage = 34932;

// Renders the preview page of the text into a new document.
using PreviewRender =
    std::function<HRESULT(TableSettings& settings, const std::u16string& text, vl::ComPtr<IPdfDocument>& document)>;
// Hands the result to the UI thread (the dialog posts kPreviewDoneMessage to its window).
using PreviewPost = std::function<void(HRESULT result)>;
// Starts the preview thread running `body`; throws std::system_error when it cannot.
using PreviewThreadStart = std::function<std::thread(std::function<void()> body)>;

// The platform's thread start.
std::thread StartPreviewThread(std::function<void()> body);

// The settings a render needs, and the engine state it may change, copied over; widths under
// both widths mutexes.
HRESULT CopyTableSettings(const TableSettings& from, TableSettings& to);

// The default render: a new document of the settings' application, one table page.
HRESULT RenderPreviewDocument(TableSettings& settings, const std::u16string& text,
                              vl::ComPtr<IPdfDocument>& document);

class PreviewRunner {
 public:
  explicit PreviewRunner(PreviewRender render = RenderPreviewDocument, PreviewThreadStart start = StartPreviewThread);
  ~PreviewRunner();
  PreviewRunner(const PreviewRunner&) = delete;
  PreviewRunner& operator=(const PreviewRunner&) = delete;

  // Stops and joins a running preview, then starts one over a snapshot of `settings`.
  // E_OUTOFMEMORY, or the system's error when the thread cannot be started (nothing runs then).
  HRESULT Start(const TableSettings& settings, std::u16string text, PreviewPost post);
  // Asks a running preview to stop (a stop made before its render begins is kept) and waits for
  // it. Harmless when nothing runs; does nothing when called from the preview thread itself.
  void Join();
  bool Joinable() const { return record_ != nullptr; }

  // On the completion message: waits for the finished preview and takes over what it computed:
  // the detected delimiter, column count, first row, available width and widths into `settings`,
  // and its document on success. False for a message whose preview was already superseded.
  bool TakeResult(TableSettings& settings, HRESULT& result, vl::ComPtr<IPdfDocument>& document);

 private:
  struct Record;
  static void ThreadProc(Record* record);

  PreviewRender render_;
  PreviewThreadStart start_;
  std::unique_ptr<Record> record_;
};

}  // namespace gridpress
