// The editor's readers of what a recognition worker sends back: the 'OCR1' block of a RecognizeImage
// item and the string table of a GetLangs item. A block that reads must hold only indexes inside
// its own arrays. Input: one selector byte (even: 'OCR1' block, odd: GetLangs block), then the block.
#include "fuzz_support.h"

#include "pool/ocr_result.h"
#include "pool/langs_item.h"

#include <cstring>
#include <vector>

namespace {

bool Inside(int32_t first, int32_t count, size_t size) {
  return first >= 0 && count >= 0 && static_cast<size_t>(first) + static_cast<size_t>(count) <= size;
}

void CheckPage(const vl::pool::OcrPage& page) {
  for (const auto& w : page.words) VL_FUZZ_CHECK(Inside(w.firstChar, w.charCount, page.chars.size()));
  for (const auto& l : page.lines) VL_FUZZ_CHECK(Inside(l.firstWord, l.wordCount, page.words.size()));
  for (const auto& b : page.blocks) VL_FUZZ_CHECK(Inside(b.firstLine, b.lineCount, page.lines.size()));
  for (const auto& f : page.fonts) VL_FUZZ_CHECK(f.name < 0 || static_cast<size_t>(f.name) < page.fontNames.size());
  (void)page.Text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vl::fuzz::Input in(data, size);
  const bool langs = in.Byte() & 1;
  // A copy of exactly the block's size, so that a read past its end is seen.
  std::vector<BYTE> block(in.data(), in.data() + in.size());
  if (langs) {
    std::vector<vl::pool::OcrLanguage> languages;
    if (FAILED(vl::pool::DecodeLanguageBlock(block.data(), block.size(), &languages)))
      VL_FUZZ_CHECK(languages.empty());
  } else {
    vl::pool::OcrPage page;
    if (SUCCEEDED(vl::pool::DecodeOcrBlock(block.data(), block.size(), &page)))
      CheckPage(page);
    else
      VL_FUZZ_CHECK(page.chars.empty() && page.words.empty() && page.blocks.empty());
  }
  return 0;
}
