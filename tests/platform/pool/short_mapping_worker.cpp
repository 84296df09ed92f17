// A worker that misbehaves for the pool tests: it pulls one RecognizeImage item, creates the page
// mapping at half the size it was given (under NAME, else a fixed page mapping name) and reports
// what GetInputImage answered.
//   short_mapping_worker {CLSID} 0 [NAME]
#include "PoolInterfaces.h"
#include "PoolProxyStubs.h"

#include "com/com.h"
#include "win32/mapping.h"

#include <string>

int main(int argc, char** argv) {
  if (argc < 1) return 2;
  vl::com::ScopedCoInit coinit;
  if (FAILED(coinit.hr()) || FAILED(pool::RegisterProxyStubs())) return 3;
  std::u16string text(argv[0], argv[0] + std::char_traits<char>::length(argv[0]));
  CLSID clsid{};
  if (FAILED(CLSIDFromString(text.c_str(), &clsid))) return 4;
  vl::ComPtr<IProcessPoolServer> server;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, __uuidof(IProcessPoolServer),
                              reinterpret_cast<void**>(server.put()))))
    return 5;
  vl::ComPtr<IUnknown> item;
  LONG kind = 0;
  BSTR id = nullptr;
  if (FAILED(server->GetWork(item.put(), &kind, &id))) return 6;
  SysFreeString(id);
  auto work = item.query<IRecognizeImageWork>();
  if (!work) return 7;
  BSTR languages = nullptr;
  RecognizeImageInputParams params{};
  UINT_PTR size = 0;
  vl::ComPtr<IWorkProgress> progress;
  HRESULT hr = work->GetInputParams(&languages, &params, &size, progress.put());
  SysFreeString(languages);
  if (SUCCEEDED(hr)) {
    const char* given = argc > 2 ? argv[2] : "{5A0B1C2D-3E4F-4A5B-8C6D-7E8F9A0B1C2D}";
    const std::u16string name(given, given + std::char_traits<char>::length(given));
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(size / 2), name.c_str());
    RecognizeImageDescriptor descriptor{};
    hr = mapping ? work->GetInputImage(name.c_str(), &descriptor) : E_FAIL;
    if (mapping) CloseHandle(mapping);
  }
  work->SetStatus(hr);
  return 0;
}
