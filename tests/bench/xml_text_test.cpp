// The bench reads captions from pdftotext's XML: entities must be decoded before names are compared.
#include "bench/xml_text.h"

#include <gtest/gtest.h>

namespace {

TEST(BenchXmlText, DecodesEntitiesAndKeepsPlainText) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"Plaintiff&apos;s", "Plaintiff's"},
      {"Name &amp; Address", "Name & Address"},
      {"&quot;Yes&quot;", "\"Yes\""},
      {"a&lt;b&gt;c", "a<b>c"},
      {"&#39;s &#x2610;", "'s \xE2\x98\x90"},
      {"AT&T", "AT&T"},
      {"&unknown; &", "&unknown; &"},
      {"&#;", "&#;"},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(vl::bench::DecodeXmlText(r.in), r.out) << r.in;
}

}  // namespace
