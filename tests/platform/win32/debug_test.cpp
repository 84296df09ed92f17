// Debug output reaches the installed sink, one message per call, as UTF-8.
#include "win32/debug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string>* g_captured;
void Capture(std::string_view text) { g_captured->emplace_back(text); }

TEST(OutputDebugString, GoesToTheSinkOneMessagePerCall) {
  std::vector<std::string> captured;
  g_captured = &captured;
  auto previous = vl::win32::SetDebugOutputSink(Capture);
  OutputDebugStringA("LPP!worker.cpp(12): started\n");
  OutputDebugStringW(u"Gr\u00fc\u00dfe %ls\n");
  vl::win32::SetDebugOutputSink(previous);
  OutputDebugStringA("");  // back on stderr, not captured
  EXPECT_EQ(captured, (std::vector<std::string>{"LPP!worker.cpp(12): started\n", "Gr\xc3\xbc\xc3\x9f" "e %ls\n"}));
}

TEST(OutputDebugString, SetterReturnsThePreviousSink) {
  EXPECT_EQ(vl::win32::SetDebugOutputSink(Capture), nullptr);
  EXPECT_EQ(vl::win32::SetDebugOutputSink(nullptr), &Capture);
}

}  // namespace
