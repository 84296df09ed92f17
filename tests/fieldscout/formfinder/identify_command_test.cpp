// The identify commands through the real module: dialog, run, the outcome shown and the options
// stored back.
#include "editor/host/host.h"

#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using vl::ComPtr;
using vl::editor::Host;
using vl::editor::UiStep;
using vl::test::HrIs;

struct Environment {
  bool pixelSift = true;
  bool ocrLanguages = true;
  LONG quietFlags = 0;
};

class IdentifyCommandTest : public ::testing::Test {
 protected:
  void Start(const Environment& setup) {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    vl::editor::HostConfig config;
    config.userDataFolder = vl::test::ScratchPath("identify-command-" + name);
    std::filesystem::remove_all(config.userDataFolder);
    config.quietFlags = setup.quietFlags;
    config.programFolder = vl::test::BinDir();
    if (!setup.pixelSift) {
      config.programFolder = vl::test::ScratchPath("identify-command-bare-" + name);
      std::filesystem::create_directories(config.programFolder);
    }
    if (!setup.ocrLanguages) {
      config.ocrDataFolder = vl::test::ScratchPath("identify-command-no-ocr-" + name);
      std::filesystem::create_directories(config.ocrDataFolder);
    } else {
      config.ocrDataFolder = vl::test::ScratchPath("identify-command-ocr-" + name);
      std::filesystem::create_directories(config.ocrDataFolder);
      for (const char* file : {"eng.traineddata", "deu.traineddata", "fra.traineddata"})
        std::ofstream(config.ocrDataFolder / file) << "x";
    }
    host_ = std::make_unique<Host>(config);
    std::string message;
    ASSERT_THAT(vl::editor::LoadPluginModule(std::filesystem::path(vl::test::BinDir()) / "FieldScout.dll", loaded_,
                                             message),
                HrIs(S_OK))
        << message;
    std::string step;
    ASSERT_THAT(vl::editor::StartPlugin(*host_, loaded_.plugin.get(), step), HrIs(S_OK)) << step;
    ASSERT_THAT(host_->application()->NewDocument(0, doc_.put()), HrIs(S_OK));
    ComPtr<IPageList> pages;
    ASSERT_THAT(doc_->GetPages(pages.put()), HrIs(S_OK));
    const double box[4] = {0, 0, 200, 250};
    for (int i = 0; i < 2; ++i) ASSERT_THAT(pages->InsertPage(-1, box, nullptr), HrIs(S_OK));
    view_ = host_->OpenView(doc_.get());
  }
  void TearDown() override {
    view_ = nullptr;
    doc_ = nullptr;
    if (loaded_.plugin) loaded_.plugin->Shutdown();
    loaded_.plugin = nullptr;
    host_.reset();
    vl::editor::UnloadPluginModule(loaded_);
  }
  ComPtr<IValueNode> Settings() {
    ComPtr<IValueNode> node;
    EXPECT_THAT(host_->application()->GetPluginSettings(loaded_.plugin.get(), -1, node.put()), HrIs(S_OK));
    return node;
  }
  std::u16string Languages() {
    vl::Bstr text;
    Settings()->ReadString(u"Languages", u"", text.put());
    return std::u16string(text.view());
  }

  std::unique_ptr<Host> host_;
  vl::editor::LoadedPlugin loaded_;
  ComPtr<IPdfDocument> doc_;
  ComPtr<IDocumentView> view_;
};

TEST_F(IdentifyCommandTest, OutcomesAreShownAndOnlyRunsThatDidNotFailStoreTheOptions) {
  struct Row {
    const char* name;
    Environment setup;
    bool cancel;
    HRESULT expected;
    size_t notices, boxes;
    const char16_t* logged;  // a message-log text, or null
    bool stored;
  };
  const Row rows[] = {
      {"nothing found", {}, false, S_FALSE, 1, 0, nullptr, true},
      {"dialog cancelled", {}, true, static_cast<HRESULT>(0x800704C7), 0, 0, nullptr, false},
      {"PixelSift missing", {false, true, 0}, false, static_cast<HRESULT>(0x8007007E), 0, 1,
       u"The library PixelSift.dll could not be loaded.", false},
      {"PixelSift missing, quiet", {false, true, 1}, false, static_cast<HRESULT>(0x8007007E), 0, 0,
       u"The library PixelSift.dll could not be loaded.", false},
      {"no OCR languages", {true, false, 0}, false, E_FAIL, 0, 1, u"The library OCR plugin could not be loaded.", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    Start(row.setup);
    ASSERT_EQ(Languages(), u"eng");
    std::vector<UiStep> steps = {UiStep::CheckItem(u"ocrlanguage.cmb", u"deu", true)};
    if (row.cancel) steps.push_back(UiStep::Press(u"btn.cancel"));
    host_->ScriptDialog(u"fieldscout.dlg", steps);
    EXPECT_THAT(host_->ExecuteCommand(u"cmd.fieldScout", view_.get()), HrIs(row.expected));
    ASSERT_EQ(host_->notices().size(), row.notices);
    if (row.notices) {
      EXPECT_EQ(host_->notices()[0].text, u"No form fields were found.");
    }
    EXPECT_EQ(host_->messageBoxes().size(), row.boxes);
    if (row.logged) {
      ASSERT_FALSE(host_->messages().empty());
      EXPECT_NE(host_->messages().back().find(row.logged), std::u16string::npos);
    }
    EXPECT_EQ(Languages(), row.stored ? u"deu+eng" : u"eng");
  }
}

TEST_F(IdentifyCommandTest, ARegionRunKeepsTheStoredPageRange) {
  Start({});
  const double region[4] = {10, 10, 150, 200};
  host_->SelectRegion(1, region);
  EXPECT_THAT(host_->ExecuteCommand(u"cmd.fieldScoutRgn", view_.get()), HrIs(S_FALSE));
  // One page processed: the region's.
  EXPECT_EQ(host_->progressTexts().back(), u"Page ");
  LONG type = -1;
  EXPECT_THAT(Settings()->ReadInt(u"PageRange.Type", -1, &type), HrIs(S_OK));
  EXPECT_EQ(type, 0);
}

TEST_F(IdentifyCommandTest, WithoutAViewTheCommandDoesNothing) {
  Start({});
  EXPECT_THAT(host_->ExecuteCommand(u"cmd.fieldScout", nullptr), HrIs(E_INVALIDARG));
  EXPECT_TRUE(host_->progressTitles().empty());
}

}  // namespace
