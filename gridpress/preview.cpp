// PreviewRunner: the start record, the preview thread's body, stop and join.
#include "gridpress/preview.h"

#include "editor/sdk/sdk.h"
#include "gridpress/render_progress.h"
#include "gridpress/render_table.h"
#include "gridpress/table_document.h"
#include "gridpress/table_settings.h"

#include <cerrno>
#include <new>
#include <system_error>

namespace gridpress {

// Runs one preview at a time on its own thread and passes the outcome back through a heap record.
// Start fills the record with a private settings copy, the text and the callbacks; ThreadProc
// renders from it, stores result and document, sets the finished flag and then posts. TakeResult
// or Join waits for the thread before the record goes away, so the thread's raw pointer to it
// stays valid. The runner's own methods take no lock: ownership of the record changes hands on the
// caller's side, and its results are read after the join.
struct PreviewRunner::Record {
  PreviewRender render;
  PreviewPost post;
  std::u16string text;
  TableSettings* settings = nullptr;  // the snapshot, counted; only the thread touches it while it runs
  vl::ComPtr<IPdfDocument> document;
  HRESULT result = S_OK;
  std::atomic<bool> finished{false};
  std::thread thread;

  // The pointer is null when Start failed to allocate the settings. The thread must be joined by
  // now, as destroying a joinable std::thread ends the process.
  ~Record() {
    if (settings) settings->Release();
  }
};

HRESULT CopyTableSettings(const TableSettings& from, TableSettings& to) {
  // Copying onto itself would clear the widths below before they were read.
  if (&from == &to) return S_OK;
  try {
    to.application = from.application;
    to.utilities = from.utilities;
    to.textOptionsSource = from.textOptionsSource;
    to.firstRow = from.firstRow;
    to.availableWidth = from.availableWidth;
    to.textStyle = from.textStyle;
    to.pageFormat = from.pageFormat;
    to.leftMargin = from.leftMargin;
    to.bottomMargin = from.bottomMargin;
    to.rightMargin = from.rightMargin;
    to.topMargin = from.topMargin;
    to.flags = from.flags;
    to.cellPadding = from.cellPadding;
    to.gridColor = from.gridColor;
    to.delimiter = from.delimiter;
    to.quote = from.quote;
    to.previewMode = from.previewMode;
    to.columnCount = from.columnCount;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The widths are replaced, not appended: with three in the source and five in the target, the
  // target ends with three.
  const size_t n = from.ColumnWidthCount();
  to.ClearColumnWidths();
  for (size_t i = 0; i < n; ++i)
    if (HRESULT hr = to.AddColumnWidth(from.GetColumnWidth(i)); FAILED(hr)) return hr;
  return S_OK;
}

HRESULT RenderPreviewDocument(TableSettings& settings, const std::u16string& text,
                              vl::ComPtr<IPdfDocument>& document) {
  document = nullptr;
  std::unique_ptr<RunDocument> target;
  HRESULT hr = NewEditorTableDocument(settings.application.get(), settings.utilities.get(),
                                      settings.textOptionsSource.get(), target);
  if (FAILED(hr)) return hr;
  if (!target) return E_FAIL;
  hr = RenderTable(settings, text.c_str(), static_cast<int32_t>(text.size()), target.get(), nullptr);
  // S_FALSE returns before a document is handed out, so the caller sees null, and ThreadProc posts
  // nothing for it.
  if (hr == S_FALSE) return hr;
  if (SUCCEEDED(hr) && target->Object())
    target->Object()->QueryInterface(__uuidof(IPdfDocument), document.put_void());
  return hr;
}

std::thread StartPreviewThread(std::function<void()> body) { return std::thread(std::move(body)); }

namespace {

// The system error of a failed thread start, as the editor's callers read errors: the errno
// values of the C library are no Win32 codes.
HRESULT ThreadStartError(const std::error_code& code) {
  // Values of other error categories are not errno numbers and cannot go through the switch.
  if (code.category() != std::generic_category() && code.category() != std::system_category()) return E_FAIL;
  switch (code.value()) {
    // EAGAIN, for example, becomes ERROR_NOT_ENOUGH_MEMORY, which is 8, and so 0x80070008.
    case EAGAIN:
    case ENOMEM: return HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
    case EPERM:
    case EACCES: return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case EINVAL: return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
    default: return E_FAIL;
  }
}

}  // namespace

PreviewRunner::PreviewRunner(PreviewRender render, PreviewThreadStart start)
    : render_(std::move(render)), start_(std::move(start)) {}

// Waits for the thread, which may still be using the record.
PreviewRunner::~PreviewRunner() { Join(); }

void PreviewRunner::ThreadProc(Record* r) {
  HRESULT hr;
  // An exception that left a thread's function would end the process, so everything is turned into
  // an HRESULT here.
  try {
    hr = r->render(*r->settings, r->text, r->document);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (...) {
    hr = E_FAIL;
  }
  if (FAILED(hr)) r->document = nullptr;
  r->result = hr;
  // Stored after result and document and before the post, so the receiver of the message finds a
  // finished record.
  r->finished.store(true);
  if (hr != S_FALSE && r->post) r->post(hr);
}

HRESULT PreviewRunner::Start(const TableSettings& settings, std::u16string text, PreviewPost post) {
  // Stops the old preview first; its result is dropped if it was not taken.
  Join();
  std::unique_ptr<Record> record(new (std::nothrow) Record);
  if (!record) return E_OUTOFMEMORY;
  record->render = render_;
  record->post = std::move(post);
  record->text = std::move(text);
  record->settings = new (std::nothrow) TableSettings(nullptr, nullptr);
  if (!record->settings) return E_OUTOFMEMORY;
  record->settings->AddRef();
  if (HRESULT hr = CopyTableSettings(settings, *record->settings); FAILED(hr)) return hr;
  // A fresh stop flag of its own: the dialog's earlier stops never reach this preview.
  record->settings->renderProgress = vl::MakeCom<RenderProgress>();
  // Has to follow the copy, which brings over the dialog's own previewMode.
  record->settings->previewMode = true;
  if (!record->settings->renderProgress) return E_OUTOFMEMORY;
  try {
    // The thread keeps this raw pointer. Moving the unique_ptr into record_ later does not move
    // the record itself.
    Record* r = record.get();
    record->thread = start_([r] { ThreadProc(r); });
  } catch (const std::system_error& e) {
    return ThreadStartError(e.code());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // A caller-supplied start function may return an empty thread without throwing.
  if (!record->thread.joinable()) return E_FAIL;
  record_ = std::move(record);
  return S_OK;
}

void PreviewRunner::Join() {
  if (!record_) return;
  // A thread that joined itself would deadlock, so the call is ignored there and the record stays.
  if (record_->thread.get_id() == std::this_thread::get_id()) return;
  // Asking first keeps the join from waiting for a complete render.
  if (record_->settings->renderProgress) record_->settings->renderProgress->Stop();
  if (record_->thread.joinable()) record_->thread.join();
  record_.reset();
}

bool PreviewRunner::TakeResult(TableSettings& settings, HRESULT& result, vl::ComPtr<IPdfDocument>& document) {
  if (!record_ || !record_->finished.load()) return false;
  // The flag is set before the post, so the thread may still be inside the callback; the join lets
  // it leave before the record is freed.
  if (record_->thread.joinable()) record_->thread.join();
  // Emptying record_ makes a second call for the same preview return false.
  std::unique_ptr<Record> done = std::move(record_);
  result = done->result;
  // A failed preview still counts as taken, but the dialog's settings keep their previous values.
  if (FAILED(result)) {
    document = nullptr;
    return true;
  }
  const TableSettings& measured = *done->settings;
  try {
    settings.delimiter = measured.delimiter;
    settings.columnCount = measured.columnCount;
    settings.firstRow = measured.firstRow;
    settings.availableWidth = measured.availableWidth;
  } catch (const std::bad_alloc&) {
    result = E_OUTOFMEMORY;
    return true;
  }
  // The old widths are dropped first, so columns of an earlier preview do not linger behind the
  // new ones.
  const size_t n = measured.ColumnWidthCount();
  settings.ClearColumnWidths();
  for (size_t i = 0; i < n; ++i) settings.AddColumnWidth(measured.GetColumnWidth(i));
  document = done->document;
  return true;
}

}  // namespace gridpress
