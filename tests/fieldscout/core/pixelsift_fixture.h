// A FieldScout plug-in object bound to a stand-in editor whose program folder the test chooses.
#pragma once

#include "core/pixelsift_binding.h"
#include "core/plugin.h"
#include "editor/host/host.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

class PixelSiftBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = vl::test::ScratchPath("pixelsift-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    vl::editor::HostConfig config;
    config.programFolder = folder_;
    config.userDataFolder = folder_ / "user";
    host_ = std::make_unique<vl::editor::Host>(config);
    plugin_ = vl::MakeCom<fieldscout::FieldScoutPlugin>();
    ASSERT_THAT(plugin_->SetHost(host_->application()), vl::test::HrIs(S_OK));
  }
  void TearDown() override {
    plugin_->Shutdown();
    plugin_ = nullptr;
    host_.reset();
    std::filesystem::remove_all(folder_);
  }
  // Puts a "PixelSift.dll" into the program folder that is the given built module.
  void Provide(const char* builtModule) {
    std::filesystem::create_symlink(std::filesystem::path(vl::test::BinDir()) / builtModule, folder_ / "PixelSift.dll");
  }

  std::filesystem::path folder_;
  std::unique_ptr<vl::editor::Host> host_;
  vl::ComPtr<fieldscout::FieldScoutPlugin> plugin_;
};
