// PoolWorker's entry. The pool starts it with exactly two arguments and no program name before
// them, so argv[0] is the server's CLSID text and argv[1] the mode.
#include "ExitCallbackList.h"
#include "WorkerModule.h"

#include <string>
#include <vector>

namespace {

std::u16string WideFromUtf8(const char* text) {
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    uint32_t c = *p++;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) c &= 0x3F >> extra;
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i) c = (c << 6) | (*p++ & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::u16string> args;
  for (int i = 0; i < argc; ++i) args.push_back(WideFromUtf8(argv[i]));
  std::vector<const WCHAR*> wide;
  for (const auto& a : args) wide.push_back(a.c_str());
  wide.push_back(nullptr);
  pool::WorkerModule module;
  const HRESULT hr = module.Run(argc, wide.data());
  // The program ends here: its exit callbacks (the engine's teardown among them) run now, before the
  // exit functions destroy the static objects of the libraries loaded meanwhile.
  pool::ExitCallbackList::Instance().Finish(pool::ModuleIsProgram());
  // Linux keeps the low 8 bits of the exit code; the full value is in the last log line.
  return static_cast<int>(hr);
}
