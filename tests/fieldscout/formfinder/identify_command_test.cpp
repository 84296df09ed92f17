// The identify commands through the real module: dialog, run, the outcome shown and the options
// stored back.
#include "editor/host/host.h"

#include "support/hr_matchers.h"
#include "support/test_paths.h"
#include "win32/string.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>

namespace {

using vl::ComPtr;
using vl::editor::Host;
using vl::editor::UiStep;
using vl::test::HrIs;

// What Start can take away from the plugin. The defaults describe a complete installation, so a
// test that needs nothing special passes {}.
struct Environment {
  bool pixelSift = true;
  bool ocrLanguages = true;
  LONG quietFlags = 0;
};

// Runs the built plugin module in a test host with a two-page document and a view. Tests call
// Start themselves, because the environment has to be chosen before the host is made.
class IdentifyCommandTest : public ::testing::Test {
 protected:
  void Start(const Environment& setup) {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    vl::editor::HostConfig config;
    config.userDataFolder = vl::test::ScratchPath("identify-command-" + name);
    // The folder is emptied before the host is made. The outcome table calls Start once per row
    // and expects the languages to read "eng" again, even after a row that stored "deu+eng".
    std::filesystem::remove_all(config.userDataFolder);
    config.quietFlags = setup.quietFlags;
    config.programFolder = vl::test::BinDir();
    // An empty program folder makes PixelSift.dll impossible to find there. The plugin itself
    // still loads, since its path below is built from the binary folder and not from the
    // configuration.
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
      // The files hold a single letter: the tests need eng, deu and fra to be offered by name, not
      // to recognise text with them.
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
    // The plugin is started before a document exists. On failure, step says how far the start got.
    ASSERT_THAT(vl::editor::StartPlugin(*host_, loaded_.plugin.get(), step), HrIs(S_OK)) << step;
    ASSERT_THAT(host_->application()->NewDocument(0, doc_.put()), HrIs(S_OK));
    ComPtr<IPageList> pages;
    ASSERT_THAT(doc_->GetPages(pages.put()), HrIs(S_OK));
    const double box[4] = {0, 0, 200, 250};
    // Two pages are needed: the region test selects page index 1, and the range tests take "2" as
    // valid and "7" as invalid.
    for (int i = 0; i < 2; ++i) ASSERT_THAT(pages->InsertPage(-1, box, nullptr), HrIs(S_OK));
    view_ = host_->OpenView(doc_.get());
  }
  // The order matters. Document and view go first, the plugin is shut down while its host still
  // exists, and the module is unloaded last, because releasing a plugin object afterwards would
  // call code that is no longer in memory.
  void TearDown() override {
    view_ = nullptr;
    doc_ = nullptr;
    // The outcome table calls TearDown before its first Start, when there is no plugin yet.
    if (loaded_.plugin) loaded_.plugin->Shutdown();
    loaded_.plugin = nullptr;
    host_.reset();
    vl::editor::UnloadPluginModule(loaded_);
  }
  // Asks the application for the node on every call, so a test sees what a command has just stored
  // and not an older node.
  ComPtr<IValueNode> Settings() {
    ComPtr<IValueNode> node;
    EXPECT_THAT(host_->application()->GetPluginSettings(loaded_.plugin.get(), -1, node.put()), HrIs(S_OK));
    return node;
  }
  // Gives the stored languages as one text joined with plus signs, such as "deu+eng".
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

// Each row goes through a whole life of host and plugin. S_FALSE, the result when nothing is
// found, counts as a run that did not fail, so its options are stored; cancelling and the failure
// codes leave the settings as they were.
TEST_F(IdentifyCommandTest, OutcomesAreShownAndOnlyRunsThatDidNotFailStoreTheOptions) {
  struct Row {
    const char* name;
    Environment setup;
    bool cancel;
    HRESULT expected;
    // Expected numbers of notices and message boxes. A missing library gives one box, but none
    // with quiet flag 1, and the log text is expected in both cases.
    size_t notices, boxes;
    const char16_t* logged;  // a message-log text, or null
    bool stored;
  };
  const Row rows[] = {
      {"nothing found", {}, false, S_FALSE, 1, 0, nullptr, true},
      {"dialog cancelled", {}, true, HRESULT_CANCELLED, 0, 0, nullptr, false},
      {"PixelSift missing", {false, true, 0}, false, static_cast<HRESULT>(0x8007007E), 0, 1,
       u"The library PixelSift.dll could not be loaded.", false},
      {"PixelSift missing, quiet", {false, true, 1}, false, static_cast<HRESULT>(0x8007007E), 0, 0,
       u"The library PixelSift.dll could not be loaded.", false},
      {"no OCR languages", {true, false, 0}, false, E_FAIL, 0, 1, u"The library OCR plugin could not be loaded.", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Ends the previous row's plugin and host before new ones are made. The framework calls
    // TearDown once more after the last row.
    TearDown();
    Start(row.setup);
    // Fixes the starting point, so that a later "deu+eng" can only come from this row's run.
    ASSERT_EQ(Languages(), u"eng");
    // Adds deu to the eng that is already checked. A script without a button press ends with the
    // dialog accepted, so only the cancel row needs a further step.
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
      // Searches inside the last message, so other text may stand around the expected sentence.
      EXPECT_NE(host_->messages().back().find(row.logged), std::u16string::npos);
    }
    // deu was checked after eng but is stored before it: the text does not follow the order of
    // checking.
    EXPECT_EQ(Languages(), row.stored ? u"deu+eng" : u"eng");
  }
}

// The region is on page index 1. Region mode has range type 10 in the dialog tests, and that value
// must not reach the stored options, which have to keep type 0 for later runs on pages.
TEST_F(IdentifyCommandTest, ARegionRunKeepsTheStoredPageRange) {
  Start({});
  const double region[4] = {10, 10, 150, 200};
  host_->SelectRegion(1, region);
  EXPECT_THAT(host_->ExecuteCommand(u"cmd.fieldScoutRgn", view_.get()), HrIs(S_FALSE));
  // One page processed: the region's.
  EXPECT_EQ(host_->progressTexts().back(), u"Page ");
  // Both the variable and the fallback are -1, so reading 0 proves that the value really is in the
  // settings.
  LONG type = -1;
  EXPECT_THAT(Settings()->ReadInt(u"PageRange.Type", -1, &type), HrIs(S_OK));
  EXPECT_EQ(type, 0);
}

// A missing view is no error: the command returns S_FALSE, and the empty list of progress titles
// shows that no run was begun.
TEST_F(IdentifyCommandTest, WithoutAViewTheCommandDoesNothing) {
  Start({});
  EXPECT_THAT(host_->ExecuteCommand(u"cmd.fieldScout", nullptr), HrIs(S_FALSE));
  EXPECT_TRUE(host_->progressTitles().empty());
}

}  // namespace

namespace {

// The options dialog as the operation shows it, scripted as a user fills it in.
class OptionsDialogTest : public IdentifyCommandTest {
 protected:
  // Start comes first because it makes the host and the document used here. The operation is then
  // driven directly through its parameter tree: root_ holds the options, and its child "Input"
  // holds the document.
  void SetUp() override {
    Start({});
    ASSERT_THAT(host_->application()->CreateOperation(vl::editor::AtomOf(u"op.fields.identify"), op_.put()),
                HrIs(S_OK));
    ComPtr<IValueTree> tree;
    ASSERT_THAT(op_->GetParams(tree.put()), HrIs(S_OK));
    ASSERT_THAT(tree->GetRoot(root_.put()), HrIs(S_OK));
    ComPtr<IValueNode> input;
    ASSERT_THAT(root_->GetOrAddChild(u"Input", input.put()), HrIs(S_OK));
    ASSERT_THAT(input->SetObject(doc_.get()), HrIs(S_OK));
  }
  // The operation and its parameters are released before the base class shuts the plugin down and
  // unloads the module.
  void TearDown() override {
    root_ = nullptr;
    op_ = nullptr;
    IdentifyCommandTest::TearDown();
  }
  // The fallback "?" keeps a missing key apart from a stored empty text, which one of the tests
  // expects.
  std::u16string Read(const char16_t* key) {
    vl::Bstr text;
    root_->ReadString(key, u"?", text.put());
    return std::u16string(text.view());
  }
  // A missing key reads as false, so only a true result proves that the value was written.
  bool Flag(const char16_t* key) {
    VARIANT_BOOL value = VARIANT_FALSE;
    root_->ReadBool(key, VARIANT_FALSE, &value);
    return value != VARIANT_FALSE;
  }
  // Counts the script steps the host refused, for instance a change to a disabled box. The host is
  // new for each test, so the count starts at zero.
  size_t Refused() {
    size_t n = 0;
    for (const std::string& line : host_->uiScriptLog()) n += line.find("refused") != std::string::npos;
    return n;
  }

  ComPtr<IOperation> op_;
  ComPtr<IValueNode> root_;
};

TEST_F(OptionsDialogTest, CheckedLanguagesAndOptionsAreWrittenOnOk) {
  // Set before the dialog opens, to show that it takes its checked languages from the parameters
  // and writes the same text back.
  ASSERT_THAT(root_->WriteString(u"Options.Languages", u"deu+fra"), HrIs(S_OK));
  // Both languages come checked; unchecking the content option disables "name above" but its state
  // is still written.
  host_->ScriptDialog(u"fieldscout.dlg", {UiStep::SetCheck(u"fieldswithcontent.chk", true),
                                          UiStep::SetCheck(u"fieldswithcontent.chk", false),
                                          UiStep::SetCheck(u"nameabove.chk", false),
                                          UiStep::SetCheck(u"findradio.chk", false)});
  EXPECT_THAT(op_->ShowSettings(nullptr, 0), HrIs(S_OK));
  EXPECT_EQ(Read(u"Options.Languages"), u"deu+fra");
  EXPECT_FALSE(Flag(u"Options.ConsiderFieldsWithContent"));
  EXPECT_TRUE(Flag(u"Options.ConsiderOnlyNameAbove"));  // the disabled box kept its state
  EXPECT_FALSE(Flag(u"Options.IdentifyRadioGroups"));
  // The refused step is the one on "name above": it came after the content option was switched
  // off.
  EXPECT_EQ(Refused(), 1u);
}

// eng is the one language checked at the start. Without it the key must hold an empty text and not
// be missing, in which case Read would give "?".
TEST_F(OptionsDialogTest, NoLanguageCheckedWritesAnEmptyText) {
  host_->ScriptDialog(u"fieldscout.dlg", {UiStep::CheckItem(u"ocrlanguage.cmb", u"eng", false)});
  EXPECT_THAT(op_->ShowSettings(nullptr, 0), HrIs(S_OK));
  EXPECT_EQ(Read(u"Options.Languages"), u"");
}

// Page 7 does not exist in a document of two pages. The text is accepted, but pressing the
// disabled button is the one refused step, and the dialog then ends as cancelled.
TEST_F(OptionsDialogTest, AnInvalidRangeDisablesOk) {
  host_->ScriptDialog(u"fieldscout.dlg", {UiStep::SetText(u"PageRangeCtl.Custom", u"7"), UiStep::Press(u"btn.ok")});
  EXPECT_THAT(op_->ShowSettings(nullptr, 0), HrIs(HRESULT_CANCELLED));
  EXPECT_EQ(Refused(), 1u);
  EXPECT_EQ(Read(u"Options.Languages"), u"eng");  // nothing written
}

// Typing the range is the only step, yet type 6 is stored with the text: the custom range needs no
// separate choice.
TEST_F(OptionsDialogTest, AValidCustomRangeIsStored) {
  host_->ScriptDialog(u"fieldscout.dlg", {UiStep::SetText(u"PageRangeCtl.Custom", u"2")});
  EXPECT_THAT(op_->ShowSettings(nullptr, 0), HrIs(S_OK));
  LONG type = -1;
  root_->ReadInt(u"Options.PageRange.Type", -1, &type);
  EXPECT_EQ(type, 6);
  EXPECT_EQ(Read(u"Options.PageRange.Text"), u"2");
}

// Type 10 puts the dialog into region mode. The step on the hidden range control is refused, but
// OK still works and the type stays 10.
TEST_F(OptionsDialogTest, RegionModeHidesThePageRange) {
  ASSERT_THAT(root_->WriteInt(u"Options.PageRange.Type", 10), HrIs(S_OK));
  host_->ScriptDialog(u"fieldscout.dlg", {UiStep::SetText(u"PageRangeCtl.Custom", u"2")});
  EXPECT_THAT(op_->ShowSettings(nullptr, 0), HrIs(S_OK));
  EXPECT_EQ(Refused(), 1u);
  LONG type = -1;
  root_->ReadInt(u"Options.PageRange.Type", -1, &type);
  EXPECT_EQ(type, 10);
}

// The dialog as a person sees it, whole-document and region mode: every check box has its caption
// beside it, and both buttons stand inside the window with their captions on them.
TEST_F(OptionsDialogTest, ThePaintedDialogShowsItsCaptionsAndButtons) {
  struct Row {
    const char* name;
    LONG rangeType;
  };
  // Both modes are painted from the same operation, with only the range type changed in between.
  for (const Row row : {Row{"pages", 0}, Row{"region", 10}}) {
    SCOPED_TRACE(row.name);
    ASSERT_THAT(root_->WriteInt(u"Options.PageRange.Type", row.rangeType), HrIs(S_OK));
    const std::string file = vl::test::ScratchPath(std::string("options-dialog-") + row.name + ".png").string();
    // The picture is written while the dialog is open; cancelling then closes it without storing
    // options.
    host_->ScriptDialog(u"fieldscout.dlg", {UiStep::Paint(vl::win32::Utf8ToUtf16(file)), UiStep::Press(u"btn.cancel")});
    EXPECT_THAT(op_->ShowSettings(nullptr, 0), HrIs(HRESULT_CANCELLED));
    const cv::Mat picture = cv::imread(file, cv::IMREAD_COLOR);
    ASSERT_FALSE(picture.empty());
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    const cv::Mat ink = grey < 170;  // dark and greyed (disabled) text
    // The rectangle is cut to the picture first, because OpenCV throws on a region that reaches
    // outside the image.
    auto inkIn = [&](cv::Rect r) { return cv::countNonZero(ink(r & cv::Rect(0, 0, ink.cols, ink.rows))); };

    // Button faces: regions of the button colour, each with ink (its caption) inside.
    cv::Mat face;
    // The bounds are equal, so just one exact colour matches. OpenCV keeps the channels as blue,
    // green, red, which is the order of the three numbers.
    cv::inRange(picture, cv::Scalar(0xE8, 0xE5, 0xE3), cv::Scalar(0xE8, 0xE5, 0xE3), face);
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(face, labels, stats, centroids);
    int buttons = 0;
    // Component 0 is the background in OpenCV's labelling, so the loop starts at 1.
    for (int i = 1; i < n; ++i) {
      // Drops small patches of the same colour: 20 by 20 pixels make 400 and are skipped, 40 by 20
      // make 800 and count as a button.
      if (stats.at<int>(i, cv::CC_STAT_AREA) < 600) continue;
      ++buttons;
      const cv::Rect r(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                       stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
      // Caption pixels are not part of the face component, but they lie inside its bounding
      // rectangle, where they are counted.
      EXPECT_GT(inkIn(r), 15) << "a button without a caption at y " << r.y;
    }
    EXPECT_EQ(buttons, 2);

    // Check boxes: small white squares; their captions stand to their right.
    cv::Mat white;
    cv::inRange(picture, cv::Scalar(255, 255, 255), cv::Scalar(255, 255, 255), white);
    const int m = cv::connectedComponentsWithStats(white, labels, stats, centroids);
    int boxes = 0;
    for (int i = 1; i < m; ++i) {
      const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
      // Keeps white areas of 6 to 16 pixels a side. Larger ones, such as an edit field, and specks
      // are not taken for check boxes.
      if (w < 6 || w > 16 || h < 6 || h > 16) continue;
      ++boxes;
      // The strip starts 4 pixels right of the white area, so that the box's own border is not
      // counted as ink. A white area at x 20 that is 11 wide is searched from x 35 to 285.
      const cv::Rect beside(stats.at<int>(i, cv::CC_STAT_LEFT) + w + 4, stats.at<int>(i, cv::CC_STAT_TOP) - 3, 250,
                            h + 6);
      EXPECT_GT(inkIn(beside), 20) << "a check box without a caption at y " << beside.y;
    }
    EXPECT_EQ(boxes, 3);
  }
}

// Takes back the document that SetUp put in. The call must fail with E_INVALIDARG, which differs
// from the code for a cancelled dialog.
TEST_F(OptionsDialogTest, WithoutADocumentThereIsNoDialog) {
  ComPtr<IValueNode> input;
  ASSERT_THAT(root_->GetOrAddChild(u"Input", input.put()), HrIs(S_OK));
  ASSERT_THAT(input->SetKind(kValueEmpty), HrIs(S_OK));
  EXPECT_THAT(op_->ShowSettings(nullptr, 0), HrIs(E_INVALIDARG));
}

}  // namespace
