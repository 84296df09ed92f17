// Page images through a real PoolWorker: a GetLangs item first (the languages to check the request
// against), then one RecognizeImage item per page; the 'OCR1' blocks come back decoded.
#include "pool/recognize.h"

#include "pool/langs_item.h"
#include "pool/pool_server.h"
#include "pool/worker_start.h"


#include "com/com.h"
#include "com/marshal.h"

#include "win32/string.h"

#include <leptonica/allheaders.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <thread>

namespace vl::pool {
namespace {

constexpr char16_t kRecognizeImage[] = u"{2C0321A4-8838-49DF-99BD-AE32B372F67C}";
constexpr char16_t kGetLangs[] = u"{B2B0E1C1-FC3A-428E-B68C-212F716704CC}";
// The resolution a page without one is announced at (the worker's own assumption too).
constexpr LONG kDefaultDpi = 300;

// The codes of a GetLangs block: the languages the worker has, as it names them.
std::vector<std::u16string> CodesOf(const std::vector<BYTE>& block) {
  std::vector<std::u16string> codes;
  std::vector<OcrLanguage> languages;
  if (SUCCEEDED(DecodeLanguageBlock(block.data(), block.size(), &languages)))
    for (OcrLanguage& l : languages) codes.push_back(std::move(l.code));
  return codes;
}

// The requested codes ("+", "," or white space between them) that name none of the worker's
// languages: a request is only sent with codes the worker listed.
std::vector<std::u16string> UnlistedCodes(std::u16string_view request, const std::vector<std::u16string>& codes) {
  std::vector<std::u16string> unlisted;
  auto separator = [](char16_t c) { return c <= u' ' || c == u'+' || c == u','; };
  for (size_t i = 0; i < request.size();) {
    if (separator(request[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < request.size() && !separator(request[i])) ++i;
    const std::u16string token(request.substr(start, i - start));
    const bool listed = std::any_of(codes.begin(), codes.end(), [&](const std::u16string& code) {
      return vl::win32::CompareNoCase(code.c_str(), token.c_str()) == 0;
    });
    if (!listed) unlisted.push_back(token);
  }
  return unlisted;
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

// The pages a file holds: a TIFF can hold several (a fax, a scanner's batch); other kinds one.
int FilePages(const std::string& path, l_int32 format) {
  if (!L_FORMAT_IS_TIFF(format)) return 1;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return 1;
  l_int32 pages = 1;
  if (tiffGetCount(file, &pages) || pages < 1) pages = 1;
  std::fclose(file);
  return pages;
}

// A page image read from a file, in the pool's own pixels.
struct PageImage {
  std::vector<BYTE> pixels;
  PageImageView view;
};

// Grey pages stay grey (bilevel and palette ones of grey become 8-bit grey); anything with colour
// becomes 24-bit B, G, R. A page with alpha is the page as shown over white: the colour under its
// transparent pixels is often black, which would hide the ink.
bool ReadPageImage(const std::string& path, PageImage* out) {
  std::unique_ptr<Pix, void (*)(Pix*)> pix(pixRead(path.c_str()), [](Pix* p) { pixDestroy(&p); });
  if (!pix) return false;
  if (pixGetColormap(pix.get())) pix.reset(pixRemoveColormap(pix.get(), REMOVE_CMAP_BASED_ON_SRC));
  if (!pix) return false;
  if (pixGetDepth(pix.get()) == 32 && pixGetSpp(pix.get()) == 4) {
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    const bool greyWithAlpha = pixReadHeader(path.c_str(), &format, &w, &h, &bps, &spp, &cmap) == 0 && spp == 2;
    pix.reset(pixAlphaBlendUniform(pix.get(), 0xffffff00));
    if (pix && greyWithAlpha) pix.reset(pixConvertRGBToLuminance(pix.get()));
    if (!pix) return false;
  }
  const l_int32 depth = pixGetDepth(pix.get());
  // A bilevel page becomes grey bytes as it is copied out, without an 8-bit page between.
  const bool bilevel = depth == 1;
  if (depth == 2 || depth == 4) {
    pix.reset(pixConvertTo8(pix.get(), 0));
  } else if (depth == 16) {
    pix.reset(pixConvert16To8(pix.get(), L_MS_BYTE));
  } else if (depth != 1 && depth != 8 && depth != 32) {
    return false;
  }
  if (!pix) return false;
  const l_int32 width = pixGetWidth(pix.get()), height = pixGetHeight(pix.get());
  if (width <= 0 || height <= 0 || int64_t(width) * height > (int64_t(1) << 31)) return false;
  const bool colour = pixGetDepth(pix.get()) == 32;
  const size_t stride = (size_t(width) * (colour ? 3 : 1) + 3) & ~size_t(3);
  out->pixels.assign(stride * size_t(height), 0);
  const l_uint32* data = pixGetData(pix.get());
  const l_int32 wpl = pixGetWpl(pix.get());
  for (l_int32 y = 0; y < height; ++y) {
    const l_uint32* line = data + size_t(y) * size_t(wpl);
    BYTE* row = out->pixels.data() + size_t(y) * stride;
    if (colour) {
      for (l_int32 x = 0; x < width; ++x) {
        const l_uint32 word = line[x];
        row[3 * x] = BYTE(word >> L_BLUE_SHIFT);
        row[3 * x + 1] = BYTE(word >> L_GREEN_SHIFT);
        row[3 * x + 2] = BYTE(word >> L_RED_SHIFT);
      }
    } else if (bilevel) {
      for (l_int32 x = 0; x < width; x += 8) {
        const unsigned eight = GET_DATA_BYTE(line, x / 8);  // the first pixel highest, ink set
        for (l_int32 i = 0; i < std::min(8, width - x); ++i) row[x + i] = (eight >> (7 - i)) & 1 ? 0 : 255;
      }
    } else {
      for (l_int32 x = 0; x < width; ++x) row[x] = BYTE(GET_DATA_BYTE(line, x));
    }
  }
  out->view.pixels = out->pixels.data();
  out->view.width = width;
  out->view.height = height;
  out->view.bytesPerRow = LONG(stride);
  out->view.format = colour ? PagePixelFormat::Bgr24 : PagePixelFormat::Grey8;
  return true;
}

LONG BytesPerPixel(LONG format) { return format == LONG(PagePixelFormat::Bgr24) ? 3 : 1; }

HRESULT CheckImage(const PageImageView& image) {
  if (!image.pixels || image.width <= 0 || image.height <= 0 || image.bytesPerRow <= 0 ||
      int64_t(image.bytesPerRow) < int64_t(image.width) * BytesPerPixel(LONG(image.format)))
    return E_INVALIDARG;
  return S_OK;
}

// How the worker ended, once it has.
struct WorkerEnd {
  int signal = 0;
  bool silent = false;
};

// What the worker told a page's item, as RecognizeImageBuffer reports it; `end` is set when the
// worker ended on this page.
RecognizeOutcome OutcomeOf(const WorkItem& item, bool push, const std::vector<std::u16string>& languages,
                           const std::vector<std::u16string>& unknown, const WorkerEnd* end) {
  RecognizeOutcome out;
  if (end) {
    out.workerSignal = end->signal;
    out.workerSilent = end->silent;
  }
  out.doWork = item.doWorkResult;
  out.progress = item.progress;
  out.mappingName = item.mappingName;
  out.block = item.result;
  out.reported = !item.statuses.empty();
  out.languages = languages;
  out.unknownLanguages = unknown;
  if (!unknown.empty()) {
    out.status = E_INVALIDARG;
  } else if (out.reported) {
    out.status = item.statuses.back();
  } else if (end && end->silent) {
    out.status = RPC_E_TIMEOUT;
  } else if (end && end->signal) {
    out.status = RPC_S_SERVER_UNAVAILABLE;
  } else if (push) {
    out.status = item.doWorkResult;
  } else {
    // Pull mode drops the executor's result: only a stop that the item asked for is known.
    out.status = item.cancelAnswered ? HRESULT_CANCELLED : E_FAIL;
  }
  if (SUCCEEDED(out.status)) {
    const HRESULT hr = DecodeOcrBlock(out.block.data(), out.block.size(), &out.page);
    if (FAILED(hr)) out.status = hr;
  }
  return out;
}

// The session: a GetLangs item first (the languages to check the request against), then one
// RecognizeImage item per page, each added when the worker asks for work. formatOverride, when not
// 0, replaces the pixel format the descriptor announces.
HRESULT RunSession(const RecognizeOptions& options, LONG formatOverride, const RecognizeSession::NextPage& next,
                   const RecognizeSession::PageDone& done, int* exitCode, WorkerEnd* workerEnd) {
  *exitCode = -1;
  *workerEnd = {};
  if (options.dpi < 0) return E_INVALIDARG;
  const std::string worker = WorkerProgram(options.workerPath);
  PoolServer server;
  HRESULT hr = StartPool(server, options.workerStderr);
  if (FAILED(hr)) return hr;
  server.SetSilenceTimeout(options.workerSilenceMs);
  const EngineInit init = EngineInitFor(worker, options.engineFolder, options.dataFolder);
  server.AddWork(0, kGetLangs);
  server.LastItem().init = init;

  // The languages are known once the GetLangs item has run, before the first page is asked for.
  bool checked = false;
  HRESULT langsResult = S_OK;
  std::vector<std::u16string> languages, unknown;
  auto checkLanguages = [&]() -> HRESULT {
    if (checked) return langsResult;
    checked = true;
    const WorkItem& langs = server.items()[0];
    if (langs.statuses.empty()) return langsResult = E_FAIL;
    if (FAILED(langs.statuses.back())) return langsResult = langs.statuses.back();
    languages = CodesOf(langs.result);
    unknown = UnlistedCodes(options.languages, languages);
    return langsResult = unknown.empty() ? S_OK : E_INVALIDARG;
  };

  HRESULT failure = S_OK;  // the first failure, which ends the session
  bool asked = false;      // the worker asked for work after the languages
  size_t pages = 0;        // pages handed to the worker
  bool onPage = false;     // the last of them is not handed back yet
  std::vector<BYTE> noPixels;
  const WorkerEnd* ended = nullptr;  // set once the worker has ended
  WorkerEnd end;
  auto handBack = [&] {
    if (!onPage) return;
    onPage = false;
    RecognizeOutcome outcome = OutcomeOf(server.items().back(), options.push, languages, unknown, ended);
    const HRESULT r = done(pages - 1, outcome);
    if (FAILED(r) && SUCCEEDED(failure)) failure = r;
  };
  server.SetWorkSource([&]() -> bool {
    asked = true;
    handBack();
    if (FAILED(failure)) return false;
    PageImageView image;
    HRESULT r = next(pages, &image);
    if (SUCCEEDED(r) && r != S_FALSE) r = CheckImage(image);
    if (FAILED(r)) failure = r;
    if (r != S_OK) return false;
    const LONG yDpi = options.dpi > 0 ? options.dpi : image.yDpi > 0 ? image.yDpi : kDefaultDpi;
    const LONG xDpi = options.dpi > 0 ? options.dpi : image.xDpi > 0 ? image.xDpi : yDpi;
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
    input->pixelFormat = formatOverride ? formatOverride : LONG(image.format);
    input->pageIndex = LONG(pages);
    input->progress = options.progress;
    input->cancelled = options.cancelled;
    input->beforeInput = checkLanguages;
    server.LastItem().recognize = input;
    ++pages;
    onPage = true;
    return true;
  });

  hr = server.RunWorker(worker, options.push, exitCode);
  end = {server.workerSignal(), server.workerSilent()};
  ended = &end;
  *workerEnd = end;
  handBack();  // the worker ended on a page
  if (FAILED(hr)) return hr;
  if (FAILED(failure)) return failure;
  // The worker ended before it asked for the pages.
  return asked ? S_OK : E_FAIL;
}

// One page in a session of its own; the outcome also says how the worker ended.
HRESULT RecognizeOnePage(const RecognizeOptions& options, LONG formatOverride, const RecognizeSession::NextPage& next,
                         RecognizeOutcome* outcome) {
  bool handedBack = false;
  auto done = [&](size_t, RecognizeOutcome& result) -> HRESULT {
    *outcome = std::move(result);
    handedBack = true;
    return S_OK;
  };
  int exitCode = -1;
  WorkerEnd end;
  const HRESULT hr = RunSession(options, formatOverride, next, done, &exitCode, &end);
  outcome->workerExitCode = exitCode;
  outcome->workerSignal = end.signal;
  outcome->workerSilent = end.silent;
  // Without the page's own outcome, why the session ended is the answer.
  if (!handedBack)
    outcome->status = FAILED(hr) ? hr : end.silent ? RPC_E_TIMEOUT : end.signal ? RPC_S_SERVER_UNAVAILABLE : E_FAIL;
  return outcome->status;
}

}  // namespace

HRESULT RecognizeSession::Run(const NextPage& next, const PageDone& done) {
  if (!next || !done) return E_INVALIDARG;
  WorkerEnd end;
  return RunSession(options_, 0, next, done, &workerExitCode_, &end);
}

HRESULT RecognizeImageAs(const PageImageView& image, LONG pixelFormat, const RecognizeOptions& options,
                         RecognizeOutcome* outcome) {
  if (!outcome) return E_POINTER;
  *outcome = {};
  outcome->status = CheckImage(image);
  if (FAILED(outcome->status)) return outcome->status;
  auto next = [&](size_t page, PageImageView* view) -> HRESULT {
    if (page > 0) return S_FALSE;
    *view = image;
    return S_OK;
  };
  return RecognizeOnePage(options, pixelFormat, next, outcome);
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
  setMsgSeverity(L_SEVERITY_NONE);
  // A file of no image kind starts no worker.
  l_int32 kind = IFF_UNKNOWN;
  if (findFileFormat(path.c_str(), &kind) || kind == IFF_UNKNOWN) {
    outcome->imageUnreadable = true;
    outcome->status = E_INVALIDARG;
    return outcome->status;
  }
  // The page is read while the worker starts (its process, libraries and engine), which would
  // otherwise only begin once the page was read.
  PageImage image;
  bool readable = false;
  std::thread reader([&] {
    try {
      readable = ReadPageImage(path, &image);
      if (readable) image.view.xDpi = image.view.yDpi = FileResolution(path);
    } catch (const std::bad_alloc&) {
      readable = false;
    }
  });
  struct Join {
    std::thread& thread;
    ~Join() {
      if (thread.joinable()) thread.join();
    }
  } join{reader};
  auto next = [&](size_t page, PageImageView* view) -> HRESULT {
    if (page > 0) return S_FALSE;
    reader.join();
    if (!readable) {
      outcome->imageUnreadable = true;
      return E_INVALIDARG;
    }
    *view = image.view;
    return S_OK;
  };
  const HRESULT hr = RecognizeOnePage(options, 0, next, outcome);
  if (!outcome->imageUnreadable) outcome->filePages = FilePages(path, kind);
  return hr;
}

}  // namespace vl::pool
