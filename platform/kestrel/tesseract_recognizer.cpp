// Recognition with Tesseract: layout analysis, the resolution check, recognition with progress and
// cancellation, and the result iterator turned into a PageLayout.
#include "kestrel/tesseract_recognizer.h"

#include "kestrel/bstr.h"
#include "kestrel/languages.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

namespace kr {

int EstimateResolution(std::vector<int> lineHeights, int dpi) {
  if (lineHeights.size() < 3 || dpi <= 0) return 0;
  std::sort(lineHeights.begin(), lineHeights.end());
  double median = lineHeights[lineHeights.size() / 2];
  double points = median * 72.0 / dpi;
  if (points >= 4 && points <= 40) return 0;
  double estimate = median * 72.0 / 12.0;
  static constexpr int kUsual[] = {72, 96, 100, 120, 150, 200, 240, 300, 400, 600, 800, 1200};
  int best = kUsual[0];
  for (int usual : kUsual)
    if (std::fabs(std::log(estimate / usual)) < std::fabs(std::log(estimate / best))) best = usual;
  return best;
}

std::vector<int> TextLineHeights(const std::vector<std::pair<int, int>>& lineBoxes) {
  size_t upright = 0;
  for (const auto& [width, height] : lineBoxes) upright += width >= height ? 1 : 0;
  const bool runDown = 2 * upright < lineBoxes.size();
  std::vector<int> heights;
  heights.reserve(lineBoxes.size());
  for (const auto& [width, height] : lineBoxes) heights.push_back(runDown ? width : height);
  return heights;
}

Pix* BilevelFromGrey(const PageImage& image) {
  const size_t width = static_cast<size_t>(image.width);
  auto row = [&](LONG y) {
    return image.pixels + static_cast<size_t>(y) * static_cast<size_t>(image.bytesPerRow);
  };
  for (LONG y = 0; y < image.height; ++y) {
    const uint8_t* r = row(y);
    uint8_t other = 0;  // 0 and 255 go to 0 (+1, halved), everything else above
    for (size_t x = 0; x < width; ++x) other |= static_cast<uint8_t>(static_cast<uint8_t>(r[x] + 1) >> 1);
    if (other) return nullptr;
  }
  Pix* pix = pixCreate(image.width, image.height, 1);
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  static_assert(std::endian::native == std::endian::little);
  for (LONG y = 0; y < image.height; ++y) {
    const uint8_t* r = row(y);
    l_uint32* line = data + static_cast<size_t>(y) * static_cast<size_t>(wpl);
    // Eight pixels a byte, the first the highest bit, black (0) the set one: each black pixel's
    // low bit, moved by the multiplication to bit 63 - i for pixel i (no two land together).
    size_t x = 0;
    for (; x + 8 <= width; x += 8) {
      uint64_t eight;
      std::memcpy(&eight, r + x, 8);
      SET_DATA_BYTE(line, x / 8, static_cast<uint8_t>(((~eight & 0x0101010101010101u) * 0x8040201008040201u) >> 56));
    }
    if (x < width) {
      uint8_t last = 0;
      for (size_t i = x; i < width; ++i) last |= static_cast<uint8_t>((r[i] == 0) << (7 - (i - x)));
      SET_DATA_BYTE(line, x / 8, last);
    }
  }
  pixSetResolution(pix, image.xDpi, image.yDpi);
  return pix;
}

namespace {

namespace fs = std::filesystem;
using tesseract::PageIteratorLevel;

std::vector<std::string> InstalledCodes(const std::string& folder) {
  std::vector<std::string> codes;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().extension() == ".traineddata") codes.push_back(entry.path().stem().string());
  }
  std::sort(codes.begin(), codes.end());
  return codes;
}

struct ProgressContext {
  Monitor* monitor;
  int last = -1;
  bool cancelled = false;
};

bool CancelRequested(void* context, int) { return static_cast<ProgressContext*>(context)->cancelled; }

bool ProgressChanged(tesseract::ETEXT_DESC* desc, int, int, int, int) {
  auto* c = static_cast<ProgressContext*>(desc->cancel_this);
  int percent = std::clamp<int>(desc->progress, 0, 100);
  if (percent != c->last && !c->cancelled) {
    c->last = percent;
    if (c->monitor->OnProgress(percent)) c->cancelled = true;
  }
  return true;
}

// Baseline y at x on the line through (x1, y1) and (x2, y2).
LONG BaselineAt(int x1, int y1, int x2, int y2, int x) {
  if (x2 == x1) return y1;
  return static_cast<LONG>(std::lround(y1 + double(y2 - y1) * (x - x1) / (x2 - x1)));
}

bool Degenerate(const CharInfo& c) { return c.right <= c.left || c.bottom <= c.top; }

// Tesseract gives the characters of a turned text line no width (and sometimes no box): when any
// character of a word has none, the word's own box is shared out among its characters in reading
// order (rotation 0: left to right, 1: downwards, 2: upwards, 3: right to left).
void ShareOutWordBox(std::vector<CharInfo>& chars, size_t first, size_t end, const Rect& word, LONG rotation) {
  if (end <= first || word.right <= word.left || word.bottom <= word.top) return;
  if (std::none_of(chars.begin() + ptrdiff_t(first), chars.begin() + ptrdiff_t(end), Degenerate)) return;
  const bool across = rotation == 0 || rotation == 3;
  const LONG from = across ? word.left : word.top;
  const double length = across ? word.right - word.left : word.bottom - word.top;
  const double n = double(end - first);
  for (size_t k = first; k < end; ++k) {
    const size_t place = rotation == 0 || rotation == 1 ? k - first : end - 1 - k;
    const LONG a = from + LONG(std::lround(length * double(place) / n));
    const LONG b = from + LONG(std::lround(length * double(place + 1) / n));
    CharInfo& c = chars[k];
    if (across) {
      c.left = a, c.right = std::max(b, a + 1), c.top = word.top, c.bottom = word.bottom;
    } else {
      c.top = a, c.bottom = std::max(b, a + 1), c.left = word.left, c.right = word.right;
    }
  }
}

LONG OrientationOf(tesseract::Orientation o) {
  switch (o) {
    case tesseract::ORIENTATION_PAGE_RIGHT: return 1;
    case tesseract::ORIENTATION_PAGE_LEFT: return 2;
    case tesseract::ORIENTATION_PAGE_DOWN: return 3;
    default: return 0;
  }
}

// Tesseract's parallel regions take their team size from the calling thread's OpenMP settings and
// from their own num_threads clauses. Fixed once per thread, at its first page: a dynamic team makes
// the runtime ask the system's load at every region (thousands of times a page), and a full team of
// spinning threads on a busy machine costs many times the work (a pool's workers share the
// processors). With fewer than two processors idle every region runs on the calling thread alone;
// otherwise teams are at most the idle ones (regions with a clause keep it). OMP_NUM_THREADS or
// OMP_THREAD_LIMIT, when set, are the runtime's.
void SetThreadCountOnce() {
  thread_local bool set = false;
  if (set) return;
  set = true;
  omp_set_dynamic(0);
  if (std::getenv("OMP_NUM_THREADS") || std::getenv("OMP_THREAD_LIMIT")) return;
  const int processors = std::max(1, omp_get_num_procs());
  double load = 0;
  const int idle = getloadavg(&load, 1) == 1 ? processors - int(std::lround(load)) : processors;
  if (idle < 2) {
    omp_set_max_active_levels(0);
  } else {
    omp_set_num_threads(std::min(idle, processors));
  }
}

class TesseractRecognizer final : public Recognizer {
 public:
  TesseractRecognizer(std::string folder, std::vector<LanguageInfo> languages)
      : folder_(std::move(folder)), languages_(std::move(languages)) {}

  const std::vector<LanguageInfo>& Languages() const override { return languages_; }

  HRESULT Recognize(const PageImage& image, const std::string& languages, Monitor& monitor, PageLayout* layout,
                    ProcessedImage* processed) override {
    std::lock_guard lock(mutex_);
    SetThreadCountOnce();
    if (!Installed(languages)) return E_INVALIDARG;
    if (HRESULT hr = Load(languages); FAILED(hr)) return hr;
    ProgressContext progress{&monitor};
    if (monitor.OnProgress(0)) return HRESULT_CANCELLED;
    progress.last = 0;

    Pix* pix = nullptr;
    if (image.colorType != KR_COLOR_GRAY8) {
      pix = GreyFromBgr(image);
      if (!pix) return E_OUTOFMEMORY;
      api_->SetImage(pix);
    } else if ((pix = BilevelFromGrey(image))) {
      api_->SetImage(pix);
    } else {
      api_->SetImage(image.pixels, image.width, image.height, 1, image.bytesPerRow);
    }
    api_->SetSourceResolution(image.yDpi);
    HRESULT hr = Run(image, monitor, progress, layout);
    api_->Clear();
    if (pix) pixDestroy(&pix);
    *processed = ProcessedImage{};  // the image is neither turned nor deskewed
    return hr;
  }

 private:
  bool Installed(const std::string& languages) const {
    size_t start = 0;
    while (start <= languages.size()) {
      size_t end = std::min(languages.find('+', start), languages.size());
      std::string code = languages.substr(start, end - start);
      bool known = std::any_of(languages_.begin(), languages_.end(), [&](const LanguageInfo& l) {
        return l.code == code && l.type != KR_LANGUAGE_AUXILIARY;
      });
      if (!known) return false;
      start = end + 1;
    }
    return true;
  }

  HRESULT Load(const std::string& languages) {
    if (api_ && loaded_ == languages) return S_OK;
    api_.reset();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(folder_.c_str(), languages.c_str(), tesseract::OEM_DEFAULT) != 0) return E_FAIL;
    api->SetPageSegMode(tesseract::PSM_AUTO);
    // The recognizer's notes ("Empty page!!" for a page without text) are no errors of the run:
    // they go nowhere rather than onto the caller's stderr.
    api->SetVariable("debug_file", "/dev/null");
    api_ = std::move(api);
    loaded_ = languages;
    return S_OK;
  }

  // Tesseract reads 3-byte pixels as R, G, B; ours are B, G, R, so the grey is made here.
  static Pix* GreyFromBgr(const PageImage& image) {
    Pix* pix = pixCreate(image.width, image.height, 8);
    if (!pix) return nullptr;
    l_uint32* data = pixGetData(pix);
    int wpl = pixGetWpl(pix);
    for (LONG y = 0; y < image.height; ++y) {
      const uint8_t* row = image.pixels + static_cast<size_t>(y) * static_cast<size_t>(image.bytesPerRow);
      l_uint32* line = data + static_cast<size_t>(y) * static_cast<size_t>(wpl);
      for (LONG x = 0; x < image.width; ++x) {
        const uint8_t* p = row + 3 * x;
        int grey = (p[0] * 29 + p[1] * 150 + p[2] * 77 + 128) >> 8;
        SET_DATA_BYTE(line, x, grey);
      }
    }
    pixSetResolution(pix, image.xDpi, image.yDpi);
    return pix;
  }

  HRESULT Run(const PageImage& image, Monitor& monitor, ProgressContext& progress, PageLayout* layout) {
    std::unique_ptr<tesseract::PageIterator> analysis(api_->AnalyseLayout());
    if (analysis) {
      std::vector<std::pair<int, int>> lines;
      analysis->Begin();
      do {
        int l, t, r, b;
        if (analysis->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b)) lines.emplace_back(r - l, b - t);
      } while (analysis->Next(tesseract::RIL_TEXTLINE));
      analysis.reset();
      if (int estimate = EstimateResolution(TextLineHeights(lines), image.yDpi)) {
        std::u16string text = u"Image resolution is incorrect: " + Utf8ToUtf16(std::to_string(estimate)) +
                              u" dpi by the text height, " + Utf8ToUtf16(std::to_string(image.yDpi)) + u" dpi given";
        if (monitor.OnWarning(text)) return HRESULT_CANCELLED;
      }
    }

    tesseract::ETEXT_DESC desc;
    desc.cancel = &CancelRequested;
    desc.cancel_this = &progress;
    desc.progress_callback2 = &ProgressChanged;
    int rc = api_->Recognize(&desc);
    if (progress.cancelled) return HRESULT_CANCELLED;
    if (rc != 0) return E_FAIL;
    BuildLayout(image, layout);
    if (progress.last != 100) monitor.OnProgress(100);
    return S_OK;
  }

  const LanguageInfo* FindLanguage(const char* code) const {
    if (!code) return nullptr;
    for (const LanguageInfo& l : languages_)
      if (l.code == code) return &l;
    return nullptr;
  }

  void BuildLayout(const PageImage& image, PageLayout* layout) {
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (!it) return;
    using tesseract::RIL_BLOCK;
    using tesseract::RIL_PARA;
    using tesseract::RIL_SYMBOL;
    using tesseract::RIL_TEXTLINE;
    using tesseract::RIL_WORD;

    std::vector<BlockInfo> pictures;
    it->Begin();
    do {
      int l, t, r, b;
      if (tesseract::PTIsImageType(it->BlockType()) && it->BoundingBox(RIL_BLOCK, &l, &t, &r, &b)) {
        BlockInfo& p = pictures.emplace_back();
        p.type = KR_BLOCK_PICTURE;
        p.rects.push_back({l, t, r, b});
      }
    } while (it->Next(RIL_BLOCK));

    BlockInfo* block = nullptr;
    ParagraphInfo* para = nullptr;
    LineInfo* line = nullptr;
    int bx1 = 0, by1 = 0, bx2 = 0, by2 = 0;  // the line's baseline
    bool haveBaseline = false;
    CharInfo word;                           // attributes shared by the word's characters
    // The word being read: its paragraph, its first character and its box.
    ParagraphInfo* wordPara = nullptr;
    size_t wordFirst = 0;
    Rect wordBox;
    LONG wordRotation = 0;
    auto endWord = [&] {
      if (wordPara) ShareOutWordBox(wordPara->chars, wordFirst, wordPara->chars.size(), wordBox, wordRotation);
      wordPara = nullptr;
    };
    it->Begin();
    do {
      // A block, paragraph or line begins only where a word does; the higher levels are asked
      // only there (each question walks the line again).
      const bool wordStart = it->IsAtBeginningOf(RIL_WORD);
      if (wordStart) endWord();
      if (it->Empty(RIL_SYMBOL)) continue;
      int l, t, r, b;
      if ((wordStart && it->IsAtBeginningOf(RIL_BLOCK)) || !block) {
        if (!tesseract::PTIsTextType(it->BlockType())) {
          block = nullptr;
          continue;
        }
        block = &layout->blocks.emplace_back();
        block->type = KR_BLOCK_TEXT;
        if (it->BoundingBox(RIL_BLOCK, &l, &t, &r, &b)) block->rects.push_back({l, t, r, b});
        tesseract::Orientation o;
        tesseract::WritingDirection wd;
        tesseract::TextlineOrder order;
        float deskew;
        it->Orientation(&o, &wd, &order, &deskew);
        block->rotation = OrientationOf(o);
        para = nullptr;
      }
      if ((wordStart && it->IsAtBeginningOf(RIL_PARA)) || !para) {
        para = &block->paragraphs.emplace_back();
        line = nullptr;
      }
      if ((wordStart && it->IsAtBeginningOf(RIL_TEXTLINE)) || !line) {
        if (line) Separator(para, u'\n');
        line = &para->lines.emplace_back();
        line->firstChar = static_cast<LONG>(para->text.size());
        if (it->BoundingBox(RIL_TEXTLINE, &l, &t, &r, &b)) *line = {l, t, r, b, KR_NO_BASELINE, line->firstChar, 0};
        haveBaseline = block->rotation == 0 && it->Baseline(RIL_TEXTLINE, &bx1, &by1, &bx2, &by2);
        if (haveBaseline) line->baseline = BaselineAt(bx1, by1, bx2, by2, (line->left + line->right) / 2);
      }
      if (wordStart) {
        if (static_cast<LONG>(para->text.size()) > line->firstChar) Separator(para, u' ');
        para->wordStarts.push_back(static_cast<LONG>(para->text.size()));
        word = WordAttributes(*it, *line, image.yDpi);
        wordPara = para;
        wordFirst = para->chars.size();
        wordBox = it->BoundingBox(RIL_WORD, &l, &t, &r, &b) ? Rect{l, t, r, b}
                                                            : Rect{line->left, line->top, line->right, line->bottom};
        wordRotation = block->rotation;
      }
      std::unique_ptr<char[]> text(it->GetUTF8Text(RIL_SYMBOL));
      if (!text) continue;
      CharInfo c = word;
      if (it->BoundingBox(RIL_SYMBOL, &l, &t, &r, &b)) c.left = l, c.top = t, c.right = r, c.bottom = b;
      if (haveBaseline) c.baseline = BaselineAt(bx1, by1, bx2, by2, (c.left + c.right) / 2);
      c.confidence = static_cast<LONG>(std::lround(std::clamp(it->Confidence(RIL_SYMBOL), 0.0f, 100.0f)));
      for (char16_t unit : Utf8ToUtf16(text.get())) {
        para->text.push_back(unit);
        para->chars.push_back(c);
      }
      line->charCount = static_cast<LONG>(para->text.size()) - line->firstChar;
    } while (it->Next(RIL_SYMBOL));
    endWord();

    for (BlockInfo& p : pictures) layout->blocks.push_back(std::move(p));
  }

  static void Separator(ParagraphInfo* para, char16_t unit) {
    para->text.push_back(unit);
    para->chars.push_back(CharInfo{});
  }

  CharInfo WordAttributes(const tesseract::ResultIterator& it, const LineInfo& line, int dpi) const {
    CharInfo c;
    if (const LanguageInfo* l = FindLanguage(it.WordRecognitionLanguage())) {
      c.languageId = l->lcid;
      c.languageName = l->internalName;
    }
    bool bold = false, italic = false, underlined = false, monospace = false, serif = false, smallcaps = false;
    int pointsize = 0, fontId = 0;
    const char* font =
        it.WordFontAttributes(&bold, &italic, &underlined, &monospace, &serif, &smallcaps, &pointsize, &fontId);
    if (font) {
      c.fontName = Utf8ToUtf16(font);
      c.bold = bold, c.italic = italic, c.underlined = underlined, c.smallCaps = smallcaps;
      c.fontFamily = monospace ? KR_FONT_FIXED : serif ? KR_FONT_SERIF : KR_FONT_SANS;
    }
    // Without font attributes (the LSTM recogniser gives none) the line height stands for the size.
    c.fontSize = pointsize > 0 ? pointsize * 20
                               : static_cast<LONG>(std::lround((line.bottom - line.top) * 1440.0 / std::max(dpi, 1)));
    return c;
  }

  std::string folder_;
  std::vector<LanguageInfo> languages_;
  std::mutex mutex_;
  std::unique_ptr<tesseract::TessBaseAPI> api_;
  std::string loaded_;
};

}  // namespace

HRESULT CreateTesseractRecognizer(const std::string& dataFolder, std::shared_ptr<Recognizer>* out) {
  if (!out) return E_POINTER;
  out->reset();
  std::string folder = dataFolder;
  if (folder.empty()) {
    const char* env = std::getenv("TESSDATA_PREFIX");
    folder = env && *env ? env : "/usr/share/tesseract-ocr/5/tessdata";
  }
  std::vector<std::string> codes = InstalledCodes(folder);
  if (codes.empty()) {  // the older convention names the folder above tessdata
    std::vector<std::string> below = InstalledCodes((fs::path(folder) / "tessdata").string());
    if (!below.empty()) folder = (fs::path(folder) / "tessdata").string(), codes = std::move(below);
  }
  std::vector<LanguageInfo> languages;
  for (const std::string& code : codes) languages.push_back(DescribeLanguage(code));
  bool anyText = std::any_of(languages.begin(), languages.end(),
                             [](const LanguageInfo& l) { return l.type != KR_LANGUAGE_AUXILIARY; });
  if (!anyText) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  *out = std::make_shared<TesseractRecognizer>(std::move(folder), std::move(languages));
  return S_OK;
}

}  // namespace kr
