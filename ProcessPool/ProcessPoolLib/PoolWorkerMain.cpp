// PoolWorker's entry. The pool starts it with exactly two arguments and no program name before
// them, so argv[0] is the server's CLSID text and argv[1] the mode.
#include "ExitCallbackList.h"
#include "WorkerModule.h"

#include "win32/string.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::u16string> args;
  for (int i = 0; i < argc; ++i) args.push_back(vl::win32::Utf8ToUtf16(argv[i]));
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
