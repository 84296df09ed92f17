// What the host's verbs show a person: documents opened with the command line's password and
// failures in words, and the progress of a run.
#pragma once

#include "com/comptr.h"
#include "editor/host/host.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vellora {

// Opens the PDF input with the password given by --password: empty on success, else the line to
// print ("cannot open IN: the file is encrypted: ...").
std::string OpenInputPdf(const std::string& input, const std::string& password, vl::ComPtr<IPdfDocument>& doc);

// The first page that --pages RANGE ("1,3-5") names beyond the document's count of pages, as the
// line to print ("page 2 does not exist: the document has 1 page"); empty when every page exists.
std::string MissingPage(const std::string& pages, long count);

// The pages of --pages RANGE, from 0 ("1-3,5" → {0, 1, 2, 4}; empty text: every page); none for
// text that is no range of 1..count.
std::optional<std::set<LONG>> ParsePages(const std::string& text, LONG count);

// OpenInputPdf, then the document's count of pages, then MissingPage for --pages: empty when the
// document is open and every page the range names exists, else the line to print.
std::string OpenInputPages(const std::string& input, const std::string& password, const std::string& pages,
                           vl::ComPtr<IPdfDocument>& doc, LONG& count);

// The line to print when writing OUTPUT would destroy the input: OUTPUT is the input file, or an
// existing file of the input folder (a file camera's pictures); empty otherwise.
std::string OutputOverInput(const std::string& output, const std::string& input);

// A run's progress on stderr. On a terminal a bar redrawn in place; elsewhere (a log, a pipe) a
// line whenever the step changes, so that the record reads as a list of steps.
class ProgressPrinter {
 public:
  explicit ProgressPrinter(bool terminal);
  ProgressPrinter();  // a terminal when stderr is one
  ~ProgressPrinter() { Detach(); }
  ProgressPrinter(const ProgressPrinter&) = delete;
  ProgressPrinter& operator=(const ProgressPrinter&) = delete;

  void Show(double fraction, std::u16string_view text);
  // Ends the bar's line; nothing when nothing was shown.
  void Finish();
  // Shows the host's progress until Detach (or the printer's end).
  void Attach(vl::editor::Host& host);
  void Detach();

 private:
  bool terminal_;
  int shownPercent_ = -1;
  std::string shownText_;
  bool open_ = false;  // a bar is drawn on the current line
  vl::editor::Host* host_ = nullptr;
};

}  // namespace vellora
