// A worker that recognised a page ends cleanly: run under valgrind, its exit tears the engine
// down before the OCR library's own static objects are gone (no invalid read, no leak warning of
// the library's caches), and it ends as the pool told it to.
#include "pool/recognize.h"

#include "com/com.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

using vl::test::HrIs;

TEST(WorkerExitUnderValgrind, NoInvalidAccessAndNoCacheWarnings) {
  vl::com::ScopedCoInit coinit;
  ASSERT_THAT(coinit.hr(), HrIs(S_OK));
  vl::pool::RecognizeOptions options;
  options.workerPath = vl::test::BinDir() + "/valgrind_worker";
  options.engineFolder = vl::test::BinDir() + "/kestrel";
  const std::filesystem::path log = vl::test::ScratchPath("valgrind-worker.txt");
  options.workerStderr = log.string();
  std::vector<BYTE> white(64 * 48, 255);
  const vl::pool::PageImageView page{white.data(), 64, 48, 64, vl::pool::PagePixelFormat::Grey8, 300, 300};
  vl::pool::RecognizeOutcome outcome;
  EXPECT_THAT(vl::pool::RecognizeImageBuffer(page, options, &outcome), HrIs(S_OK));
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(log);
  // Pull mode ends with GetWork's E_ABORT (low byte 4); valgrind's errors would give 99.
  EXPECT_EQ(outcome.workerExitCode, 4) << text.str();
  EXPECT_EQ(text.str().find("Invalid"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("ObjectCache"), std::string::npos) << text.str();
}

}  // namespace
