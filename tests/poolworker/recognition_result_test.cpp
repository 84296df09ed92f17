// The 'OCR1' block byte by byte, the record accessors and the arrays' growth.
#include "RecognitionResult.h"
#include "WorkerSystem.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ocr::RecognizeImage_Result;
using vl::test::HrIs;

// Builds expected bytes value by value, in wire order.
class Expected {
 public:
  // The number helpers copy the value's bytes as they lie in memory, which equals the wire order
  // on a little-endian machine. Each returns the builder so that a record can be written as one
  // chain.
  Expected& u32(uint32_t v) { return raw(&v, 4); }
  Expected& i32(int32_t v) { return raw(&v, 4); }
  Expected& f32(float v) { return raw(&v, 4); }
  Expected& f64(double v) { return raw(&v, 8); }
  // The array reference takes literals of exactly four characters plus the terminator, so a tag of
  // the wrong length doesn't compile.
  Expected& tag(const char (&t)[5]) {  // 'OCR1' is stored as the bytes 31 52 43 4F
    for (int i = 3; i >= 0; --i) bytes.push_back(uint8_t(t[i]));
    return *this;
  }
  // Writes the code units low byte first, with neither length nor terminator. The caller has to
  // put the size in front.
  Expected& text(const std::u16string& s) {
    for (char16_t c : s) {
      bytes.push_back(uint8_t(c & 0xFF));
      bytes.push_back(uint8_t(c >> 8));
    }
    return *this;
  }
  std::vector<uint8_t> bytes;

 private:
  Expected& raw(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
    return *this;
  }
};

TEST(RecognitionResultTest, EmptyResultIsHeaderTenEmptyArraysAndTwoEmptyTables) {
  auto result = vl::MakeCom<RecognizeImage_Result>();
  // The buffer starts larger than needed and filled with 0xFF, so the comparison fails if
  // Serialize leaves the old size or old bytes behind. Sizes include their own 8-byte header,
  // which is why an empty array says 8 and the total is 8 + 10 * 8 + 2 * 8 = 104.
  std::vector<uint8_t> out(500, 0xFF);
  ASSERT_THAT(result->Serialize(&out), HrIs(S_OK));
  Expected e;
  e.tag("OCR1").u32(104);
  for (int i = 0; i < 10; ++i) e.tag("ARR_").u32(8);
  e.tag("ASTR").u32(8).tag("ASTR").u32(8);
  EXPECT_EQ(out, e.bytes);
  // Checks the two ends of the tag against plain numbers, independently of the builder's own
  // reversal.
  EXPECT_EQ(out[0], 0x31);
  EXPECT_EQ(out[3], 0x4F);
}

TEST(RecognitionResultTest, OneOfEachRecordSerialisesFieldByField) {
  auto r = vl::MakeCom<RecognizeImage_Result>();
  ocr::OcrCharRecord ch{};
  ch.code = 0x41;
  ch.word = 0;
  ch.font = 0;
  ch.flags = ocr::kCharAlways | ocr::kCharHorizontal;
  ch.language = -1;
  ch.one = 1.0f;
  ch.rect = {10, 40, 30, 20};
  ch.box = {0, -2, 20, 18};
  ch.baselineStartS = 0;
  ch.baselineStartT = 0;
  ch.baselineEndS = 21;
  ch.baselineEndT = 0;
  ch.baselineStartS2 = 0;
  ch.baselineStartT2 = 0;
  ch.horizontalScale = 1.0f;
  r->characters.Append(ch);
  // The records without named assignments are filled in member order, which is also the order in
  // which the expected bytes list them. Moving a member changes both the meaning of these lines
  // and the stored format.
  r->fonts.Append({0x3, 0, 12.5f, 0xFF102030});
  r->words.Append({0, 0, 0, 1, 2, {0, -2, 20, 18}, ocr::kOrdinaryWord});
  r->lines.Append({0, -1, 0, 1, {0, -2, 20, 18}, {1, 0, 0, -1, 10, 38}});
  ocr::OcrBlockRecord block{};
  block.kind = ocr::kTextBlock;
  block.lineCount = 1;
  block.rect = {10, 40, 30, 20};
  block.transform = {1, 0, 0, 1, 0.5, -0.5};
  block.angle = 90.0f;
  block.parentCell = -1;
  block.barcode = -1;
  block.colour = 0xFF000000;
  r->blocks.Append(block);
  r->cells.Append({0, 0, 1, 0, 0, 1, 2, 3, 4.5f});
  r->grid.Append({0, 0, 0, 3.0f, 1, 2, 3, 4});
  r->barcodes.Append({-1, 0});
  r->fontOrder.Append(0);
  r->fontNameOrder.Append(0);
  r->fontNames = {u"Arial"};
  r->barcodeTexts = {u"X1"};

  std::vector<uint8_t> out;
  ASSERT_THAT(r->Serialize(&out), HrIs(S_OK));

  Expected e;
  // The 88 is the block header plus ten array headers. Then come the record sizes in array order,
  // from 84 for a character to 4 for each order entry, and last the two string tables. The sum is
  // 550.
  const uint32_t total = 88 + 84 + 16 + 40 + 80 + 112 + 36 + 32 + 8 + 4 + 4 + 26 + 20;
  e.tag("OCR1").u32(total);
  e.tag("ARR_").u32(8 + 84).u32(0x41).i32(0).i32(0).u32(3).i32(-1).f32(1);
  e.f32(10).f32(40).f32(30).f32(20).f32(0).f32(-2).f32(20).f32(18);
  e.f32(0).f32(0).f32(21).f32(0).f32(0).f32(0).f32(1);
  e.tag("ARR_").u32(8 + 16).u32(3).i32(0).f32(12.5f).u32(0xFF102030);
  e.tag("ARR_").u32(8 + 40).i32(0).i32(0).i32(0).i32(1).i32(2).f32(0).f32(-2).f32(20).f32(18).i32(0);
  e.tag("ARR_").u32(8 + 80).i32(0).i32(-1).i32(0).i32(1).f32(0).f32(-2).f32(20).f32(18);
  e.f64(1).f64(0).f64(0).f64(-1).f64(10).f64(38);
  e.tag("ARR_").u32(8 + 112).u32(1).i32(0).i32(0).i32(1).i32(0).i32(0).f32(10).f32(40).f32(30).f32(20);
  e.f64(1).f64(0).f64(0).f64(1).f64(0.5).f64(-0.5).f32(90).i32(-1).i32(0).i32(0).i32(-1).u32(0xFF000000);
  e.tag("ARR_").u32(8 + 36).i32(0).i32(0).i32(1).i32(0).i32(0).i32(1).i32(2).i32(3).f32(4.5f);
  e.tag("ARR_").u32(8 + 32).i32(0).i32(0).i32(0).f32(3).f32(1).f32(2).f32(3).f32(4);
  e.tag("ARR_").u32(8 + 8).i32(-1).i32(0);
  e.tag("ARR_").u32(8 + 4).u32(0);
  e.tag("ARR_").u32(8 + 4).u32(0);
  // The string takes 8 + 5 * 2 = 18 bytes and its table 8 + 18 = 26. Nothing is padded to a
  // multiple of four, so the next table starts at once.
  e.tag("ASTR").u32(26).tag("STR_").u32(18).text(u"Arial");
  e.tag("ASTR").u32(20).tag("STR_").u32(12).text(u"X1");
  EXPECT_EQ(out.size(), total);
  EXPECT_EQ(out, e.bytes);

  // A larger buffer shrinks to the block.
  std::vector<uint8_t> big(4096, 0xAA);
  ASSERT_THAT(r->Serialize(&big), HrIs(S_OK));
  EXPECT_EQ(big, e.bytes);
}

TEST(RecognitionResultTest, AccessorsCheckPointerAndIndex) {
  auto r = vl::MakeCom<RecognizeImage_Result>();
  r->fonts.Append({1, 0, 10, 0});
  // An empty name is still a valid entry: it must come back as S_OK with an allocated empty
  // string, unlike an index outside the table.
  r->fontNames = {u"Arial", u""};
  ocr::OcrFontRecord font{};
  EXPECT_THAT(r->GetFont(0, &font), HrIs(S_OK));
  EXPECT_EQ(font.style, 1u);
  EXPECT_THAT(r->GetFont(1, &font), HrIs(E_INVALIDARG));
  EXPECT_THAT(r->GetFont(-1, &font), HrIs(E_INVALIDARG));
  EXPECT_THAT(r->GetFont(0, nullptr), HrIs(E_POINTER));
  int count = -5;
  EXPECT_THAT(r->GetCharCount(&count), HrIs(S_OK));
  EXPECT_EQ(count, 0);
  EXPECT_THAT(r->GetBarcodeCount(nullptr), HrIs(E_POINTER));

  struct Case {
    int index;
    HRESULT hr;
    const char16_t* text;  // null: no string
  };
  for (const Case& c : {Case{0, S_OK, u"Arial"}, Case{1, S_OK, u""}, Case{2, E_INVALIDARG, nullptr},
                        Case{-1, E_INVALIDARG, nullptr}}) {
    SCOPED_TRACE(c.index);
    // The marker value shows that a failing call overwrites the output with null. The release at
    // the end of the loop depends on that, since freeing null does nothing while freeing the
    // marker would crash.
    BSTR name = reinterpret_cast<BSTR>(0xdeadbeef);
    EXPECT_THAT(r->GetFontName(c.index, &name), HrIs(c.hr));
    if (c.text) {
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(std::u16string(name), c.text);
    } else {
      EXPECT_EQ(name, nullptr);
    }
    System().SysFreeString(name);
  }
  // The barcode table is empty, so index 0 is out of range as well. E_POINTER shows that the
  // pointer is checked before the index.
  EXPECT_THAT(r->GetBarcodeText(0, nullptr), HrIs(E_POINTER));
}

TEST(RecordArrayTest, GrowsToMultiplesOfFourThenByHalf) {
  ocr::RecordArray<uint32_t> a;
  std::vector<int32_t> capacities;
  for (uint32_t i = 0; i < 40; ++i) {
    a.Append(i);
    // Notes a capacity only when it changes. Up to 16 the array grows by 4, then by half: 16 + 8 =
    // 24, 24 + 12 = 36, 36 + 18 = 54, which holds all 40 entries.
    if (capacities.empty() || capacities.back() != a.capacity()) capacities.push_back(a.capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 16, 24, 36, 54}));
  a.Insert(0, 99);
  EXPECT_EQ(a[0], 99u);
  // Inserting at the front moves every entry up by one, so the last value, 39, is now at index 40.
  EXPECT_EQ(a[40], 39u);
}

}  // namespace
