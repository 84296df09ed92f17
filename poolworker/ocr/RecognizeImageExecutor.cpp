// The RecognizeImage executor: the page image through a named mapping, recognised by the engine,
// its 'OCR1' block back to the work item.
#include "Executors.h"

#include "EngineLoader.h"
#include "OcrLog.h"
#include "RecognizeImage.h"
#include "WorkerErrors.h"
#include "WorkerSystem.h"
#include "WorkerText.h"

#include "com/guid_text.h"
#include "editor/sdk/page_mapping_name.h"
#include "win32/error.h"
#include "win32/handle.h"
#include "win32/mapping.h"

#include <vector>

namespace ocr {

namespace {


struct InputParams {
  pool::OwnedBstr languages;
  RecognizeImageInputParams values{};
  UINT_PTR imageSize = 0;
  vl::ComPtr<IWorkProgress> progress;
};

// The page image's mapping, named by a new GUID; unmapped and closed on every way out.
class PageMapping {
 public:
  explicit PageMapping(UINT_PTR size) : size_(size) {
    HRESULT hr = vl::sdk::NewPageMappingName(name_);
    if (FAILED(hr)) throw vl::HResultError(hr);
    uint64_t size64 = size;
    handle_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, DWORD(size64 >> 32),
                                 DWORD(size64 & 0xFFFFFFFFu), name_);
    if (!handle_) throw pool::Win32Error(GetLastError());
    view_ = MapViewOfFile(handle_, FILE_MAP_READ, 0, 0, size);
    if (!view_) {
      DWORD error = GetLastError();
      CloseHandle(handle_);
      throw pool::Win32Error(error);
    }
  }
  ~PageMapping() {
    UnmapViewOfFile(view_);
    CloseHandle(handle_);
  }
  PageMapping(const PageMapping&) = delete;
  PageMapping& operator=(const PageMapping&) = delete;

  const WCHAR* name() const { return name_; }
  // Once the work item has had it open, nobody needs the name: the views stay valid, and a worker
  // that is killed leaves nothing behind.
  void RemoveName() { VlRemoveObjectName(handle_); }
  const uint8_t* pixels() const { return static_cast<const uint8_t*>(view_); }
  UINT_PTR size() const { return size_; }

 private:
  WCHAR name_[vl::sdk::kPageMappingNameLength + 1] = {};
  UINT_PTR size_;
  HANDLE handle_ = nullptr;
  void* view_ = nullptr;
};

}  // namespace

HRESULT RecognizeImage_Executor_Impl::DoWork(IRecognizeImageWork* work) {
  if (!work) return E_INVALIDARG;
  OCR_LOG(">>> RecognizeImage_Executor_Impl::DoWork()");
  pool::InitParams init;
  vl::ComPtr<IEngine> engine;
  HRESULT hr = init.Read(work);
  OCR_LOG("pWork->GetInitParams()=%08X", unsigned(hr));
  if (SUCCEEDED(hr)) {
    hr = EngineLoader::Instance().Load(init, engine.put());
    OCR_LOG("EngineLoader::Instance().Load()=%08X", unsigned(hr));
  }
  if (SUCCEEDED(hr)) {
    InputParams input;
    hr = work->GetInputParams(input.languages.put(), &input.values, &input.imageSize, input.progress.put());
    OCR_LOG("pWork->GetInputParams()=%08X", unsigned(hr));
    if (SUCCEEDED(hr)) {
      // Cancelled, or nobody to report to: nothing is reported.
      if (HRESULT stop = PollCancel(input.progress.get()); stop != S_OK) return stop;
      PageMapping mapping(input.imageSize);
      RecognizeImageDescriptor descriptor{};
      hr = work->GetInputImage(mapping.name(), &descriptor);
      mapping.RemoveName();
      OCR_LOG("pWork->GetInputImage()=%08X", unsigned(hr));
      if (SUCCEEDED(hr)) {
        vl::ComPtr<LanguageCollection> languages = EngineLoader::Instance().Languages();
        vl::ComPtr<RecognizeImage_Result> result;
        hr = ProcessPage(engine.get(), languages.get(), input.languages.get(), input.values, mapping.pixels(),
                         mapping.size(), descriptor, input.progress.get(), &result);
        OCR_LOG("this.DoWork()=%08X, page=%d", unsigned(hr), int(descriptor.pageIndex) + 1);
        if (SUCCEEDED(hr)) {
          std::vector<uint8_t> block;
          hr = result->Serialize(&block);
          OCR_LOG("pRes->Serialize()=%08X", unsigned(hr));
          if (SUCCEEDED(hr)) hr = work->SetResult(block.data(), LONG(block.size()));
        }
      }
    }
  }
  work->SetStatus(hr);
  OCR_LOG("<<< RecognizeImage_Executor_Impl::DoWork()=%08X", unsigned(hr));
  return hr;
}

}  // namespace ocr
