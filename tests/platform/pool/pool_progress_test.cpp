// The progress object the pool hands a RecognizeImage worker, reached as the worker reaches it:
// the server through its local-server registration, the item from GetWork, the progress from
// GetInputParams. The percentage comes from another process and may be any double.
#include "pool/pool_server.h"

#include "PoolInterfaces.h"
#include "com/com.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using vl::test::HrIs;

TEST(PoolProgress, PercentagesOutsideTheRangeAreHeldAndNonNumbersDropped) {
  vl::com::ScopedCoInit coinit;
  vl::pool::PoolServer server;
  server.AddWork(0, u"{8A1F2C3D-0000-4000-8000-000000000001}");
  auto input = std::make_shared<vl::pool::RecognizeInput>();
  std::vector<int> asked;
  input->progress = [&](int percent) {
    asked.push_back(percent);
    return false;
  };
  server.LastItem().recognize = input;
  ASSERT_THAT(server.Start(), HrIs(S_OK));

  vl::ComPtr<IProcessPoolServer> pool;
  ASSERT_THAT(CoCreateInstance(server.clsid(), nullptr, CLSCTX_LOCAL_SERVER, __uuidof(IProcessPoolServer),
                               pool.put_void()),
              HrIs(S_OK));
  vl::ComPtr<IUnknown> work;
  LONG kind = -1;
  BSTR id = nullptr;
  ASSERT_THAT(pool->GetWork(work.put(), &kind, &id), HrIs(S_OK));
  SysFreeString(id);
  auto recognize = work.query<IRecognizeImageWork>();
  ASSERT_TRUE(recognize);
  BSTR languages = nullptr;
  RecognizeImageInputParams params{};
  UINT_PTR size = 0;
  vl::ComPtr<IWorkProgress> progress;
  ASSERT_THAT(recognize->GetInputParams(&languages, &params, &size, progress.put()), HrIs(S_OK));
  SysFreeString(languages);
  ASSERT_TRUE(progress);

  const double inf = std::numeric_limits<double>::infinity();
  const double reported[] = {8.5e78, -3.0, std::nan(""), inf, -inf, 42.7, 100.0, -1e300};
  for (double percent : reported) {
    SCOPED_TRACE(percent);
    VARIANT_BOOL cancel = VARIANT_FALSE;
    EXPECT_THAT(progress->SetProgress(percent, &cancel), HrIs(S_OK));
    EXPECT_EQ(cancel, VARIANT_FALSE);
  }
  const std::vector<int> expected = {100, 0, 42, 100, 0};
  EXPECT_EQ(server.items()[0].progress, expected);
  EXPECT_EQ(asked, expected);
}

}  // namespace
