// vellora ocr: one page image recognised by PoolWorker, started by the process-pool stand-in as
// the editor would; prints the page's text, or its words with boxes as JSON.
#include "verb_options.h"

#include "com/com.h"
#include "pool/recognize.h"
#include "win32/string.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vellora {
namespace {

// Messages go to stderr, so stdout carries nothing but the recognised text or the JSON.
int Fail(const std::string& message) {
  std::fprintf(stderr, "vellora ocr: %s\n", message.c_str());
  return 1;
}

std::string Utf8(const std::u16string& s) { return vl::win32::Utf16ToUtf8(s); }

std::string Json(const std::u16string& text) {
  std::string out = "\"";
  for (char c : Utf8(text)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string Join(const std::vector<std::u16string>& list) {
  std::string out;
  for (const auto& s : list) out += (out.empty() ? "" : ", ") + Utf8(s);
  return out;
}

void PrintJson(const std::string& image, const vl::pool::OcrPage& page) {
  std::printf("{\n  \"image\": %s,\n  \"text\": %s,\n  \"words\": [", Json(vl::win32::Utf8ToUtf16(image)).c_str(),
              Json(page.Text()).c_str());
  // Words of other kinds are skipped, so the comma depends on whether one has been printed, not on
  // an index.
  bool first = true;
  for (const auto& w : page.words) {
    if (w.kind != 0) continue;  // tabs and placeholders carry no text of their own
    // The result block carries no recognition confidence, so none is printed.
    std::printf("%s\n    {\"text\": %s, \"line\": %d, \"box\": [%g, %g, %g, %g]}", first ? "" : ",",
                Json(w.text).c_str(), int(w.line), w.box.left, w.box.top, w.box.right, w.box.bottom);
    first = false;
  }
  std::printf("\n  ]\n}\n");
}

}  // namespace

int RunOcr(const Options& options) {
  std::string image;
  vl::pool::RecognizeOptions request;
  bool json = false;
  const auto& args = options.arguments;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option at the end of the line without its value matches none of the value branches and,
    // starting with a dash, ends in the usage message. So does a second image name.
    const bool hasValue = i + 1 < args.size();
    if (a == "--lang" && hasValue) {
      request.languages = vl::win32::Utf8ToUtf16(args[++i]);
    } else if (a == "--dpi" && hasValue) {
      char* end = nullptr;
      const long dpi = std::strtol(args[++i].c_str(), &end, 10);
      // Text after the digits leaves end short of the terminator, so 300x is refused; a number too
      // big for long is clamped by strtol and fails the range.
      if (args[i].empty() || *end || dpi < 1 || dpi > 10000) return Fail("--dpi wants 1 to 10000");
      request.dpi = LONG(dpi);
    } else if (a == "--timeout" && hasValue) {
      char* end = nullptr;
      const long seconds = std::strtol(args[++i].c_str(), &end, 10);
      if (args[i].empty() || *end || seconds < 1 || seconds > 86400) return Fail("--timeout wants 1 to 86400 seconds");
      // The largest value, 86400 seconds, gives 86,400,000 ms, which fits a 32-bit DWORD.
      request.workerSilenceMs = DWORD(seconds) * 1000;
    } else if (a == "--push") {
      request.push = true;
    } else if (a == "--json") {
      json = true;
    } else if (!a.empty() && a[0] != '-' && image.empty()) {
      image = a;
    } else {
      return Fail("usage: vellora ocr IMAGE [--lang eng] [--dpi N] [--timeout S] [--push] [--json]");
    }
  }
  if (image.empty()) return Fail("usage: vellora ocr IMAGE [--lang eng] [--dpi N] [--timeout S] [--push] [--json]");
  // The counter rewrites one line with carriage returns, which only helps on a terminal. With
  // stderr sent elsewhere no callback is set, and the clearing after the run is skipped too.
  if (isatty(2)) {
    request.progress = [](int percent) {
      std::fprintf(stderr, "\rrecognising: %3d%%", percent);
      return false;
    };
  }

  std::error_code error;
  if (!std::filesystem::is_regular_file(image, error)) return Fail("cannot open " + image + ": no such file");

  vl::com::ScopedCoInit coinit;
  if (FAILED(coinit.hr())) return Fail("cannot enter a COM apartment (" + Hex(coinit.hr()) + ")");
  vl::pool::RecognizeOutcome outcome;
  const HRESULT hr = vl::pool::RecognizeImageFile(image, request, &outcome);
  // Twenty blanks cover the longest counter text, the 17 characters of "recognising: 100%".
  if (request.progress) std::fprintf(stderr, "\r%20s\r", "");
  // The outcome fields that name a cause are looked at before the plain HRESULT, so the user reads
  // which language or image was at fault rather than a code.
  if (!outcome.unknownLanguages.empty())
    return Fail("unknown language " + Join(outcome.unknownLanguages) + " (installed: " + Join(outcome.languages) + ")");
  if (outcome.imageUnreadable)
    return Fail(image + " is not a PNG, JPEG or TIFF image that can be read");
  if (FAILED(hr)) {
    // Whether the worker ran at all is inferred from the traces of its end: an exit code other
    // than -1, a signal, or silence past the limit.
    const bool started = outcome.workerExitCode != -1 || outcome.workerSignal || outcome.workerSilent;
    const std::string why =
        outcome.reported ? "the worker reported " + Hex(outcome.status)
                         : "PoolWorker " +
                               vl::pool::DescribeWorkerEnd(started, outcome.workerExitCode, outcome.workerSignal,
                                                           outcome.workerSilent, request.workerSilenceMs) +
                               " (" + Hex(hr) + ")";
    return Fail("recognition of " + image + " failed: " + why);
  }
  // Only the first page is recognised: the others must not pass for recognised.
  if (outcome.filePages > 1)
    std::fprintf(stderr, "vellora ocr: %s holds %d pages; only its first page was recognised\n", image.c_str(),
                 outcome.filePages);
  if (json) {
    PrintJson(image, outcome.page);
  } else {
    std::printf("%s\n", Utf8(outcome.page.Text()).c_str());
  }
  return 0;
}

}  // namespace vellora
