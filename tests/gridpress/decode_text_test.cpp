// Decoding input bytes to UTF-16: through the editor's ICU-backed detector, and through detector
// answers that the editor's object never gives but another detector may.
#include "gridpress/decode_text.h"

#include "com/object.h"
#include "editor/host/text/codepages.h"
#include "editor/sdk/codepage.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace gridpress {
namespace {

using vl::test::HrIs;

// Takes a string_view so that text with a NUL inside can be passed with its length; a plain
// literal would end at the NUL. The case with a NUL in a cell gives its 10 bytes this way.
std::vector<BYTE> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Splits each unit by value, so the result does not depend on the machine's byte order: U+0416
// gives 16 04, or 04 16 for big-endian. No byte order mark is added.
std::vector<BYTE> Utf16(std::u16string_view text, bool bigEndian) {
  std::vector<BYTE> out;
  for (char16_t c : text) {
    const BYTE hi = static_cast<BYTE>(c >> 8), lo = static_cast<BYTE>(c & 0xFF);
    out.push_back(bigEndian ? hi : lo);
    out.push_back(bigEndian ? lo : hi);
  }
  return out;
}

std::vector<BYTE> NoiseBytes(size_t n) {
  std::vector<BYTE> out(n);
  uint32_t x = 2463534242u;
  for (auto& b : out) {
    // A xorshift generator: the same bytes come out on every run, and the start value must not be
    // zero, because zero would stay zero.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<BYTE>(x >> 24);
  }
  return out;
}

std::vector<BYTE> FileStart(const char* path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::vector<BYTE> out(n);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
  // A file shorter than `n` gives just the bytes that were read, and one that cannot be opened
  // gives none.
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

struct DecodeCase {
  const char* name;
  std::vector<BYTE> bytes;
  std::u16string text;
  HRESULT hr;
};

TEST(DecodeText, ThroughTheEditorDetector) {
  vl::ComPtr<IMultiLanguage2> ml;
  ASSERT_THAT(vl::editor::CreateMultiLanguage(__uuidof(IMultiLanguage2), ml.put_void()), HrIs(S_OK));
  // Some literals are split after a hex escape because an escape takes every hex digit that
  // follows: \xE9 and a letter e would be read as one number. In the expected texts a mark at the
  // start is dropped unless nothing follows it, and a NUL comes out as U+FFFD.
  const DecodeCase cases[] = {
      {"UTF-8 without a mark", Bytes("a,b\nh\xC3\xA9,\xD0\x96"), u"a,b\nh\u00e9,\u0416", S_OK},
      {"UTF-8 with a mark", Bytes("\xEF\xBB\xBFh\xC3\xA9"), u"h\u00e9", S_OK},
      {"UTF-16LE with a mark", {0xFF, 0xFE, 'a', 0, ',', 0, 0x16, 0x04}, u"a,\u0416", S_OK},
      {"UTF-16BE with a mark", {0xFE, 0xFF, 0, 'a', 0, ',', 0x04, 0x16}, u"a,\u0416", S_OK},
      {"UTF-16 with an odd byte count drops the last byte", {0xFF, 0xFE, 'x', 0, 'y'}, u"x", S_OK},
      {"zero bytes", {}, u"", S_OK},
      {"windows-1252",
       Bytes("Caf\xE9 cr\xE8me br\xFBl\xE9" "e, \xFC" "ber M\xFC" "nchen, gr\xF6\xDF" "er, Stra\xDF" "e, na\xEF" "ve\n"),
       u"Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e, \u00fcber M\u00fcnchen, gr\u00f6\u00dfer, Stra\u00dfe, na\u00efve\n",
       S_OK},
      {"a lone U+FEFF is the text", Bytes("\xEF\xBB\xBF"), u"\uFEFF", S_OK},
      {"a NUL in a cell", Bytes(std::string_view("a,b\nx\0y,z\n", 10)), u"a,b\nx\uFFFDy,z\n", S_OK},
      {"UTF-16LE without a mark", Utf16(u"Name,Age\nJ\u00fcrgen,42\n", false), u"Name,Age\nJ\u00fcrgen,42\n", S_OK},
      {"UTF-16BE without a mark", Utf16(u"Name;Ort\n\u00c5sa;K\u00f6ln\n", true), u"Name;Ort\n\u00c5sa;K\u00f6ln\n", S_OK},
      {"separated by the unit separator", Bytes("id\x1F" "name\na\x1F" "b\nc\x1F" "d\n"),
       u"id\u001Fname\na\u001Fb\nc\u001Fd\n", S_OK},
      {"records and heading marks of delimited data", Bytes("\x01" "a\x1E" "b\x1D" "c\x1C"),
       u"\u0001a\u001Eb\u001Dc\u001C", S_OK},
      {"bytes that are not text", NoiseBytes(4096), u"", kNotText},
      {"an executable", FileStart("/proc/self/exe", 65536), u"", kNotText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Not empty at first, so the cases that expect no text also show that DecodeText clears what
    // was there, even when it refuses the bytes.
    std::u16string text = u"stale";
    EXPECT_THAT(DecodeText(ml.get(), c.bytes.data(), c.bytes.size(), text), HrIs(c.hr));
    EXPECT_EQ(text, c.text);
  }
}

// Answers detection with one fixed result and converts every code page as Latin-1.
class FixedDetector final : public vl::ComObject<IMultiLanguage2> {
 public:
  FixedDetector(HRESULT hr, INT entries, UINT codePage, INT percent)
      : hr_(hr), entries_(entries), codePage_(codePage), percent_(percent) {}
  HRESULT STDMETHODCALLTYPE DetectInputCodepage(DWORD, DWORD, const CHAR*, INT*, DetectEncodingInfo* enc,
                                                INT* scores) override {
    *scores = entries_;
    // With no entries the array stays unwritten, as the count tells the caller that nothing was
    // named.
    if (entries_ > 0) enc[0] = DetectEncodingInfo{0, codePage_, percent_, 50};
    return hr_;
  }
  INT STDMETHODCALLTYPE MultiByteToWideChar(UINT codePage, DWORD, const CHAR* src, INT cb, WCHAR* dst,
                                            INT cch) override {
    lastCodePage = codePage;
    // A target size of 0 asks for the needed length, which at one unit per byte is `cb`.
    if (cch == 0) return cb;
    for (INT i = 0; i < cb && i < cch; ++i) dst[i] = static_cast<unsigned char>(src[i]);
    return cb < cch ? cb : cch;
  }
  UINT lastCodePage = 0xFFFF;

 private:
  HRESULT hr_;
  INT entries_;
  UINT codePage_;
  INT percent_;
};

// An answer of 1200 or 1201 is decoded without the detector's conversion, so 0xFFFF remains. A
// share of −1 depends on the result that came with it: with S_OK the answer counts as failed and
// code page 0 is used, with S_FALSE the named 1251 is used and S_FALSE is passed on.
TEST(DecodeText, OtherDetectorAnswers) {
  struct Case {
    const char* name;
    HRESULT detectHr;
    INT entries;
    UINT codePage;
    INT percent;
    std::vector<BYTE> bytes;
    std::u16string text;
    HRESULT hr;
    UINT convertedAs;  // 0xFFFF: not converted through the code page
  } cases[] = {
      {"UTF-16LE named without a mark keeps the first character", S_OK, 1, 1200, 100, {'a', 0, 'b', 0}, u"ab", S_OK, 0xFFFF},
      {"UTF-16BE named for one byte gives an empty text", S_OK, 1, 1201, 100, {'a'}, u"", S_OK, 0xFFFF},
      {"failed detection reads the ANSI code page", E_FAIL, 0, 0, 0, {'a', 0xE9}, u"a\u00e9", S_OK, 0},
      {"unknown share with one entry counts as failed", S_OK, 1, 1251, -1, {'q'}, u"q", S_OK, 0},
      {"unknown share with S_FALSE is the detector's answer", S_FALSE, 1, 1251, -1, {'q'}, u"q", S_FALSE, 1251},
      {"no encoding named gives S_FALSE and no text", S_OK, 0, 0, 100, {'q'}, u"", S_FALSE, 0xFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto det = vl::MakeCom<FixedDetector>(c.detectHr, c.entries, c.codePage, c.percent);
    std::u16string text = u"stale";
    EXPECT_THAT(DecodeText(det.get(), c.bytes.data(), c.bytes.size(), text), HrIs(c.hr));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(det->lastCodePage, c.convertedAs);
  }
}

}  // namespace
}  // namespace gridpress
