// The editor's reading of the 'OCR1' block: a well-formed block becomes words with boxes in the
// input image, and a block whose sizes or indexes disagree is refused whole, never read past.
#include "pool/ocr_result.h"

#include "scripted_page.h"

#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using vl::test::HrIs;

// Feeds the decoder a known good block, an empty one and copies spoiled in one place, and checks
// either the decoded page or a refusal that leaves the page empty. The good block comes from the
// scripted page helper; tests overwrite it at fixed byte offsets, so a change to its layout means
// working those offsets out again. The write helper copies four bytes in host order and needs the
// whole field to lie inside the block.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

TEST(OcrResultTest, ScriptedBlockReadsAsOneWordInItsLine) {
  const std::vector<uint8_t> block = pooltest::ExpectedScriptedBlock();
  vl::pool::OcrPage page;
  ASSERT_THAT(vl::pool::DecodeOcrBlock(block.data(), block.size(), &page), HrIs(S_OK));
  ASSERT_EQ(page.chars.size(), 2u);
  ASSERT_EQ(page.words.size(), 1u);
  ASSERT_EQ(page.lines.size(), 1u);
  ASSERT_EQ(page.blocks.size(), 1u);
  ASSERT_EQ(page.fonts.size(), 1u);
  EXPECT_EQ(page.Text(), u"ab");
  const auto& b = page.chars[1].box;
  EXPECT_EQ(b.left, 15);
  EXPECT_EQ(b.top, 10);
  EXPECT_EQ(b.right, 20);
  EXPECT_EQ(b.bottom, 18);
  EXPECT_EQ(page.chars[1].weight, 1.0f);
  EXPECT_EQ(page.fonts[0].size, 8.0f);
  // A name of -1 is accepted as a font without a name, while index 0 in the same field is refused
  // in the malformed rows below.
  EXPECT_EQ(page.fonts[0].name, -1);
  EXPECT_EQ(page.lines[0].box.left, 10);
  EXPECT_EQ(page.lines[0].box.right, 20);
}

// A block transform (processed image -> input image) moves the boxes: a 90-degree turn of a
// 40 x 30 input maps the processed x onto the input's y.
TEST(OcrResultTest, BoxesAreMappedThroughTheBlockTransform) {
  std::vector<uint8_t> block = pooltest::ExpectedScriptedBlock();
  // Read as x' = -y + 30 and y' = x. The box (10, 10)-(20, 18) gets x from 30 - 18 = 12 to 30 - 10
  // = 20, and y from 10 to 20; the edges must be sorted again after the turn.
  const double turn[6] = {0, 1, -1, 0, 30, 0};
  std::memcpy(block.data() + 352 + 40, turn, sizeof turn);
  vl::pool::OcrPage page;
  ASSERT_THAT(vl::pool::DecodeOcrBlock(block.data(), block.size(), &page), HrIs(S_OK));
  const auto& box = page.words[0].box;  // processed (10, 10)-(20, 18)
  EXPECT_EQ(box.left, 12);
  EXPECT_EQ(box.right, 20);
  EXPECT_EQ(box.top, 10);
  EXPECT_EQ(box.bottom, 20);
}

TEST(OcrResultTest, EmptyBlockAndStringTables) {
  pooltest::Bytes empty;
  // 104 is the 8-byte header, ten empty sections of 8 bytes and two empty string tables of 8
  // bytes.
  empty.U32(0x4F435231).U32(104);
  for (int i = 0; i < 10; ++i) empty.U32(0x4152525F).U32(8);
  empty.U32(0x41535452).U32(8).U32(0x41535452).U32(8);
  vl::pool::OcrPage page;
  ASSERT_THAT(vl::pool::DecodeOcrBlock(empty.data().data(), empty.data().size(), &page), HrIs(S_OK));
  EXPECT_TRUE(page.words.empty());
  EXPECT_EQ(page.Text(), u"");

  // "Arial": a 26-byte table holding one 18-byte entry.
  pooltest::Bytes arial;
  arial.U32(0x41535452).U32(26).U32(0x5354525F).U32(18);
  for (char16_t c : std::u16string(u"Arial")) arial.Put16(c);
  std::vector<std::u16string> strings;
  size_t used = 0;
  ASSERT_THAT(vl::pool::DecodeStringTable(arial.data().data(), arial.data().size(), &strings, &used), HrIs(S_OK));
  EXPECT_EQ(used, 26u);
  EXPECT_EQ(strings, std::vector<std::u16string>{u"Arial"});
  // One byte less than the 26 the table declares, so the size check has to refuse it.
  EXPECT_THAT(vl::pool::DecodeStringTable(arial.data().data(), 25, &strings, &used), HrIs(E_INVALIDARG));
}

TEST(OcrResultTest, MalformedBlocksAreRefusedWhole) {
  struct Row {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
  };
  // The first section starts at 8, with its size at 12 and its records from 16. Two characters of
  // 84 bytes end it at 16 + 168 = 184, where the next tag stands. A size of 8 + 84 + 1 therefore
  // leaves one byte that belongs to no record.
  const Row rows[] = {
      {"one byte short", [](auto& b) { b.pop_back(); }},
      {"one byte more", [](auto& b) { b.push_back(0); }},
      {"total size disagrees", [](auto& b) { PutU32(b, 4, 600); }},
      {"not 'OCR1'", [](auto& b) { PutU32(b, 0, 0x4F435232); }},
      {"not 'ARR_'", [](auto& b) { PutU32(b, 184, 0); }},
      {"characters section past the block", [](auto& b) { PutU32(b, 12, 0x7FFFFFF0); }},
      {"section not whole records", [](auto& b) { PutU32(b, 12, 8 + 84 + 1); }},
      {"word runs past the characters", [](auto& b) { PutU32(b, 228, 3); }},
      {"negative first character", [](auto& b) { PutU32(b, 224, 0xFFFFFFFF); }},
      {"character of no word", [](auto& b) { PutU32(b, 20, 1); }},
      {"font name not in the table", [](auto& b) { PutU32(b, 196, 0); }},
      {"line of no block", [](auto& b) { PutU32(b, 264, 1); }},
      {"string table past the block", [](auto& b) { PutU32(b, 512, 9); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> block = pooltest::ExpectedScriptedBlock();
    row.spoil(block);
    vl::pool::OcrPage page;
    // Words left from before must be gone after a refusal, so the caller cannot take them for the
    // new page's.
    page.words.resize(3);
    EXPECT_THAT(vl::pool::DecodeOcrBlock(block.data(), block.size(), &page), HrIs(E_INVALIDARG));
    EXPECT_TRUE(page.words.empty());
    EXPECT_TRUE(page.chars.empty());
  }
}

}  // namespace
