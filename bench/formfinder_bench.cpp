// Timed runs of `vellora identify-fields` over fillable forms, with the fields found scored against
// the forms' own fields. The two sample forms run in three copies:
//   - flat:  the form with its fields flattened into the page (its widgets' appearances drawn);
//   - scan:  the flat form at 200 dpi grey with noise, as the only image of a page without text.
//   - print: the unflattened form as a viewer prints it (widget frames drawn) at 200 dpi with noise.
// The real forms of the shared samples' forms folder run flat.
// Per run: recall and precision at IoU >= 0.5 (strict) and with centres within 8 points (loose: the
// frames drawn around the sample forms' widgets are taller than the widgets), the share of matched
// fields of the same kind, the share of created names equal to the caption next to the true field
// (the word left of it on its row, right of it for a button, else the first word of the lowest line
// above it that starts within its width), and seconds per page (best of RUNS, process start and
// PoolWorker included) with the processor time they took. The totals give recall and precision per
// kind of field.
//   formfinder_bench [RUNS] [--keep DIR] [--only NAME] [--misses] [--shared]
// --shared runs the shared forms only (the sample forms' scanned copies take a minute each).
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"

#include <opencv2/imgcodecs.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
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

// Processor time of the finished child processes (vellora and its PoolWorker): unlike the wall
// clock it hardly depends on what else the machine runs.
double ChildCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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

// A word of the page text as pdftotext places it (PDF space, y upward).
struct Word {
  int page = 0;
  double r[4] = {0, 0, 0, 0};
  std::string text;
};

std::string Attribute(const std::string& tag, const char* name) {
  const size_t at = tag.find(std::string(name) + "=\"");
  if (at == std::string::npos) return {};
  const size_t start = at + std::strlen(name) + 2;
  return tag.substr(start, tag.find('"', start) - start);
}

std::vector<Word> ReadWords(const fs::path& pdf) {
  std::string html;
  std::vector<Word> words;
  if (!Run("pdftotext -bbox " + Quote(pdf) + " -", &html)) return words;
  int page = 0;
  double height = 0;
  for (size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    const size_t close = html.find('>', at);
    if (close == std::string::npos) break;
    const std::string tag = html.substr(at, close - at + 1);
    if (tag.rfind("<page ", 0) == 0) {
      ++page;
      height = std::atof(Attribute(tag, "height").c_str());
    } else if (tag.rfind("<word ", 0) == 0) {
      Word w;
      w.page = page;
      w.r[0] = std::atof(Attribute(tag, "xMin").c_str());
      w.r[2] = std::atof(Attribute(tag, "xMax").c_str());
      w.r[1] = height - std::atof(Attribute(tag, "yMax").c_str());
      w.r[3] = height - std::atof(Attribute(tag, "yMin").c_str());
      const size_t end = html.find('<', close);
      w.text = html.substr(close + 1, end - close - 1);
      words.push_back(w);
    }
  }
  return words;
}

// The first letters-and-digits token of a name, folded.
std::string FirstToken(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c)) out += static_cast<char>(std::tolower(c));
    else if (std::isspace(c) && !out.empty()) break;
  }
  return out;
}

// The caption a person reads next to a true field, after the label rules: for a button the word to
// its right on its row, for others the word to its left on its row, else the first word of the lowest
// line above it that starts within its width.
std::string CaptionOf(const Widget& f, const std::vector<Word>& words) {
  const bool button = f.type == "checkbox" || f.type == "radiobutton";
  const Word* best = nullptr;
  double bestDistance = 1e9;
  for (const Word& w : words) {
    if (w.page != f.page) continue;
    const double overlap = std::min(w.r[3], f.r[3]) - std::max(w.r[1], f.r[1]);
    if (overlap < 0.5 * (w.r[3] - w.r[1])) continue;
    const double d = button ? w.r[0] - f.r[2] : f.r[0] - w.r[2];
    if (d >= -1 && d < bestDistance) best = &w, bestDistance = d;
  }
  if (best && (button || bestDistance < 72)) return FirstToken(best->text);
  best = nullptr;
  for (const Word& w : words) {
    if (w.page != f.page || w.r[1] < f.r[3] - 1 || w.r[0] < f.r[0] - 5 || w.r[0] > f.r[2]) continue;
    if (!best || w.r[1] < best->r[1] - 2 || (std::abs(w.r[1] - best->r[1]) <= 2 && w.r[0] < best->r[0])) best = &w;
  }
  return best ? FirstToken(best->text) : std::string();
}

struct Count {
  size_t truth = 0, recalled = 0, created = 0, precise = 0;
};

struct Score {
  size_t truth = 0, created = 0;
  size_t strictRecall = 0, strictPrecise = 0, looseRecall = 0, loosePrecise = 0, sameKind = 0, sameName = 0;
  std::map<std::string, Count> kinds;  // strict, by the true field's kind (created: by the created kind)
  void Add(const Score& o) {
    truth += o.truth, created += o.created, strictRecall += o.strictRecall, strictPrecise += o.strictPrecise;
    looseRecall += o.looseRecall, loosePrecise += o.loosePrecise, sameKind += o.sameKind, sameName += o.sameName;
    for (const auto& [k, c] : o.kinds) {
      Count& t = kinds[k];
      t.truth += c.truth, t.recalled += c.recalled, t.created += c.created, t.precise += c.precise;
    }
  }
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

void PrintWidget(const char* what, const Widget& w) {
  std::printf("    %-6s p%d %-11s %-28.28s %7.1f %7.1f %7.1f %7.1f\n", what, w.page, w.type.c_str(), w.name.c_str(),
              w.r[0], w.r[1], w.r[2], w.r[3]);
}

Score Compare(const std::vector<Widget>& original, const std::vector<Widget>& found, const std::vector<Word>& words,
              bool misses) {
  Score s;
  s.created = found.size();
  for (const Widget& w : original)
    if (Findable(w)) ++s.truth, ++s.kinds[w.type].truth;
  for (const Widget& w : found) ++s.kinds[w.type].created;
  for (bool loose : {false, true}) {
    const auto matches = Match(original, found, loose);
    for (const auto& [t, f] : matches) {
      (loose ? s.loosePrecise : s.strictPrecise)++;
      if (!loose) ++s.kinds[found[f].type].precise;
      if (!Findable(original[t])) continue;
      (loose ? s.looseRecall : s.strictRecall)++;
      if (!loose) {
        ++s.kinds[original[t].type].recalled;
        continue;
      }
      s.sameKind += original[t].type == found[f].type;
      const std::string caption = CaptionOf(original[t], words);
      s.sameName += !caption.empty() && FirstToken(found[f].name) == caption;
    }
    if (!misses || loose) continue;
    std::vector<bool> matchedT(original.size()), matchedF(found.size());
    for (const auto& [t, f] : matches) matchedT[t] = matchedF[f] = true;
    for (size_t t = 0; t < original.size(); ++t)
      if (!matchedT[t] && Findable(original[t])) PrintWidget("missed", original[t]);
    for (size_t f = 0; f < found.size(); ++f)
      if (!matchedF[f]) PrintWidget("extra", found[f]);
  }
  return s;
}

int PageCount(const fs::path& pdf) {
  vl::ComPtr<IPdfDocument> doc;
  vl::ComPtr<IPageList> pages;
  LONG n = 0;
  if (FAILED(vl::editor::OpenPdfDocument(pdf, doc.put())) || FAILED(doc->GetPages(pages.put())) ||
      FAILED(pages->GetCount(&n)))
    return 1;
  return std::max<LONG>(1, n);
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
  std::string only;
  bool misses = false, sharedOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else if (a == "--misses") misses = true;
    else if (a == "--shared") sharedOnly = true;
    else runs = std::max(1, std::atoi(argv[i]));
  }
  const fs::path vellora = ProgramFolder() / "vellora";
  // VL_SAMPLES names the samples folder where it does not sit beside the checkout.
  const char* samplesEnv = std::getenv("VL_SAMPLES");
  const fs::path samples = samplesEnv && *samplesEnv ? fs::path(samplesEnv) : fs::path(VL_SAMPLES_DIR);
  char pattern[] = "/tmp/formfinder_bench_XXXXXX";
  if (!keep.empty()) fs::create_directories(keep);
  const fs::path work = keep.empty() ? fs::path(mkdtemp(pattern)) : keep;
  vl::editor::Host host;  // the document functions want an editor around them

  struct Form {
    fs::path original;
    bool copies;  // flat, scan and print; else flat only
  };
  std::vector<Form> forms;
  for (const char* name : {"libreoffice-form", "pdflatex-forms"})
    if (!sharedOnly) forms.push_back({samples / "pdf" / (std::string(name) + ".pdf"), true});
  std::vector<fs::path> shared;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(samples / "forms", ec))
    if (entry.path().extension() == ".pdf") shared.push_back(entry.path());
  std::sort(shared.begin(), shared.end());
  for (const fs::path& p : shared) forms.push_back({p, false});

  std::printf("%-28s %-5s %5s %7s | %-17s | %-17s | %7s %7s | %6s %6s\n", "form", "copy", "truth", "created",
              "strict rec/prec", "loose rec/prec", "kind", "name", "s/page", "cpu s");
  const char* variants[] = {"flat", "scan", "print"};
  Score total[4];  // the sample forms' three copies, the shared forms
  double seconds[4] = {0, 0, 0, 0}, cpuSeconds[4] = {0, 0, 0, 0};
  int pagesRun[4] = {0, 0, 0, 0};
  for (const Form& form : forms) {
    const std::string stem = form.original.stem().string();
    if (!only.empty() && stem.find(only) == std::string::npos) continue;
    const std::vector<Widget> truth = ReadFields(vellora, form.original);
    const fs::path flat = work / (stem + "-flat.pdf");
    // qpdf exits with 3 when it only warned.
    if (!Run("qpdf --generate-appearances --flatten-annotations=all " + Quote(form.original) + " " + Quote(flat),
             nullptr, {0, 3}) ||
        (form.copies && (!MakeScan(flat, work / (stem + "-scan.pdf"), work) ||
                         !MakeScan(form.original, work / (stem + "-print.pdf"), work)))) {
      std::fprintf(stderr, "cannot make the copies of %s\n", form.original.c_str());
      return 1;
    }
    const std::vector<Word> words = ReadWords(flat);
    for (int v = 0; v < (form.copies ? 3 : 1); ++v) {
      const fs::path in = work / (stem + "-" + variants[v] + ".pdf");
      const fs::path out = work / (stem + "-" + variants[v] + "-fields.pdf");
      const int pages = v == 0 ? PageCount(in) : 1;
      double best = 1e30, bestCpu = 1e30;
      for (int r = 0; r < runs; ++r) {
        const double cpuStart = ChildCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::string log;
        if (!Run(Quote(vellora) + " --user-data " + Quote(work / "user") + " identify-fields " + Quote(in) + " -o " +
                     Quote(out),
                 &log)) {
          std::fprintf(stderr, "identify-fields failed on %s:\n%s\n", in.c_str(), log.c_str());
          return 1;
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        bestCpu = std::min(bestCpu, ChildCpuSeconds() - cpuStart);
      }
      if (misses) std::printf("%s %s:\n", stem.c_str(), variants[v]);
      // The scanned copies hold the first page only.
      std::vector<Widget> pageTruth;
      for (const Widget& w : truth)
        if (v == 0 || w.page == 1) pageTruth.push_back(w);
      const Score s = Compare(pageTruth, ReadFields(vellora, out), words, misses);
      const int group = form.copies ? v : 3;
      total[group].Add(s);
      seconds[group] += best;
      cpuSeconds[group] += bestCpu;
      pagesRun[group] += pages;
      char strict[32], loose[32], kind[16], name[16];
      std::snprintf(strict, sizeof strict, "%zu/%zu %zu/%zu", s.strictRecall, s.truth, s.strictPrecise, s.created);
      std::snprintf(loose, sizeof loose, "%zu/%zu %zu/%zu", s.looseRecall, s.truth, s.loosePrecise, s.created);
      std::snprintf(kind, sizeof kind, "%zu/%zu", s.sameKind, s.looseRecall);
      std::snprintf(name, sizeof name, "%zu/%zu", s.sameName, s.looseRecall);
      std::printf("%-28.28s %-5s %5zu %7zu | %-17s | %-17s | %7s %7s | %6.2f %6.2f\n", stem.c_str(), variants[v],
                  s.truth, s.created, strict, loose, kind, name, best / pages, bestCpu / pages);
      std::fflush(stdout);
    }
  }
  auto share = [](size_t a, size_t b) { return b ? 100.0 * a / b : 0.0; };
  const char* groups[] = {"samples flat", "samples scan", "samples print", "shared forms"};
  for (int g = 0; g < 4; ++g) {
    const Score& t = total[g];
    if (pagesRun[g] == 0) continue;
    std::printf("%-13s: strict recall %.1f%% precision %.1f%%; loose recall %.0f%% precision %.0f%%; same kind "
                "%.0f%%, names %.0f%% of the loose matches; %.2f s/page (%.2f s of processor time)\n",
                groups[g], share(t.strictRecall, t.truth), share(t.strictPrecise, t.created),
                share(t.looseRecall, t.truth), share(t.loosePrecise, t.created), share(t.sameKind, t.looseRecall),
                share(t.sameName, t.looseRecall), seconds[g] / pagesRun[g], cpuSeconds[g] / pagesRun[g]);
    for (const auto& [k, c] : t.kinds)
      std::printf("    %-12s recall %3zu/%-3zu %5.1f%%  precision %3zu/%-3zu %5.1f%%\n", k.c_str(), c.recalled, c.truth,
                  share(c.recalled, c.truth), c.precise, c.created, share(c.precise, c.created));
  }
  if (keep.empty()) fs::remove_all(work);
  return 0;
}
