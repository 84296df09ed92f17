// What the logo tests share: an editor with FieldScout started on a scratch user-data folder (its
// logo database in it), PixelSift from the build, and a restart that reads the database file anew.
#pragma once

#include "core/plugin.h"
#include "editor/host/clipboard/clipboard.h"
#include "editor/host/host.h"
#include "logos/logo_database.h"

#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vl::test {

class LogoPluginTest : public ::testing::Test {
 protected:
  // fullStart: the editor's whole start-up (commands, settings, the operation factory); else Init only.
  LogoPluginTest(std::string scratch, bool fullStart) : scratch_(std::move(scratch)), fullStart_(fullStart) {}

  void SetUp() override {
    config_.userDataFolder = ScratchPath(scratch_);
    config_.programFolder = BinDir();  // PixelSift.dll
    std::filesystem::remove_all(config_.userDataFolder);
    Start();
  }
  void TearDown() override {
    Stop();
    vl::editor::SetClipboardImage(nullptr);
    std::filesystem::remove_all(config_.userDataFolder);
  }
  void Start() {
    host_ = std::make_unique<vl::editor::Host>(config_);
    plugin_ = vl::MakeCom<fieldscout::FieldScoutPlugin>();
    ASSERT_THAT(plugin_->SetHost(host_->application()), HrIs(S_OK));
    if (fullStart_) {
      std::string step;
      ASSERT_THAT(vl::editor::StartPlugin(*host_, plugin_.get(), step), HrIs(S_OK)) << step;
    } else {
      ASSERT_THAT(plugin_->Init(), HrIs(S_OK));
    }
  }
  void Stop() {
    if (!plugin_) return;
    plugin_->Shutdown();
    plugin_ = nullptr;
    host_->ClearRegistries();
    host_.reset();
  }
  // A restart of the editor: what a new plug-in object reads from the file.
  std::vector<fieldscout::LogoEntry> Reread() {
    Stop();
    Start();
    return fieldscout::GetLogoDatabase(*plugin_)->entries;
  }

  vl::editor::HostConfig config_;
  std::unique_ptr<vl::editor::Host> host_;
  vl::ComPtr<fieldscout::FieldScoutPlugin> plugin_;

 private:
  std::string scratch_;
  bool fullStart_;
};

}  // namespace vl::test
