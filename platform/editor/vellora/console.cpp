// Documents opened for a person's command, and the progress of its run.
#include "console.h"

#include "editor/host/documents/pdf_open.h"
#include "editor/host/documents/documents.h"
#include "verb_options.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <optional>
#include <set>
#include <string>

namespace vellora {

// Turns opening a document, checking its page range and checking an output path into one string:
// empty on success, else the line to print. OpenInputPages chains the steps, from OpenInputPdf
// through the page count to MissingPage, and stops at the first failure. ParsePages turns the same
// range text into page indexes. ProgressPrinter remembers the last percent and text it showed, so
// that repeated reports print nothing. Attach gives the host a callback that holds the printer's
// address, so Detach must run while that host still exists.
std::string OpenInputPdf(const std::string& input, const std::string& password, vl::ComPtr<IPdfDocument>& doc) {
  doc.reset();
  const HRESULT hr = vl::editor::OpenPdfDocument(input, password, doc.put());
  if (SUCCEEDED(hr) && doc) return {};
  if (hr == vl::editor::kPdfPasswordRequired && !password.empty())
    return "cannot open " + input + ": the file is encrypted and the password is not its password";
  return "cannot open " + input + ": " + vl::editor::DescribePdfOpenFailure(FAILED(hr) ? hr : E_FAIL);
}

std::string OutputOverInput(const std::string& output, const std::string& input) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (output.empty() || input.empty()) return {};
  // Compares the files themselves, not their spelling, so another path to the input is caught too.
  // An output that does not exist yet gives an error in ec and counts as different.
  if (fs::equivalent(output, input, ec)) return output + " is the input " + input + ": nothing was written";
  // Only files directly in the folder match, since just the parent is compared. The absolute path
  // gives a bare name such as "a.png" a parent to compare.
  if (fs::is_directory(input, ec) && fs::exists(output, ec) &&
      fs::equivalent(fs::absolute(output, ec).parent_path(), input, ec))
    return output + " is a file of the input folder " + input + ": nothing was written";
  return {};
}

ProgressPrinter::ProgressPrinter(bool terminal) : terminal_(terminal) {}
ProgressPrinter::ProgressPrinter() : ProgressPrinter(isatty(2) == 1) {}

void ProgressPrinter::Show(double fraction, std::u16string_view text) {
  // Clamped, then rounded to the nearest percent: 0.456 becomes 45.6 + 0.5, cut to 46.
  const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0 + 0.5);
  const std::string line = vl::editor::ToUtf8(text);
  if (terminal_) {
    if (percent == shownPercent_ && line == shownText_) return;
    const int filled = percent * 30 / 100;
    // The text is padded to a fixed width so that a short step wipes the rest of a longer one
    // before it.
    std::fprintf(stderr, "\r[%-30s] %3d%% %-60.60s", std::string(filled, '#').c_str(), percent, line.c_str());
    open_ = true;
  } else {
    // One line per step: the bar's redraws within a step say nothing in a log.
    if (line == shownText_) return;
    std::fprintf(stderr, "%3d%% %s\n", percent, line.c_str());
  }
  std::fflush(stderr);
  shownPercent_ = percent;
  shownText_ = line;
}

void ProgressPrinter::Finish() {
  if (open_) std::fputc('\n', stderr);
  open_ = false;
  // Show never yields -1, so on a terminal the next run draws its first bar even at 0% with no
  // text.
  shownPercent_ = -1;
  shownText_.clear();
}

void ProgressPrinter::Attach(vl::editor::Host& host) {
  // Takes the callback away from an earlier host first, which would otherwise go on calling this
  // printer.
  Detach();
  host_ = &host;
  host.SetProgressObserver([this](double fraction, std::u16string_view text) { Show(fraction, text); });
}

void ProgressPrinter::Detach() {
  if (host_) host_->SetProgressObserver(nullptr);
  host_ = nullptr;
  Finish();
}

// Looks only at runs of digits and treats everything else as a separator; order, zero and syntax
// are left to ParsePages. For "3-12" and 10 pages, 3 passes and 12 is reported.
std::string MissingPage(const std::string& pages, long count) {
  for (size_t at = 0; at < pages.size();) {
    if (pages[at] < '0' || pages[at] > '9') {
      ++at;
      continue;
    }
    const size_t start = at;
    while (at < pages.size() && pages[at] >= '0' && pages[at] <= '9') ++at;
    const std::string page = pages.substr(start, at - start);
    // The length test comes first because std::stol throws on a number too large for long; nine
    // digits always fit.
    if (page.size() > 9 || std::stol(page) > count)
      return "page " + page + " does not exist: the document has " + std::to_string(count) +
             (count == 1 ? " page" : " pages");
  }
  return {};
}

std::optional<std::set<LONG>> ParsePages(const std::string& text, LONG count) {
  std::set<LONG> pages;
  if (text.empty()) {
    for (LONG i = 0; i < count; ++i) pages.insert(i);
    return pages;
  }
  size_t at = 0;
  // The <= lets a trailing comma produce an empty last part, so "1," is refused.
  while (at <= text.size()) {
    const size_t comma = text.find(',', at);
    const std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    int first = 0, last = 0;
    char tail = 0;
    // The extra %c catches leftovers: "3-5x" fills three values here and two in the next test, so
    // neither form accepts it.
    if (std::sscanf(part.c_str(), "%d-%d%c", &first, &last, &tail) == 2) {
    } else if (std::sscanf(part.c_str(), "%d%c", &first, &tail) == 1) {
      last = first;
    } else {
      return std::nullopt;
    }
    if (first < 1 || last < first || last > count) return std::nullopt;
    for (int p = first; p <= last; ++p) pages.insert(p - 1);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return pages;
}

std::string OpenInputPages(const std::string& input, const std::string& password, const std::string& pages,
                           vl::ComPtr<IPdfDocument>& doc, LONG& count) {
  count = 0;
  if (std::string error = OpenInputPdf(input, password, doc); !error.empty()) return error;
  vl::ComPtr<IPageList> pageList;
  HRESULT hr = S_OK;
  if (FAILED(hr = doc->GetPages(pageList.put())) || FAILED(hr = pageList->GetCount(&count))) {
    // The document stays open in doc on this failure, so the caller still has to close it.
    count = 0;
    return "cannot read the pages of " + input + " (" + Hex(hr) + ")";
  }
  return MissingPage(pages, count);
}

}  // namespace vellora
