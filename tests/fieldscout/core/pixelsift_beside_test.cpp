// Without PixelSift in the program folder, the copy beside the editor's executable is used.
#include "pixelsift_fixture.h"

namespace {

TEST_F(PixelSiftBindingTest, FoundBesideTheExecutable) {
  vl::ComPtr<IPixelSiftInstance> root;
  EXPECT_THAT(fieldscout::GetPixelSiftInstance(*plugin_, root.put()), vl::test::HrIs(S_OK));
  EXPECT_TRUE(root);
}

}  // namespace
