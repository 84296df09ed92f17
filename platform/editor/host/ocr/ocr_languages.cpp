// The editor's OCR language provider: the languages whose recognition data is installed, read from
// the names of the data folder's *.traineddata files.
#include "editor/host/host_internal.h"

#include "editor/sdk/ocr_languages.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace vl::editor {
namespace {

// Lists OCR languages by scanning a folder for data files and giving each file's stem a display
// name. The provider scans anew on each GetLanguages call and hands the sorted result to a
// collection that keeps its own copy, so a list already given out does not follow later changes in
// the folder. The folder comes from the host's configuration, then the environment, then a fixed
// path.
struct Language {
  std::u16string code, name;
};

std::u16string DisplayName(const std::u16string& code) {
  static const std::pair<const char16_t*, const char16_t*> kNames[] = {
      {u"eng", u"English"}, {u"deu", u"German"},  {u"fra", u"French"},     {u"spa", u"Spanish"},
      {u"ita", u"Italian"}, {u"por", u"Portuguese"}, {u"nld", u"Dutch"},   {u"pol", u"Polish"},
      {u"ces", u"Czech"},   {u"rus", u"Russian"}, {u"dan", u"Danish"},     {u"swe", u"Swedish"},
  };
  for (auto& [c, name] : kNames)
    if (code == c) return name;
  // A code missing from the table serves as its own name, so jpn.traineddata is listed as "jpn".
  return code;
}

class LanguageList : public ComObject<ILanguageCollection> {
 public:
  explicit LanguageList(std::vector<Language> languages) : languages_(std::move(languages)) {}
  HRESULT STDMETHODCALLTYPE GetCount(int* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<int>(languages_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItem(int index, BSTR* code, BSTR* displayName, BSTR* nativeName) override {
    // The size is cast to int so that a negative index is compared as signed and refused.
    if (index < 0 || index >= static_cast<int>(languages_.size())) return E_INVALIDARG;
    const Language& l = languages_[index];
    // Each out string is optional: a null pointer skips it.
    if (code && !(*code = NewBstr(l.code))) return E_OUTOFMEMORY;
    if (displayName && !(*displayName = NewBstr(l.name))) return E_OUTOFMEMORY;
    if (nativeName && !(*nativeName = NewBstr(u""))) return E_OUTOFMEMORY;
    return S_OK;
  }

 private:
  // Not changed after construction, so an index keeps its meaning for the life of the collection.
  std::vector<Language> languages_;
};

class OcrLanguageProvider : public ComObject<IOcrLanguageProvider> {
 public:
  explicit OcrLanguageProvider(std::filesystem::path folder) : folder_(std::move(folder)) {}
  HRESULT STDMETHODCALLTYPE GetLanguages(ILanguageCollection** languages) override {
    if (!languages) return E_POINTER;
    *languages = nullptr;
    std::vector<Language> found;
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable folder from throwing; the loop just
    // ends, with whatever was found so far.
    for (auto it = std::filesystem::directory_iterator(folder_, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
      const std::filesystem::path& file = it->path();
      if (file.extension() != ".traineddata") continue;
      // Only the last extension is removed: chi_sim.traineddata gives "chi_sim".
      std::u16string code = ToUtf16(file.stem().string());
      if (code.empty() || code == u"osd") continue;  // orientation data, no language
      found.push_back({code, DisplayName(code)});
    }
    // A folder that can't be opened and one without language data give the same result.
    if (found.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // Directory order is unspecified; sorting by code gives the same indexes for the same set of
    // files.
    std::sort(found.begin(), found.end(), [](const Language& a, const Language& b) { return a.code < b.code; });
    *languages = MakeCom<LanguageList>(std::move(found)).detach();
    return *languages ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace

std::filesystem::path OcrDataFolder(const HostState& state) {
  if (!state.config.ocrDataFolder.empty()) return state.config.ocrDataFolder;
  // An environment variable that is set but empty counts as unset.
  const char* env = std::getenv("TESSDATA_PREFIX");
  return env && *env ? std::filesystem::path(env) : std::filesystem::path("/usr/share/tesseract-ocr/5/tessdata");
}

HRESULT NewOcrLanguageProvider(HostState& state, IOcrLanguageProvider** provider) {
  if (!provider) return E_POINTER;
  *provider = MakeCom<OcrLanguageProvider>(OcrDataFolder(state)).detach();
  return *provider ? S_OK : E_OUTOFMEMORY;
}

}  // namespace vl::editor
