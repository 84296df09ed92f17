// Timed runs of `vellora identify-fields` over the real fillable forms of the shared samples' forms
// folder, with the fields found scored against the forms' own fields. Each form runs in two copies:
//   - flat: the form with its fields flattened into the page (their appearances drawn, the form's
//     fields dictionary dropped);
//   - scan: every page of the flat copy as a cheap scanner gives it (200 dpi grey, turned by up to
//     0.6 degrees, softened, noisy, JPEG), as the only image of a page without text.
// The forms split into a tuned part (the state court forms and the federal agency's "I-" forms) and
// a measured-only part (the other federal immigration forms, MeasuredOnly): the finder's rules are
// tuned on the first and only reported on the second. --extra-root DIR adds the fillable PDFs found
// under DIR with at least five text fields (others' documents: manuals, worksheets, quizzes), split
// by a hash of their names into an extra tuned and an extra measured part, printed as groups of
// their own. --samples adds the two sample forms of the pdf folder, also printed (the
// unflattened form at 200 dpi with its widget frames drawn).
// --misses lists the true fields missed, the fields created that match none, and the matched fields
// whose name differs from the caption.
// Per run: recall and precision at IoU >= 0.5 (strict) and with centres within 8 points (loose),
// the share of matched fields of the same kind, the share of created names equal to the caption
// next to the true field (the word left of it on its row, right of it for a button, else the first
// word of the lowest line above it that starts within its width), and seconds per page (best of
// RUNS, process start and PoolWorker included) with the processor time they took. The totals give
// recall and precision per kind of field. Push buttons and lists are not scored (they only excuse a
// created field).
//   formfinder_bench [RUNS] [--keep DIR] [--only NAME] [--misses] [--samples] [--extra-root DIR]
//                    [--flat | --scan]
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"
#include "xml_text.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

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
      w.text = vl::bench::DecodeXmlText(html.substr(close + 1, end - close - 1));
      words.push_back(w);
    }
  }
  return words;
}

// The first letters-and-digits token of a name, folded.
std::string FirstToken(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c == '_') break;  // the number the finder adds to a name already taken ("Yes_2")
    if (std::isalnum(c)) out += static_cast<char>(std::tolower(c));
    else if (std::isspace(c) && !out.empty()) break;
  }
  return out;
}

// The caption a person reads next to a true field, after the label rules: for a button the word to
// its right on its row, for others the first word of the caption to its left on its row (the words
// a blank apart that end next to it), else a caption in brackets right under it, else the first word
// of the lowest line above it that starts within its width.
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
  if (best && !button && bestDistance < 72) {
    // A caption of several words is read from its start: the words before the nearest one, a
    // blank apart (the page's text joins those into one caption).
    for (bool more = true; more;) {
      more = false;
      const double blank = 0.4 * (best->r[3] - best->r[1]);
      for (const Word& w : words)
        if (w.page == f.page && &w != best && std::min(w.r[3], best->r[3]) - std::max(w.r[1], best->r[1]) > 0 &&
            w.r[2] <= best->r[0] + 0.5 && w.r[2] >= best->r[0] - blank) {
          best = &w;
          more = true;
          break;
        }
    }
  }
  if (best && (button || bestDistance < 72)) return FirstToken(best->text);
  // A caption in brackets right under a field ("(City)" under a fill-in line) is the field's, not
  // the next row's above it.
  if (!button)
    for (const Word& w : words)
      if (w.page == f.page && w.r[3] <= f.r[1] + 1 && w.r[3] >= f.r[1] - 4 && w.r[0] >= f.r[0] - 5 &&
          w.r[0] < f.r[2] && !w.text.empty() && w.text[0] == '(')
        return FirstToken(w.text);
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
      const bool named = !caption.empty() && FirstToken(found[f].name) == caption;
      s.sameName += named;
      if (misses && !named) {
        std::printf("    named  %-28.28s caption \"%s\"\n", found[f].name.c_str(), caption.c_str());
        PrintWidget("", original[t]);
      }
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

// A scanner's copy of `pdf`: every page at 200 dpi grey, turned by `degrees` about its middle,
// softened, with sensor noise and saved as JPEG would be, as the only content of a page of the same
// size. The true fields' middles are turned with the page (`truth`), their sizes kept.
bool MakeScan(const fs::path& pdf, const fs::path& out, const fs::path& work, double degrees,
              std::vector<Widget>* truth) {
  vl::ComPtr<IPdfDocument> source, doc;
  vl::ComPtr<IPageList> sourcePages, pages;
  LONG count = 0;
  if (FAILED(vl::editor::OpenPdfDocument(pdf, source.put())) || FAILED(source->GetPages(sourcePages.put())) ||
      FAILED(sourcePages->GetCount(&count)) || FAILED(vl::editor::NewPdfDocument(doc.put())) ||
      FAILED(doc->GetPages(pages.put())))
    return false;
  uint32_t seed = 12345;
  for (LONG i = 0; i < count; ++i) {
    vl::ComPtr<IPdfPage> sourcePage, page;
    double box[4] = {0, 0, 0, 0};
    if (FAILED(sourcePages->GetPage(i, sourcePage.put())) || FAILED(sourcePage->GetBox(1, box))) return false;
    const fs::path stem = work / (out.stem().string() + "-" + std::to_string(i + 1));
    const std::string n = std::to_string(i + 1);
    if (!Run("pdftoppm -r 200 -gray -singlefile -f " + n + " -l " + n + " " + Quote(pdf) + " " + Quote(stem)))
      return false;
    cv::Mat grey = cv::imread(stem.string() + ".pgm", cv::IMREAD_GRAYSCALE);
    fs::remove(stem.string() + ".pgm");
    if (grey.empty()) return false;
    const cv::Point2f middle(grey.cols / 2.0f, grey.rows / 2.0f);
    cv::Mat turned;
    cv::warpAffine(grey, turned, cv::getRotationMatrix2D(middle, degrees, 1.0), grey.size(), cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT, cv::Scalar(255));
    cv::GaussianBlur(turned, grey, cv::Size(3, 3), 0.8);
    for (int y = 0; y < grey.rows; ++y) {
      uchar* row = grey.ptr<uchar>(y);
      for (int x = 0; x < grey.cols; ++x) {
        seed = seed * 1664525u + 1013904223u;
        row[x] = static_cast<uchar>(std::clamp(row[x] + static_cast<int>((seed >> 24) % 33) - 16, 0, 255));
      }
    }
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", grey, jpeg, {cv::IMWRITE_JPEG_QUALITY, 70});
    grey = cv::imdecode(jpeg, cv::IMREAD_GRAYSCALE);
    if (FAILED(pages->InsertPage(-1, box, page.put()))) return false;
    const double m[6] = {box[2] - box[0], 0, 0, box[3] - box[1], box[0], box[1]};
    if (FAILED(page->AddImage(grey.data, static_cast<ULONG>(grey.total()), grey.cols, grey.rows, 1, m))) return false;
    // A positive angle turns the picture counter-clockwise as seen, which is the positive sense of
    // page space too (y upward).
    const double a = degrees * M_PI / 180, cx = (box[0] + box[2]) / 2, cy = (box[1] + box[3]) / 2;
    for (Widget& w : *truth) {
      if (w.page != i + 1) continue;
      const double x = (w.r[0] + w.r[2]) / 2 - cx, y = (w.r[1] + w.r[3]) / 2 - cy;
      const double dx = cx + x * std::cos(a) - y * std::sin(a) - (w.r[0] + w.r[2]) / 2;
      const double dy = cy + x * std::sin(a) + y * std::cos(a) - (w.r[1] + w.r[3]) / 2;
      w.r[0] += dx, w.r[2] += dx, w.r[1] += dy, w.r[3] += dy;
    }
  }
  return SUCCEEDED(doc->SaveAs(out.u16string().c_str()));
}

// The forms the finder's rules are not tuned on: the federal immigration forms but the agency's
// "I-" applications (agency form "G-", the immigration court's "eoir" and the intake worksheet of the
// same collection). The state court forms and the "I-" forms are the tuned part: without one agency
// form of many numbered items there, that layout could only be guessed at.
bool MeasuredOnly(const std::string& stem) {
  return stem.rfind("G-", 0) == 0 || stem.rfind("eoir", 0) == 0 ||
         stem.rfind("Applicant_intake", 0) == 0;
}

// The form's name as its hash: one in three of the extra forms is measured only.
uint32_t NameHash(const std::string& name) {
  uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return h;
}

bool ExtraMeasuredOnly(const std::string& name) { return NameHash(name) % 3 == 0; }

// The widgets of an extra form that no one sees on its page: hidden ones (a quiz's score kept for
// its scripts), those left out of print where the form is flattened as printed (`printed`), and
// specks a few points across that hold a script's state. Pages and names, as qpdf's description of
// the form gives them field by field.
std::vector<Widget> Unseen(const fs::path& pdf, const std::vector<Widget>& fields, bool printed) {
  std::string json;
  std::vector<Widget> out;
  if (!Run("qpdf --json=2 --json-key=acroform " + Quote(pdf), &json, {0, 3})) return out;
  auto value = [&](const char* key, size_t from) {
    const size_t at = json.find(std::string("\"") + key + "\": ", from);
    if (at == std::string::npos) return std::string();
    const size_t start = at + std::strlen(key) + 4;
    return json.substr(start, json.find_first_of(",\n", start) - start);
  };
  for (size_t at = json.find("\"annotationflags\""); at != std::string::npos;
       at = json.find("\"annotationflags\"", at + 1)) {
    const int flags = std::atoi(value("annotationflags", at).c_str());
    if (!(flags & 2) && (!printed || (flags & 4))) continue;
    std::string name = value("fullname", at);
    if (name.size() >= 2) name = name.substr(1, name.size() - 2);
    Widget w;
    w.page = std::atoi(value("pageposfrom1", at).c_str());
    w.name = name;
    out.push_back(w);
  }
  for (const Widget& f : fields)
    if (f.r[2] - f.r[0] < 6 || f.r[3] - f.r[1] < 6) out.push_back(f);
  return out;
}

// A turn between -0.6 and 0.6 degrees that is the same for a form from run to run.
double TurnOf(const std::string& stem) {
  return (static_cast<int>(NameHash(stem) % 121) - 60) / 100.0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 1;
  fs::path keep, extraRoot;
  std::string only;
  bool misses = false, samplesToo = false, flat = true, scan = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else if (a == "--extra-root" && i + 1 < argc) extraRoot = argv[++i];
    else if (a == "--misses") misses = true;
    else if (a == "--samples") samplesToo = true;
    else if (a == "--flat") scan = false;
    else if (a == "--scan") flat = false;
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

  // Groups of the totals.
  enum Group {
    kTunedFlat,
    kTunedScan,
    kMeasuredFlat,
    kMeasuredScan,
    kSampleFlat,
    kSampleScan,
    kSamplePrint,
    kExtraTunedFlat,
    kExtraTunedScan,
    kExtraMeasuredFlat,
    kExtraMeasuredScan,
    kGroups
  };
  const char* groupNames[] = {"tuned flat",    "tuned scan",      "measured flat",       "measured scan",
                              "samples flat",  "samples scan",    "samples print",       "extra tuned flat",
                              "extra tuned scan", "extra measured flat", "extra measured scan"};
  struct Form {
    fs::path original;
    bool sample;  // one of the two sample forms: also a printed copy (widget frames drawn)
    std::string stem;  // the name its copies and its rows go by
    bool extra = false;
  };
  std::vector<Form> forms;
  if (samplesToo)
    for (const char* name : {"libreoffice-form", "pdflatex-forms"})
      forms.push_back({samples / "pdf" / (std::string(name) + ".pdf"), true, name});
  std::vector<fs::path> shared;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(samples / "forms", ec))
    if (entry.path().extension() == ".pdf") shared.push_back(entry.path());
  std::sort(shared.begin(), shared.end());
  for (const fs::path& p : shared) forms.push_back({p, false, p.stem().string()});
  if (!extraRoot.empty()) {
    // Named after their folders too: documentation folders hold many an "example.pdf".
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(extraRoot, ec))
      if (entry.path().extension() == ".pdf") found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    for (const fs::path& p : found) {
      const std::vector<Widget> fields = ReadFields(vellora, p);
      if (std::count_if(fields.begin(), fields.end(), [](const Widget& w) { return w.type == "text"; }) < 5) continue;
      std::string name = "x-" + p.lexically_relative(extraRoot).replace_extension().string();
      std::replace(name.begin(), name.end(), '/', '-');
      forms.push_back({p, false, name, true});
    }
  }

  std::printf("%-28s %-5s %5s %7s | %-17s | %-17s | %7s %7s | %6s %6s\n", "form", "copy", "truth", "created",
              "strict rec/prec", "loose rec/prec", "kind", "name", "s/page", "cpu s");
  Score total[kGroups];
  double seconds[kGroups] = {}, cpuSeconds[kGroups] = {};
  int pagesRun[kGroups] = {};
  for (const Form& form : forms) {
    const std::string& stem = form.stem;
    if (!only.empty() && stem.find(only) == std::string::npos) continue;
    const fs::path flatPdf = work / (stem + "-flat.pdf");
    // qpdf exits with 3 when it only warned; flattening also drops the form's fields dictionary. A
    // form that leaves its widgets' looks to the viewer (NeedAppearances) gets only their values
    // from qpdf, not their frames and fills: such an extra form is flattened as a viewer prints it.
    std::string needs;
    const bool viewerDrawn = form.extra &&
                             Run("mutool show " + Quote(form.original) + " trailer/Root/AcroForm/NeedAppearances", &needs) &&
                             needs.rfind("true", 0) == 0;
    std::vector<Widget> truth = ReadFields(vellora, form.original);
    if (form.extra) {
      const std::vector<Widget> unseen = Unseen(form.original, truth, viewerDrawn);
      std::erase_if(truth, [&](const Widget& w) {
        return std::any_of(unseen.begin(), unseen.end(),
                           [&](const Widget& u) { return u.page == w.page && u.name == w.name; });
      });
    }
    const std::string flatten =
        viewerDrawn ? "pdftocairo -pdf " : "qpdf --generate-appearances --flatten-annotations=all ";
    if (!Run(flatten + Quote(form.original) + " " + Quote(flatPdf), nullptr, {0, 3})) {
      std::fprintf(stderr, "cannot flatten %s\n", form.original.c_str());
      return 1;
    }
    const std::vector<Word> words = ReadWords(flatPdf);
    const double turn = TurnOf(stem);
    struct Copy {
      const char* name;
      Group group;
      std::vector<Widget> truth;
    };
    std::vector<Copy> copies;
    const bool measured = form.extra ? ExtraMeasuredOnly(stem) : MeasuredOnly(stem);
    // Each flat group is followed by its scanned one.
    const Group flatGroup = form.sample  ? kSampleFlat
                            : form.extra ? (measured ? kExtraMeasuredFlat : kExtraTunedFlat)
                            : measured   ? kMeasuredFlat
                                         : kTunedFlat;
    if (flat) copies.push_back({"flat", flatGroup, truth});
    if (scan) {
      Copy c{"scan", static_cast<Group>(flatGroup + 1), truth};
      if (!MakeScan(flatPdf, work / (stem + "-scan.pdf"), work, turn, &c.truth)) {
        std::fprintf(stderr, "cannot make the scanned copy of %s\n", form.original.c_str());
        return 1;
      }
      copies.push_back(std::move(c));
    }
    if (form.sample) {
      Copy c{"print", kSamplePrint, truth};
      if (!MakeScan(form.original, work / (stem + "-print.pdf"), work, 0, &c.truth)) return 1;
      copies.push_back(std::move(c));
    }
    for (const Copy& copy : copies) {
      const fs::path in = work / (stem + "-" + copy.name + ".pdf");
      const fs::path out = work / (stem + "-" + copy.name + "-fields.pdf");
      const int pages = PageCount(in);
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
      if (misses) std::printf("%s %s:\n", stem.c_str(), copy.name);
      const Score s = Compare(copy.truth, ReadFields(vellora, out), words, misses);
      total[copy.group].Add(s);
      seconds[copy.group] += best;
      cpuSeconds[copy.group] += bestCpu;
      pagesRun[copy.group] += pages;
      char strict[32], loose[32], kind[16], name[16];
      std::snprintf(strict, sizeof strict, "%zu/%zu %zu/%zu", s.strictRecall, s.truth, s.strictPrecise, s.created);
      std::snprintf(loose, sizeof loose, "%zu/%zu %zu/%zu", s.looseRecall, s.truth, s.loosePrecise, s.created);
      std::snprintf(kind, sizeof kind, "%zu/%zu", s.sameKind, s.looseRecall);
      std::snprintf(name, sizeof name, "%zu/%zu", s.sameName, s.looseRecall);
      std::printf("%-28.28s %-5s %5zu %7zu | %-17s | %-17s | %7s %7s | %6.2f %6.2f\n", stem.c_str(), copy.name,
                  s.truth, s.created, strict, loose, kind, name, best / pages, bestCpu / pages);
      std::fflush(stdout);
    }
  }
  auto share = [](size_t a, size_t b) { return b ? 100.0 * a / b : 0.0; };
  for (int g = 0; g < kGroups; ++g) {
    const Score& t = total[g];
    if (pagesRun[g] == 0) continue;
    std::printf("%-13s: strict recall %.1f%% precision %.1f%%; loose recall %.0f%% precision %.0f%%; same kind "
                "%.0f%%, names %.0f%% of the loose matches; %.2f s/page (%.2f s of processor time)\n",
                groupNames[g], share(t.strictRecall, t.truth), share(t.strictPrecise, t.created),
                share(t.looseRecall, t.truth), share(t.loosePrecise, t.created), share(t.sameKind, t.looseRecall),
                share(t.sameName, t.looseRecall), seconds[g] / pagesRun[g], cpuSeconds[g] / pagesRun[g]);
    for (const auto& [k, c] : t.kinds)
      std::printf("    %-12s recall %3zu/%-3zu %5.1f%%  precision %3zu/%-3zu %5.1f%%\n", k.c_str(), c.recalled, c.truth,
                  share(c.recalled, c.truth), c.precise, c.created, share(c.precise, c.created));
  }
  if (keep.empty()) fs::remove_all(work);
  return 0;
}
