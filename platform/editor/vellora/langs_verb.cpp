// vellora langs: the OCR languages as the editor offers them, asked of a real PoolWorker through
// the process-pool stand-in (display name, native name, code; one language a line).
#include "verb_options.h"

#include "com/com.h"
#include "pool/langs_item.h"
#include "win32/string.h"

#include <cstdio>
#include <string>

namespace vellora {

// Reads the options, initialises COM on this thread, asks the pool for its languages and prints
// them as a tab-separated table. Wrong arguments return 2, a failed initialisation or request
// returns 1, and the heading is printed only once the list has arrived.
int RunLangs(const Options& options) {
  vl::pool::ListLanguagesOptions pool;
  for (size_t i = 0; i < options.arguments.size(); ++i) {
    const std::string& arg = options.arguments[i];
    if (arg == "--push") {
      pool.push = true;
    } else if (arg == "--data" && i + 1 < options.arguments.size()) {
      pool.dataFolder = options.arguments[++i];
    } else {
      // A --data that ends the arguments also lands here, since no folder follows it.
      std::fprintf(stderr, "usage: vellora langs [--push] [--data DIR]\n");
      return 2;
    }
  }
  vl::com::ScopedCoInit coinit;
  if (FAILED(coinit.hr())) {
    std::fprintf(stderr, "vellora langs: CoInitialize failed (%s)\n", Hex(coinit.hr()).c_str());
    return 1;
  }
  vl::pool::ListLanguagesOutcome out;
  const HRESULT hr = vl::pool::ListLanguages(pool, &out);
  if (FAILED(hr)) {
    // Any one trace counts as a start: exit code 3 does, and so does -1 with a non-zero signal.
    // Only -1 with neither signal nor silence is described as a worker that did not start.
    const bool started = out.workerExitCode != -1 || out.workerSignal || out.workerSilent;
    const std::string why =
        out.reported ? "" : ", PoolWorker " + vl::pool::DescribeWorkerEnd(started, out.workerExitCode, out.workerSignal,
                                                                          out.workerSilent, pool.workerSilenceMs);
    std::fprintf(stderr, "vellora langs: the worker gave no language list (%s%s)\n", Hex(hr).c_str(), why.c_str());
    return 1;
  }
  std::printf("display\tnative\tcode\n");
  for (const auto& l : out.languages) {
    std::printf("%s\t%s\t%s\n", vl::win32::Utf16ToUtf8(l.displayName).c_str(),
                vl::win32::Utf16ToUtf8(l.nativeName).c_str(), vl::win32::Utf16ToUtf8(l.code).c_str());
  }
  return 0;
}

}  // namespace vellora
