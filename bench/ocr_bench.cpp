// ocr_bench: the time PoolWorker takes to recognise a page against the `tesseract` command line on
// the same image (language eng, automatic page segmentation, OMP_THREAD_LIMIT=1 for both).
//   ocr_bench [IMAGE] [PAGES] [DPI]
// Both read the page as the worker gets it: 8-bit grey (written once as a PNG), at DPI (200).
// Cold: one `vellora ocr` run against one `tesseract` run, each starting its process and loading
// its engine. Warm: the extra time of PAGES more pages in one session (one worker; one tesseract run
// over a list file), so that start-up and the engine's loading cancel out. Each figure is the median of
// five runs, the two sides taken in turns.
#include "pool/pool_server.h"

#include "com/com.h"
#include "win32/string.h"

#include <opencv2/imgcodecs.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace {

constexpr char16_t kRecognizeImage[] = u"{2C0321A4-8838-49DF-99BD-AE32B372F67C}";
constexpr int kRepeats = 5;

std::string ProgramFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string p(buf);
  return p.substr(0, p.rfind('/'));
}

// Medians of kRepeats runs of a and b taken in turns, so that a change of the machine's load weighs
// on both alike; false when a run failed.
template <class A, class B>
bool MedianInTurns(A a, B b, double* ma, double* mb) {
  std::vector<double> ta, tb;
  for (int i = 0; i < kRepeats; ++i) {
    for (auto [run, times] : {std::pair<std::function<bool()>, std::vector<double>*>{a, &ta}, {b, &tb}}) {
      const auto start = std::chrono::steady_clock::now();
      if (!run()) return false;
      times->push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(ta.begin(), ta.end());
  std::sort(tb.begin(), tb.end());
  *ma = ta[ta.size() / 2];
  *mb = tb[tb.size() / 2];
  return true;
}

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// One worker session recognising the page `pages` times.
bool WorkerSession(const std::string& bin, const cv::Mat& page, int dpi, int pages) {
  vl::pool::PoolServer server;
  if (FAILED(server.Start())) return false;
  server.SetWorkerStderr("/dev/null");
  for (int i = 0; i < pages; ++i) {
    server.AddWork(0, kRecognizeImage);
    auto& item = server.LastItem();
    item.init.engineFolder = vl::win32::Utf8ToUtf16(bin + "/kestrel");
    auto input = std::make_shared<vl::pool::RecognizeInput>();
    input->languages = u"eng";
    input->pixels = page.data;
    input->width = page.cols;
    input->height = page.rows;
    input->bytesPerRow = LONG(page.step[0]);
    input->xResolution = input->yResolution = dpi;
    input->pixelFormat = 3;
    item.recognize = input;
  }
  int exitCode = -1;
  if (FAILED(server.RunWorker(bin + "/PoolWorker", false, &exitCode))) return false;
  for (const auto& item : server.items())
    if (item.statuses.size() != 1 || item.statuses[0] != S_OK) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string bin = ProgramFolder();
  const std::string image = argc > 1 ? argv[1] : std::string(VL_SAMPLES_DIR) + "/ocr/phototest.tif";
  const int pages = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const int dpi = argc > 3 ? std::max(1, std::atoi(argv[3])) : 200;  // phototest.tif's
  setenv("OMP_THREAD_LIMIT", "1", 1);
  cv::Mat page = cv::imread(image, cv::IMREAD_GRAYSCALE);
  const std::string grey = "/tmp/ocr_bench_" + std::to_string(getpid()) + ".png";
  if (page.empty() || !cv::imwrite(grey, page)) {
    std::fprintf(stderr, "ocr_bench: cannot read %s\n", image.c_str());
    return 1;
  }
  const std::string dpiText = std::to_string(dpi);
  const std::string list1 = "/tmp/ocr_bench_1_" + std::to_string(getpid()) + ".txt";
  const std::string listN = "/tmp/ocr_bench_n_" + std::to_string(getpid()) + ".txt";
  {
    std::ofstream(list1) << grey << "\n";
    std::ofstream n(listN);
    for (int i = 0; i <= pages; ++i) n << grey << "\n";
  }
  const std::string tesseract = "tesseract --psm 3 -l eng --dpi " + dpiText + " ";

  double coldVellora = -1, coldTesseract = -1;
  MedianInTurns([&] { return Shell(bin + "/vellora ocr " + grey + " --lang eng --dpi " + dpiText); },
                [&] { return Shell(tesseract + grey + " stdout"); }, &coldVellora, &coldTesseract);

  vl::com::ScopedCoInit coinit;
  double worker1 = -1, workerN = -1, tesseract1 = -1, tesseractN = -1;
  MedianInTurns([&] { return WorkerSession(bin, page, dpi, 1); }, [&] { return Shell(tesseract + list1 + " stdout"); },
                &worker1, &tesseract1);
  MedianInTurns([&] { return WorkerSession(bin, page, dpi, 1 + pages); },
                [&] { return Shell(tesseract + listN + " stdout"); }, &workerN, &tesseractN);
  std::remove(list1.c_str());
  std::remove(listN.c_str());
  std::remove(grey.c_str());
  if (coldVellora < 0 || coldTesseract < 0 || worker1 < 0 || workerN < 0 || tesseract1 < 0 || tesseractN < 0) {
    std::fprintf(stderr, "ocr_bench: a run failed\n");
    return 1;
  }
  const double warmWorker = (workerN - worker1) / pages, warmTesseract = (tesseractN - tesseract1) / pages;
  std::printf("image %s as 8-bit grey at %d dpi, %d extra pages, median of %d\n", image.c_str(), dpi, pages, kRepeats);
  std::printf("cold: vellora ocr %.3f s, tesseract %.3f s, ratio %.3f\n", coldVellora, coldTesseract,
              coldVellora / coldTesseract);
  std::printf("warm, per page: PoolWorker %.4f s, tesseract %.4f s, ratio %.3f\n", warmWorker, warmTesseract,
              warmWorker / warmTesseract);
  return 0;
}
