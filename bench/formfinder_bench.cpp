// Timed runs of `vellora identify-fields` over the sample forms that carry interactive fields, with
// the fields found scored against the form's own fields:
//   - flat:  the form with its fields flattened into the page (its widgets' appearances drawn);
//   - scan:  the flat form at 200 dpi grey with noise, as the only image of a page without text.
//   - print: the unflattened form as a viewer prints it (widget frames drawn) at 200 dpi with noise.
// Per run: recall and precision at IoU >= 0.5 (strict) and with centres within 8 points (loose: the
// frames drawn around these forms' widgets are taller than the widgets), the share of matched fields
// of the same kind, the share of created names equal to the original names (compared loosely), and
// seconds per page (best of RUNS, process start and PoolWorker included).
//   formfinder_bench [RUNS] [--keep DIR]
#include "editor/host/documents.h"
#include "editor/host/host.h"

#include <opencv2/imgcodecs.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path ProgramFolder() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs a command; its standard output in `out`. True when it exited with one of the given codes.
bool Run(const std::string& command, std::string* out = nullptr, std::initializer_list<int> codes = {0}) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return false;
  char buffer[4096];
  std::string text;
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  const int rc = pclose(pipe);
  if (out) *out = text;
  return WIFEXITED(rc) && std::find(codes.begin(), codes.end(), WEXITSTATUS(rc)) != codes.end();
}

struct Widget {
  int page = 0;
  std::string type, name;
  double r[4] = {0, 0, 0, 0};
};

// `vellora fields` lists one widget per line: page, type, name, rectangle (tab-separated).
std::vector<Widget> ReadFields(const fs::path& vellora, const fs::path& pdf) {
  std::string text;
  std::vector<Widget> widgets;
  if (!Run(Quote(vellora) + " fields " + Quote(pdf), &text)) return widgets;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream split(line);
    for (std::string cell; std::getline(split, cell, '\t');) cells.push_back(cell);
    if (cells.size() != 4) continue;
    Widget w;
    w.page = std::atoi(cells[0].c_str());
    w.type = cells[1];
    w.name = cells[2];
    std::istringstream rect(cells[3]);
    rect >> w.r[0] >> w.r[1] >> w.r[2] >> w.r[3];
    widgets.push_back(w);
  }
  return widgets;
}

// The kinds the finder makes; the others (lists, push buttons) only excuse a created field.
bool Findable(const Widget& w) {
  return w.type == "text" || w.type == "checkbox" || w.type == "radiobutton" || w.type == "signature";
}

double IoU(const double* a, const double* b) {
  const double ix = std::max(0.0, std::min(a[2], b[2]) - std::max(a[0], b[0]));
  const double iy = std::max(0.0, std::min(a[3], b[3]) - std::max(a[1], b[1]));
  const double i = ix * iy, u = (a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - i;
  return u > 0 ? i / u : 0;
}

double CentreDistance(const double* a, const double* b) {
  return std::hypot((a[0] + a[2] - b[0] - b[2]) / 2, (a[1] + a[3] - b[1] - b[3]) / 2);
}

// Letters and digits only, in lower case, without the "_N" a form gives a repeated name ("First
// Name_2" is "First Name").
bool LooselyEqual(const std::string& a, const std::string& b) {
  auto fold = [](std::string s) {
    const size_t cut = s.find_last_not_of("0123456789");
    if (cut != std::string::npos && cut + 1 < s.size() && s[cut] == '_') s.erase(cut);
    std::string out;
    for (unsigned char c : s)
      if (std::isalnum(c)) out += static_cast<char>(std::tolower(c));
    return out;
  };
  const std::string x = fold(a), y = fold(b);
  return !x.empty() && x == y;
}

struct Score {
  size_t truth = 0, created = 0;
  size_t strictRecall = 0, strictPrecise = 0, looseRecall = 0, loosePrecise = 0, sameKind = 0, sameName = 0;
};

// One-to-one matching, best pairs first.
std::vector<std::pair<size_t, size_t>> Match(const std::vector<Widget>& truth, const std::vector<Widget>& found,
                                             bool loose) {
  struct Pair {
    double cost;
    size_t t, f;
  };
  std::vector<Pair> pairs;
  for (size_t t = 0; t < truth.size(); ++t)
    for (size_t f = 0; f < found.size(); ++f) {
      if (truth[t].page != found[f].page) continue;
      const double iou = IoU(truth[t].r, found[f].r), d = CentreDistance(truth[t].r, found[f].r);
      if (iou >= 0.5) pairs.push_back({-iou, t, f});
      else if (loose && d <= 8) pairs.push_back({d, t, f});
    }
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.cost < b.cost; });
  std::vector<bool> usedT(truth.size()), usedF(found.size());
  std::vector<std::pair<size_t, size_t>> out;
  for (const Pair& p : pairs) {
    if (usedT[p.t] || usedF[p.f]) continue;
    usedT[p.t] = usedF[p.f] = true;
    out.emplace_back(p.t, p.f);
  }
  return out;
}

Score Compare(const std::vector<Widget>& original, const std::vector<Widget>& found) {
  Score s;
  s.created = found.size();
  for (const Widget& w : original) s.truth += Findable(w);
  for (bool loose : {false, true}) {
    for (const auto& [t, f] : Match(original, found, loose)) {
      (loose ? s.loosePrecise : s.strictPrecise)++;
      if (!Findable(original[t])) continue;
      (loose ? s.looseRecall : s.strictRecall)++;
      if (!loose) continue;
      s.sameKind += original[t].type == found[f].type;
      s.sameName += LooselyEqual(original[t].name, found[f].name);
    }
  }
  return s;
}

// A page image of `pdf` at 200 dpi grey with the noise of a cheap scanner, as the only content of
// a page of the same size.
bool MakeScan(const fs::path& pdf, const fs::path& out, const fs::path& work) {
  const fs::path stem = work / (out.stem().string() + "-200");
  if (!Run("pdftoppm -r 200 -gray -singlefile " + Quote(pdf) + " " + Quote(stem))) return false;
  cv::Mat grey = cv::imread(stem.string() + ".pgm", cv::IMREAD_GRAYSCALE);
  if (grey.empty()) return false;
  uint32_t seed = 12345;
  for (int y = 0; y < grey.rows; ++y) {
    uchar* row = grey.ptr<uchar>(y);
    for (int x = 0; x < grey.cols; ++x) {
      seed = seed * 1664525u + 1013904223u;
      row[x] = static_cast<uchar>(std::clamp(row[x] + static_cast<int>((seed >> 24) % 41) - 20, 0, 255));
    }
  }
  vl::ComPtr<IPdfDocument> source, doc;
  vl::ComPtr<IPageList> sourcePages, pages;
  vl::ComPtr<IPdfPage> first, page;
  double box[4] = {0, 0, 0, 0};
  if (FAILED(vl::editor::OpenPdfDocument(pdf, source.put())) || FAILED(source->GetPages(sourcePages.put())) ||
      FAILED(sourcePages->GetPage(0, first.put())) || FAILED(first->GetBox(1, box)))
    return false;
  if (FAILED(vl::editor::NewPdfDocument(doc.put())) || FAILED(doc->GetPages(pages.put())) ||
      FAILED(pages->InsertPage(-1, box, page.put())))
    return false;
  const double m[6] = {box[2] - box[0], 0, 0, box[3] - box[1], box[0], box[1]};
  if (FAILED(page->AddImage(grey.data, static_cast<ULONG>(grey.total()), grey.cols, grey.rows, 1, m))) return false;
  return SUCCEEDED(doc->SaveAs(out.u16string().c_str()));
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  fs::path keep;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--keep" && i + 1 < argc) keep = argv[++i];
    else runs = std::max(1, std::atoi(argv[i]));
  }
  const fs::path vellora = ProgramFolder() / "vellora";
  const fs::path samples = fs::path(VL_SAMPLES_DIR) / "pdf";
  char pattern[] = "/tmp/formfinder_bench_XXXXXX";
  if (!keep.empty()) fs::create_directories(keep);
  const fs::path work = keep.empty() ? fs::path(mkdtemp(pattern)) : keep;
  vl::editor::Host host;  // the document functions want an editor around them

  std::printf("%-22s %-5s %5s %7s | %-17s | %-17s | %5s %5s | %6s\n", "form", "copy", "truth", "created",
              "strict rec/prec", "loose rec/prec", "kind", "name", "s/page");
  Score total[3];
  const char* variants[] = {"flat", "scan", "print"};
  for (const char* form : {"libreoffice-form", "pdflatex-forms"}) {
    const fs::path original = samples / (std::string(form) + ".pdf");
    const std::vector<Widget> truth = ReadFields(vellora, original);
    const fs::path flat = work / (std::string(form) + "-flat.pdf");
    // qpdf exits with 3 when it only warned.
    if (!Run("qpdf --generate-appearances --flatten-annotations=all " + Quote(original) + " " + Quote(flat), nullptr,
             {0, 3}) ||
        !MakeScan(flat, work / (std::string(form) + "-scan.pdf"), work) ||
        !MakeScan(original, work / (std::string(form) + "-print.pdf"), work)) {
      std::fprintf(stderr, "cannot make the copies of %s\n", original.c_str());
      return 1;
    }
    for (int v = 0; v < 3; ++v) {
      const fs::path in = work / (std::string(form) + "-" + variants[v] + ".pdf");
      const fs::path out = work / (std::string(form) + "-" + variants[v] + "-fields.pdf");
      double best = 1e30;
      for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        std::string log;
        if (!Run(Quote(vellora) + " --user-data " + Quote(work / "user") + " identify-fields " + Quote(in) + " -o " +
                     Quote(out),
                 &log)) {
          std::fprintf(stderr, "identify-fields failed on %s:\n%s\n", in.c_str(), log.c_str());
          return 1;
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      }
      const Score s = Compare(truth, ReadFields(vellora, out));
      Score& t = total[v];
      t.truth += s.truth, t.created += s.created, t.strictRecall += s.strictRecall, t.strictPrecise += s.strictPrecise;
      t.looseRecall += s.looseRecall, t.loosePrecise += s.loosePrecise, t.sameKind += s.sameKind,
          t.sameName += s.sameName;
      char strict[32], loose[32];
      std::snprintf(strict, sizeof strict, "%zu/%zu %zu/%zu", s.strictRecall, s.truth, s.strictPrecise, s.created);
      std::snprintf(loose, sizeof loose, "%zu/%zu %zu/%zu", s.looseRecall, s.truth, s.loosePrecise, s.created);
      std::printf("%-22s %-5s %5zu %7zu | %-17s | %-17s | %2zu/%-2zu %2zu/%-2zu | %6.2f\n", form, variants[v], s.truth,
                  s.created, strict, loose, s.sameKind, s.looseRecall, s.sameName, s.looseRecall, best);
      std::fflush(stdout);
    }
  }
  auto share = [](size_t a, size_t b) { return b ? 100.0 * a / b : 0.0; };
  for (int v = 0; v < 3; ++v) {
    const Score& t = total[v];
    std::printf("all %-5s: strict recall %.0f%% precision %.0f%%; loose recall %.0f%% precision %.0f%%; same kind "
                "%.0f%%, names %.0f%% of the loose matches\n",
                variants[v], share(t.strictRecall, t.truth), share(t.strictPrecise, t.created),
                share(t.looseRecall, t.truth), share(t.loosePrecise, t.created), share(t.sameKind, t.looseRecall),
                share(t.sameName, t.looseRecall));
  }
  if (keep.empty()) fs::remove_all(work);
  return 0;
}
