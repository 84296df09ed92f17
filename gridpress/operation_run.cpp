// The conversion run.
#include "gridpress/operation_run.h"

#include "com/bstr.h"
#include "editor/sdk/sdk.h"
#include "gridpress/table_settings.h"

#include <algorithm>
#include <new>

namespace gridpress {
namespace {

HRESULT TextByKey(IHostApplication* app, LPCWSTR key, std::u16string& text) {
  vl::Bstr value;
  const HRESULT hr = app->GetTextByKey(key, value.put());
  if (SUCCEEDED(hr)) text.assign(value.view());
  return hr;
}

// Creates, titles and describes the run's progress; once per operation.
HRESULT StartProgress(RunContext& run) {
  // A reference to the caller's pointer, so the progress made here outlives this function.
  // DrawInputs tests the same pointer and does not create a second one.
  vl::ComPtr<IProgress>& progress = *run.progress;
  HRESULT hr = run.application->CreateProgress(progress.put());
  if (FAILED(hr)) return hr;
  if (!progress) return E_POINTER;
  std::u16string title;
  std::u16string pattern;
  hr = TextByKey(run.application, kProgressTitleKey, title);
  if (SUCCEEDED(hr)) hr = progress->SetTitle(title.c_str());
  if (FAILED(hr)) return hr;
  hr = TextByKey(run.application, kProgressTextKey, pattern);
  if (SUCCEEDED(hr)) hr = progress->SetText(ProgressText(pattern, run.source->name).c_str());
  return hr;
}

void PageSize(RunContext& run, double& width, double& height) {
  const TablePageFormat& format = run.settings->pageFormat;
  // A4 stands unless a mode below replaces it. Mode 2 takes the stored width and height as they
  // are, without turning them; mode 1 looks up a paper and applies the orientation.
  width = kA4Width;
  height = kA4Height;
  if (format.sizeMode == 2) {
    width = format.width;
    height = format.height;
    return;
  }
  if (format.sizeMode != 1) return;
  // The lookup writes to locals, so a failure cannot leave a half-changed size and A4 remains.
  double a = 0;
  double b = 0;
  if (FAILED(run.utilities->GetPaperSize(static_cast<LONG>(format.paperIndex), 0, &a, &b))) return;
  OrientPaper(format.landscape, &a, &b);
  width = a;
  height = b;
}

HRESULT DrawInputs(RunContext& run, RunDocument& document, LONG count) {
  for (LONG i = 0; i < count; ++i) {
    vl::ComPtr<IUnknown> input;
    HRESULT hr = run.utilities->GetInput(run.operation, i, input.put());
    if (FAILED(hr)) return hr;
    // A null input ends the loop without an error, and the tables drawn so far are kept.
    if (!input) break;
    std::u16string text;
    hr = run.readInput(input.get(), text);
    if (FAILED(hr)) return hr;
    // Checked after the read, so an input that cannot be read fails before any progress is
    // created.
    if (!*run.progress) {
      hr = StartProgress(run);
      if (FAILED(hr)) return hr;
    }
    // Each input is a table of its own: delimiter, columns and widths start again from the
    // options, and its pages follow those of the inputs before it.
    if (i > 0) {
      // The first input skips this because RunConversion has already loaded the settings and
      // cleared the same fields.
      if (!run.settings->Load(run.options, true)) return E_INVALIDARG;
      run.settings->columnCount = 0;
      run.settings->firstRow.clear();
    }
    // RenderTable takes a 32-bit signed length, so a text over 2147483647 units would not fit the
    // cast below.
    if (text.size() > static_cast<size_t>(INT32_MAX)) return E_OUTOFMEMORY;
    hr = RenderTable(*run.settings, text.data(), static_cast<int32_t>(text.size()), &document, run.progress->get(),
                     i > 0);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

std::u16string ProgressText(std::u16string_view pattern, std::u16string_view name) {
  std::u16string text(pattern);
  const size_t at = text.find(u'%');
  // Replaces the first % and the character after it, whatever that is: "Read %s now" with "a.csv"
  // gives "Read a.csv now". A % at the very end is replaced alone, and a pattern without one is
  // returned unchanged.
  if (at != std::u16string::npos) text.replace(at, at + 1 < text.size() ? 2 : 1, name);
  return text;
}

HRESULT RunConversion(RunContext& run, LONG flags) {
  if (!run.options || !run.settings || !run.progress || !run.source || !run.application || !run.utilities)
    return E_POINTER;
  if (!run.settings->Load(run.options, true)) return E_INVALIDARG;
  run.settings->columnCount = 0;
  run.settings->firstRow.clear();
  LONG count = 0;
  HRESULT hr = run.utilities->GetInputCount(run.operation, &count);
  if (FAILED(hr)) return hr;
  // S_FALSE means there was nothing to convert; no document has been created and the progress has
  // not been touched.
  if (count <= 0 || run.validateInputs() == 0) return S_FALSE;

  const bool touchProgress = (flags & kDoQuietMask) == 0;
  // Only a progress that exists before the run gets the flag; one created later by StartProgress
  // does not pass here.
  if (*run.progress && touchProgress) (*run.progress)->SetFlags(kProgressRunFlag);
  std::unique_ptr<RunDocument> document;
  hr = run.newDocument(document);
  if (SUCCEEDED(hr) && !document) hr = E_FAIL;
  if (SUCCEEDED(hr)) {
    double width = 0;
    double height = 0;
    PageSize(run, width, height);
    // The first page must exist before the inputs are drawn, and it takes its size from the
    // options loaded above.
    hr = document->InsertFirstPage(width, height);
  }
  if (SUCCEEDED(hr)) hr = DrawInputs(run, *document, count);
  if (SUCCEEDED(hr)) {
    std::u16string_view name = run.source->name;
    const std::u16string_view suffix = kSourceSuffix;
    // Only the local view is shortened, so run.source keeps the full name. The comparison is
    // case-sensitive.
    if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
      name.remove_suffix(suffix.size());
    document->SetDocumentInfo(kDocumentExtension, name, run.source->path);
    // The output is set only after every step before it succeeded, so a failed run hands over no
    // partly drawn document.
    hr = run.utilities->SetOperationOutput(run.operation, document->Object());
  }
  // Reached after failures too, so a progress that was started is also ended.
  if (*run.progress && touchProgress) (*run.progress)->End();
  // Other success codes are turned into S_OK, which keeps S_FALSE for the early return above.
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace gridpress
