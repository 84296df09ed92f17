// Debug output into a sink that tests can replace.
#include "win32/debug.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "win32/string.h"

namespace {
// Passes debug text to one replaceable sink, under a lock that also guards the replacement. The
// lock is held while the sink runs and is not recursive, so a sink must not write debug output or
// replace the sink itself.
std::mutex g_sinkLock;

void StderrSink(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

vl::win32::DebugOutputSink g_sink = StderrSink;

void Emit(std::string_view text) {
  std::lock_guard lock(g_sinkLock);
  g_sink(text);
}
}  // namespace

namespace vl::win32 {
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) {
  std::lock_guard lock(g_sinkLock);
  DebugOutputSink previous = g_sink;
  g_sink = sink ? sink : StderrSink;
  // The default sink is reported as null, so handing the result back later restores it.
  return previous == StderrSink ? nullptr : previous;
}
}  // namespace vl::win32

extern "C" {
void WINAPI OutputDebugStringA(LPCSTR text) {
  if (text) Emit(text);
}
void WINAPI OutputDebugStringW(LPCWSTR text) {
  if (text) Emit(vl::win32::Utf16ToUtf8(text));
}
}
