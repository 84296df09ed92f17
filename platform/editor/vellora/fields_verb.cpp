// vellora fields IN.pdf: lists a document's form-field widgets (page, type, name, rectangle), so
// that a person can check what identify-fields made.
#include "fields_reader.h"
#include "verbs.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vellora {
namespace {

// Gathers one tab-separated line per widget while the C reader walks the document, and prints the
// table only after the whole walk has succeeded, so a failed run puts nothing on standard output.
struct Listing {
  std::vector<std::string> lines;
  bool failed = false;
};

int Visit(void* user, int page, const char* type, const char* name, double x0, double y0, double x1, double y1) {
  auto* listing = static_cast<Listing*>(user);
  try {
    char rect[128];
    std::snprintf(rect, sizeof rect, "%.2f %.2f %.2f %.2f", x0, y0, x1, y1);
    // The reader's page index starts at 0, so index 0 is listed as page 1.
    listing->lines.push_back(std::to_string(page + 1) + "\t" + type + "\t" + name + "\t" + rect);
    return 0;
  } catch (...) {
    // A C++ exception must not unwind through the C reader, so it becomes this flag and a non-zero
    // return that stops the walk.
    listing->failed = true;
    return 1;
  }
}

}  // namespace

int RunFields(const Options& options) {
  if (options.arguments.size() != 1) {
    std::fprintf(stderr, "usage: vellora fields IN.pdf\n");
    return 2;
  }
  Listing listing;
  char error[512] = "";
  if (vl_read_form_fields(options.arguments[0].c_str(), options.password.c_str(), Visit, &listing, error,
                          sizeof error) != 0 ||
      listing.failed) {
    std::fprintf(stderr, "vellora fields: %s: %s\n", options.arguments[0].c_str(), listing.failed ? "out of memory" : error);
    return 1;
  }
  std::printf("page\ttype\tname\trectangle\n");
  for (const std::string& line : listing.lines) std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace vellora
