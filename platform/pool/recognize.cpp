// One page through a real PoolWorker: a GetLangs item first (the languages to check the request
// against), then the RecognizeImage item with the page image; the 'OCR1' block comes back decoded.
#include "pool/recognize.h"

#include "pool/pool_server.h"

#include "win32/string.h"

#include <leptonica/allheaders.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace vl::pool {
namespace {

constexpr char16_t kRecognizeImage[] = u"{2C0321A4-8838-49DF-99BD-AE32B372F67C}";
constexpr char16_t kGetLangs[] = u"{B2B0E1C1-FC3A-428E-B68C-212F716704CC}";
constexpr HRESULT kCancelled = HRESULT(0x800704C7);
// The resolution a page without one is announced at (the worker's own assumption too).
constexpr LONG kDefaultDpi = 300;

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string ProgramFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  return Folder(buf);
}

std::u16string Wide(const std::string& s) { return vl::win32::Utf8ToUtf16(s); }

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// As the worker matches a code: equal, or equal up to where one goes on with "_" or "-".
bool MatchesCode(std::u16string_view token, std::u16string_view code) {
  if (SameNoCase(token, code)) return true;
  if (token.size() == code.size()) return false;
  const std::u16string_view shorter = token.size() < code.size() ? token : code;
  const std::u16string_view longer = token.size() < code.size() ? code : token;
  const char16_t next = longer[shorter.size()];
  return (next == u'_' || next == u'-') && SameNoCase(shorter, longer.substr(0, shorter.size()));
}

// The tokens of a language text as the worker splits it; negated tokens are left out.
std::vector<std::u16string> LanguageTokens(const std::u16string& text) {
  std::vector<std::u16string> tokens;
  auto separator = [](char16_t c) { return c <= u' ' || c == u'+' || c == u',' || c == u';'; };
  for (size_t i = 0; i < text.size();) {
    if (separator(text[i])) {
      ++i;
      continue;
    }
    const bool negated = text[i] == u'!' || text[i] == u'~';
    if (negated) ++i;
    const size_t start = i;
    while (i < text.size() && !separator(text[i])) ++i;
    if (!negated) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

// The codes of a GetLangs block: four strings per language, the code last.
std::vector<std::u16string> LanguageCodes(const std::vector<BYTE>& block) {
  std::vector<std::u16string> strings, codes;
  size_t used = 0;
  if (FAILED(DecodeStringTable(block.data(), block.size(), &strings, &used)) || used != block.size()) return codes;
  for (size_t i = 3; i < strings.size(); i += 4) codes.push_back(strings[i]);
  return codes;
}

// The resolution a PNG, JPEG or TIFF file states; 0 when it states none.
LONG FileResolution(const std::string& path) {
  setMsgSeverity(L_SEVERITY_NONE);
  l_int32 format = IFF_UNKNOWN;
  if (findFileFormat(path.c_str(), &format)) return 0;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return 0;
  l_int32 x = 0, y = 0;
  if (format == IFF_PNG) {
    fgetPngResolution(file, &x, &y);
  } else if (format == IFF_JFIF_JPEG) {
    fgetJpegResolution(file, &x, &y);
  } else if (L_FORMAT_IS_TIFF(format)) {
    getTiffResolution(file, &x, &y);
  }
  std::fclose(file);
  return y > 0 ? LONG(y) : 0;
}

LONG BytesPerPixel(LONG format) { return format == LONG(PagePixelFormat::Bgr24) ? 3 : 1; }

HRESULT Run(const PageImageView& image, LONG pixelFormat, const RecognizeOptions& options, RecognizeOutcome* out) {
  if (!image.pixels || image.width <= 0 || image.height <= 0 || image.bytesPerRow <= 0 ||
      int64_t(image.bytesPerRow) < int64_t(image.width) * BytesPerPixel(LONG(image.format)))
    return E_INVALIDARG;
  const LONG yDpi = options.dpi > 0 ? options.dpi : image.yDpi > 0 ? image.yDpi : kDefaultDpi;
  const LONG xDpi = options.dpi > 0 ? options.dpi : image.xDpi > 0 ? image.xDpi : yDpi;
  if (options.dpi < 0) return E_INVALIDARG;

  const std::string worker = options.workerPath.empty() ? ProgramFolder() + "/PoolWorker" : options.workerPath;
  EngineInit init;
  init.engineFolder = Wide(options.engineFolder.empty() ? Folder(worker) + "/kestrel" : options.engineFolder);
  init.dataFolder = Wide(options.dataFolder);

  PoolServer server;
  HRESULT hr = server.Start();
  if (FAILED(hr)) return hr;
  server.SetWorkerStderr(options.workerStderr);
  server.AddWork(0, kGetLangs);
  server.LastItem().init = init;
  server.AddWork(0, kRecognizeImage);
  server.LastItem().init = init;
  auto input = std::make_shared<RecognizeInput>();
  input->languages = options.languages;
  input->pixels = image.pixels;
  input->width = image.width;
  input->height = image.height;
  input->bytesPerRow = image.bytesPerRow;
  input->xResolution = xDpi;
  input->yResolution = yDpi;
  input->pixelFormat = pixelFormat;
  input->progress = options.progress;
  input->cancelled = options.cancelled;
  // The languages are known once the GetLangs item has run, before the page is asked for.
  input->beforeInput = [&server, out, languages = options.languages]() -> HRESULT {
    const WorkItem& langs = server.items()[0];
    if (langs.statuses.empty()) return E_FAIL;
    if (FAILED(langs.statuses.back())) return langs.statuses.back();
    out->languages = LanguageCodes(langs.result);
    for (const std::u16string& token : LanguageTokens(languages)) {
      bool known = false;
      for (const std::u16string& code : out->languages) known = known || MatchesCode(token, code);
      if (!known || token.size() < 2) out->unknownLanguages.push_back(token);
    }
    return out->unknownLanguages.empty() ? S_OK : E_INVALIDARG;
  };
  server.LastItem().recognize = input;

  hr = server.RunWorker(worker, options.push, &out->workerExitCode);
  if (FAILED(hr)) return hr;
  const WorkItem& item = server.items()[1];
  out->doWork = item.doWorkResult;
  out->progress = item.progress;
  out->mappingName = item.mappingName;
  out->block = item.result;
  out->reported = !item.statuses.empty();
  if (!out->unknownLanguages.empty()) {
    out->status = E_INVALIDARG;
  } else if (out->reported) {
    out->status = item.statuses.back();
  } else if (server.handedOut() < 2) {
    // The worker ended before it asked for the item.
    out->status = E_FAIL;
  } else if (options.push) {
    out->status = item.doWorkResult;
  } else {
    // Pull mode drops the executor's result: only a stop that the item asked for is known.
    out->status = item.cancelAnswered ? kCancelled : E_FAIL;
  }
  if (FAILED(out->status)) return out->status;
  hr = DecodeOcrBlock(out->block.data(), out->block.size(), &out->page);
  if (FAILED(hr)) out->status = hr;
  return hr;
}

}  // namespace

HRESULT RecognizeImageAs(const PageImageView& image, LONG pixelFormat, const RecognizeOptions& options,
                         RecognizeOutcome* outcome) {
  if (!outcome) return E_POINTER;
  *outcome = {};
  const HRESULT hr = Run(image, pixelFormat, options, outcome);
  outcome->status = hr;
  return hr;
}

HRESULT RecognizeImageBuffer(const PageImageView& image, const RecognizeOptions& options, RecognizeOutcome* outcome) {
  if (image.format != PagePixelFormat::Grey8 && image.format != PagePixelFormat::Bgr24) return E_INVALIDARG;
  return RecognizeImageAs(image, LONG(image.format), options, outcome);
}

HRESULT RecognizeImageFile(const std::string& path, const RecognizeOptions& options, RecognizeOutcome* outcome) {
  if (!outcome) return E_POINTER;
  *outcome = {};
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    outcome->status = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return outcome->status;
  }
  // Grey pages stay grey; anything with colour becomes 24-bit B, G, R.
  cv::Mat mat = cv::imread(path, cv::IMREAD_ANYCOLOR);
  if (mat.empty()) {
    outcome->status = E_INVALIDARG;
    return outcome->status;
  }
  if (mat.channels() == 4) cv::cvtColor(mat, mat, cv::COLOR_BGRA2BGR);
  PageImageView view;
  view.pixels = mat.data;
  view.width = mat.cols;
  view.height = mat.rows;
  view.bytesPerRow = LONG(mat.step[0]);
  view.format = mat.channels() == 1 ? PagePixelFormat::Grey8 : PagePixelFormat::Bgr24;
  view.xDpi = view.yDpi = FileResolution(path);
  return RecognizeImageBuffer(view, options, outcome);
}

}  // namespace vl::pool
