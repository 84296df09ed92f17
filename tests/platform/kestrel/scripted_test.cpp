// The scripted engine hands back the layout, events and processed-image values it was given, and
// records what callers set, through the same positions as KREngine.dll.
#include "engine_calls.h"
#include "kestrel/scripted.h"
#include "support/hr_matchers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using kestrel_test::CallAt;
using kestrel_test::EventSink;
using kestrel_test::GetAt;
using kestrel_test::LongAt;
using kestrel_test::StringAt;
using vl::ComPtr;
using vl::test::HrIs;

// A document with one page over a 100 x 50 grey image, processed once per Process().
class ScriptedPage {
 public:
  // Follows the same order as a real caller: engine, params, image, document, page. With keepCalls
  // false the engine gets a null log. The stride equals the width of 100 because a grey pixel is
  // one byte.
  ScriptedPage(kr::ScriptedScript script, LONG dpi, bool keepCalls = true)
      : calls_(keepCalls ? std::make_shared<kr::CallLog>() : nullptr) {
    EXPECT_THAT(kr::CreateScriptedEngine(std::move(script), calls_, engine_.put()), HrIs(S_OK));
    params_ = GetAt<IDocumentProcessingParams>(engine_.get(), 30);
    imageDoc_ = GetAt<IImageDocument>(engine_.get(), 86, KR_COLOR_GRAY8, LONG(100), LONG(50), LONG(100), dpi, dpi,
                                      static_cast<LONGLONG>(reinterpret_cast<uintptr_t>(pixels_.data())),
                                      static_cast<IBitmapOptions*>(nullptr));
    document_ = GetAt<IKRDocument>(engine_.get(), 67);
    EXPECT_THAT(CallAt(document_.get(), 23, imageDoc_.get()), HrIs(S_OK));
    page_ = GetAt<IKRPage>(GetAt<IKRPages>(document_.get(), 25).get(), 11, LONG(0));
  }
  // Can be called repeatedly. Block reads the layout afresh each time, so it shows the state after
  // the latest call.
  HRESULT Process() { return CallAt(document_.get(), 8, params_.get()); }
  // The layout and block collection are temporaries released on return; the block handed back
  // holds its own reference.
  ComPtr<IKRBlock> Block(LONG i) {
    auto blocks = GetAt<IKRBlocks>(GetAt<IKRLayout>(page_.get(), 9).get(), 25, LONG(0));
    return GetAt<IKRBlock>(blocks.get(), 11, i);
  }
  ComPtr<ICharParams> CharParams() { return GetAt<ICharParams>(GetAt<IEngine>(page_.get(), 7).get(), 59); }

  // Declared first, so it exists before the image document is given its address and is destroyed
  // after every engine object.
  std::vector<uint8_t> pixels_ = std::vector<uint8_t>(100 * 50, 255);
  // Shared with the engine, so a test sees lines the engine added after construction. Null when
  // the page was made without a log.
  std::shared_ptr<kr::CallLog> calls_;
  ComPtr<IEngine> engine_;
  ComPtr<IDocumentProcessingParams> params_;
  ComPtr<IImageDocument> imageDoc_;
  ComPtr<IKRDocument> document_;
  ComPtr<IKRPage> page_;
};

// One script holds four kinds of block, and each is read back through the positions of its own
// interface. The index passed to page.Block is the place of the block in script.layout.blocks.
TEST(ScriptedEngine, HandsBackTablesBarcodesRegionsAndVerticalText) {
  kr::ScriptedScript script;
  kr::BlockInfo cellText;
  cellText.paragraphs.push_back(kr::ScriptedLine(u"A1", 10, 10, 5, 8));
  kr::BlockInfo table;
  table.type = KR_BLOCK_TABLE;
  table.cells.push_back({{1, 2, 3, 4}, std::make_shared<kr::BlockInfo>(cellText)});
  // A cell without content, used below to check what its content getter returns.
  table.cells.push_back({{5, 6, 7, 8}, nullptr});
  table.verticals = {{10, {KR_EDGE_VISIBLE, KR_EDGE_NONE}}};
  table.horizontals = {{20, {KR_EDGE_VISIBLE}}, {40, {KR_EDGE_NONE}}};
  kr::BlockInfo barcode;
  barcode.type = KR_BLOCK_BARCODE;
  barcode.rects = {{5, 6, 25, 16}};
  barcode.barcodeText = u"4006381333931";
  kr::BlockInfo region;
  region.type = KR_BLOCK_REGION;
  region.rects = {{0, 0, 10, 10}, {20, 20, 30, 25}};
  kr::BlockInfo vertical;
  vertical.mode = KR_TEXT_VERTICAL;
  vertical.rotation = 1;
  vertical.paragraphs.push_back(kr::ScriptedLine(u"\u3008X\u3009", 0, 0, 10, 10));
  script.layout.blocks = {table, barcode, region, vertical};
  ScriptedPage page(script, 300);
  ASSERT_THAT(page.Process(), HrIs(S_OK));

  auto t = GetAt<ITableBlock>(page.Block(0).get(), 23);
  EXPECT_EQ(LongAt(t.get(), 8), KR_BLOCK_TABLE);
  auto cells = GetAt<IKRTableCells>(t.get(), 31);
  ASSERT_EQ(LongAt(cells.get(), 10), 2);
  auto cell = GetAt<IKRTableCell>(cells.get(), 11, LONG(0));
  EXPECT_EQ(std::vector<LONG>({LongAt(cell.get(), 8), LongAt(cell.get(), 9), LongAt(cell.get(), 10), LongAt(cell.get(), 11)}),
            std::vector<LONG>({1, 2, 3, 4}));
  auto content = GetAt<IKRBlock>(cell.get(), 12);
  EXPECT_EQ(LongAt(content.get(), 8), KR_BLOCK_TEXT);
  ComPtr<IKRBlock> none;
  // S_FALSE is a success code with no object behind it. GetAt insists on S_OK, so the call is made
  // directly.
  EXPECT_THAT(CallAt(GetAt<IKRTableCell>(cells.get(), 11, LONG(1)).get(), 12, none.put()), HrIs(S_FALSE));
  EXPECT_FALSE(none);
  auto verticals = GetAt<IKRSeparators>(t.get(), 32), horizontals = GetAt<IKRSeparators>(t.get(), 33);
  EXPECT_EQ(LongAt(verticals.get(), 10), 1);
  ASSERT_EQ(LongAt(horizontals.get(), 10), 2);
  auto h1 = GetAt<IKRSeparator>(horizontals.get(), 11, LONG(1));
  EXPECT_EQ(LongAt(h1.get(), 8), 40);
  EXPECT_EQ(LongAt(h1.get(), 10, LONG(0)), KR_EDGE_NONE);
  LONG type = 0;
  // The second horizontal separator was scripted with one edge type, so index 0 is its last and
  // index 1 is out of range.
  EXPECT_THAT(CallAt(h1.get(), 10, LONG(1), &type), HrIs(E_INVALIDARG));

  auto b = GetAt<IBarcodeBlock>(page.Block(1).get(), 21);
  EXPECT_EQ(StringAt(b.get(), 39), u"4006381333931");
  EXPECT_EQ(StringAt(b.get(), 38), u"");
  auto rect = GetAt<IKRRect>(GetAt<IKRRegion>(b.get(), 9).get(), 27);
  // The script gives edges, but this rectangle reports left, top, width and height: 5, 6, 25, 16
  // comes back as 5, 6, 25 - 5 = 20 and 16 - 6 = 10.
  EXPECT_EQ(std::vector<LONG>({LongAt(rect.get(), 7), LongAt(rect.get(), 9), LongAt(rect.get(), 11), LongAt(rect.get(), 13)}),
            std::vector<LONG>({5, 6, 20, 10}));
  ComPtr<ITextBlock> notText;
  // Asking a block for the interface of another type must fail with E_NOINTERFACE, so a caller
  // cannot treat a barcode as text.
  EXPECT_THAT(CallAt(b.get(), 20, notText.put()), HrIs(E_NOINTERFACE));

  auto r = GetAt<IRegionBlock>(page.Block(2).get(), 28);
  auto regionOf = GetAt<IKRRegion>(r.get(), 9);
  ASSERT_EQ(LongAt(regionOf.get(), 10), 2);
  // The region's own positions take a rectangle index and return the four edges unchanged, unlike
  // the width and height that the single rectangle above reports.
  EXPECT_EQ(std::vector<LONG>({LongAt(regionOf.get(), 11, LONG(1)), LongAt(regionOf.get(), 12, LONG(1)),
                               LongAt(regionOf.get(), 13, LONG(1)), LongAt(regionOf.get(), 14, LONG(1))}),
            std::vector<LONG>({20, 20, 30, 25}));

  auto text = GetAt<IKRText>(GetAt<ITextBlock>(page.Block(3).get(), 20).get(), 32);
  auto orientation = GetAt<IKROrientation>(text.get(), 11);
  EXPECT_EQ(LongAt(orientation.get(), 8), 1);
  EXPECT_EQ(LongAt(orientation.get(), 11), KR_TEXT_VERTICAL);
  auto para = GetAt<IKRParagraph>(GetAt<IKRParagraphs>(text.get(), 8).get(), 11, LONG(0));
  // The brackets must come back exactly as scripted; vertical mode does not replace them with
  // other forms.
  EXPECT_EQ(StringAt(para.get(), 16), u"\u3008X\u3009");
}

// Only the character at index 1 gets special attributes, so its neighbour at index 0 can show that
// they do not spread.
TEST(ScriptedEngine, HandsBackCharacterParametersAndInitials) {
  kr::ScriptedScript script;
  kr::BlockInfo block;
  kr::ParagraphInfo para = kr::ScriptedLine(u"Ab\tc", 0, 0, 10, 12);
  para.tabs = {KR_TAB_DECIMAL};
  para.chars[1].bold = para.chars[1].italic = para.chars[1].underlined = para.chars[1].strikeout = true;
  para.chars[1].superscript = para.chars[1].subscript = para.chars[1].smallCaps = true;
  para.chars[1].fontName = u"Courier New";
  para.chars[1].fontFamily = KR_FONT_FIXED;
  para.chars[1].languageId = 1054;
  para.chars[1].languageName = u"Thai";
  para.chars[1].horizontalScale = 850;
  para.chars[1].color = 0x123456;
  kr::CharInfo initial;
  initial.left = 1, initial.top = 2, initial.right = 30, initial.bottom = 40;
  para.initials = {initial};
  block.paragraphs.push_back(para);
  script.layout.blocks = {block};
  ScriptedPage page(script, 300);
  ASSERT_THAT(page.Process(), HrIs(S_OK));

  auto p = GetAt<IKRParagraph>(
      GetAt<IKRParagraphs>(GetAt<IKRText>(GetAt<ITextBlock>(page.Block(0).get(), 20).get(), 32).get(), 8).get(), 11,
      LONG(0));
  // The tab counts as a character, so the length is 4 and the valid character indexes are 0 to 3.
  EXPECT_EQ(LongAt(p.get(), 17), 4);
  auto words = GetAt<IKRWords>(p.get(), 11);
  EXPECT_EQ(LongAt(words.get(), 10), 1);
  auto tabs = GetAt<IKRTabs>(p.get(), 27);
  ASSERT_EQ(LongAt(tabs.get(), 10), 1);
  EXPECT_EQ(LongAt(GetAt<IKRTab>(tabs.get(), 11, LONG(0)).get(), 10), KR_TAB_DECIMAL);
  EXPECT_EQ(LongAt(p.get(), 23), 1);

  auto params = page.CharParams();
  ASSERT_THAT(CallAt(p.get(), 18, LONG(1), params.get()), HrIs(S_OK));
  // Seven positions for the seven flags set above. The flag is reset to 0 in each round, so a
  // getter that writes nothing fails.
  for (int slot : {8, 10, 12, 14, 16, 18, 20}) {
    SCOPED_TRACE(slot);
    VARIANT_BOOL flag = 0;
    EXPECT_THAT(CallAt(params.get(), slot, &flag), HrIs(S_OK));
    EXPECT_EQ(flag, VARIANT_TRUE);
  }
  EXPECT_EQ(StringAt(params.get(), 33), u"Courier New");
  EXPECT_EQ(StringAt(params.get(), 29), u"Thai");
  EXPECT_EQ(LongAt(params.get(), 27), 1054);
  EXPECT_EQ(LongAt(params.get(), 34), KR_FONT_FIXED);
  EXPECT_EQ(LongAt(params.get(), 36), 850);
  EXPECT_EQ(LongAt(params.get(), 42), 0x123456);
  EXPECT_EQ(LongAt(params.get(), 31), 240);
  EXPECT_EQ(LongAt(params.get(), 40), 12);
  // The line starts at 0 and its characters are 10 wide, so the one at index 1 runs from 1 * 10 =
  // 10 to 2 * 10 = 20.
  EXPECT_EQ(LongAt(params.get(), 44), 10);
  EXPECT_EQ(LongAt(params.get(), 46), 20);

  // The same object is filled again with another character, and the bold flag of the previous one
  // must be gone. bold starts as true so that an untouched variable cannot pass.
  ASSERT_THAT(CallAt(p.get(), 18, LONG(0), params.get()), HrIs(S_OK));
  VARIANT_BOOL bold = VARIANT_TRUE;
  EXPECT_THAT(CallAt(params.get(), 10, &bold), HrIs(S_OK));
  EXPECT_EQ(bold, VARIANT_FALSE);

  auto own = page.CharParams();
  // Slot 22 fills the same kind of object from the paragraph's initials, which are indexed apart
  // from its characters. There is one initial, so index 1 is refused; for characters the first bad
  // indexes are 4 and -1.
  ASSERT_THAT(CallAt(p.get(), 22, LONG(0), own.get()), HrIs(S_OK));
  EXPECT_EQ(LongAt(own.get(), 47), 40);
  EXPECT_THAT(CallAt(p.get(), 22, LONG(1), own.get()), HrIs(E_INVALIDARG));
  EXPECT_THAT(CallAt(p.get(), 18, LONG(4), own.get()), HrIs(E_INVALIDARG));
  EXPECT_THAT(CallAt(p.get(), 18, LONG(-1), own.get()), HrIs(E_INVALIDARG));
}

// A put is logged as interface name, position and value, in the order of the calls. Several
// objects here are temporaries, gone right after the put, and their lines still have to appear.
TEST(ScriptedEngine, RecordsWhatCallersSetInOrder) {
  ScriptedPage page(kr::ScriptedScript{}, 300);
  auto pp = GetAt<IPageProcessingParams>(page.params_.get(), 9);
  auto analysis = GetAt<IPageAnalysisParams>(pp.get(), 8);
  EXPECT_THAT(CallAt(analysis.get(), 30, VARIANT_BOOL(-1)), HrIs(S_OK));
  EXPECT_THAT(CallAt(analysis.get(), 28, LONG(0)), HrIs(S_OK));
  auto extraction = GetAt<IObjectsExtractionParams>(pp.get(), 18);
  // The literal has to be a double: CallAt builds the signature from it, and an integer would be
  // passed in a different way.
  EXPECT_THAT(CallAt(GetAt<IExtractionDetailParams>(extraction.get(), 10).get(), 28, 1.5), HrIs(S_OK));
  EXPECT_THAT(CallAt(GetAt<IPagePreprocessingParams>(pp.get(), 14).get(), 24, LONG(1)), HrIs(S_OK));
  auto recognizer = GetAt<IRecognizerParams>(pp.get(), 10);
  EXPECT_THAT(CallAt(recognizer.get(), 67, LONG(2)), HrIs(S_OK));
  vl::Bstr english(u"English");
  auto language = GetAt<ITextLanguage>(GetAt<ILanguageDatabase>(page.engine_.get(), 65).get(), 10, english.get());
  EXPECT_THAT(CallAt(recognizer.get(), 27, language.get()), HrIs(S_OK));
  EXPECT_THAT(page.Process(), HrIs(S_OK));
  // ElementsAre wants exactly these lines, so fetching objects must leave no trace in the log. A
  // language is logged under the name it was created with, while the Process line shows its short
  // code.
  EXPECT_THAT(*page.calls_, ::testing::ElementsAre("IPageAnalysisParams.30=-1", "IPageAnalysisParams.28=0",
                                                   "IExtractionDetailParams.28=1.5", "IPagePreprocessingParams.24=1",
                                                   "IRecognizerParams.67=2", "IRecognizerParams.27=English",
                                                   "Process page=1 dpi=300 languages=eng"));
}

TEST(ScriptedEngine, WarnsAtItsResolutionAndReportsTheProcessedImage) {
  kr::ScriptedScript script;
  script.warnings = {u"Image resolution is incorrect: 300 dpi"};
  // The scripted warnings are raised only while the image has this resolution. Changing it to 300
  // later in the test is what silences them.
  script.warnAtDpi = 72;
  // A percentage of -1 marks an entry as a warning carrying the text; the other entries are
  // progress events.
  script.events = {{10, u""}, {-1, u"a later warning"}, {90, u""}};
  script.processed = {KR_ROTATE_180, true, 0.25};
  script.layout.blocks.emplace_back().paragraphs.push_back(kr::ScriptedLine(u"x", 0, 0, 5, 5));
  ScriptedPage page(script, 72);
  auto sink = vl::MakeCom<EventSink>();
  sink->cancelOnWarning = true;
  ComPtr<IConnectionPointContainer> container;
  ASSERT_THAT(page.page_->QueryInterface(IID_IConnectionPointContainer, container.put_void()), HrIs(S_OK));
  ComPtr<IConnectionPoint> point;
  ASSERT_THAT(container->FindConnectionPoint(IID_IKRProcessingEvents, point.put()), HrIs(S_OK));
  DWORD cookie = 0;
  ASSERT_THAT(point->Advise(sink.get(), &cookie), HrIs(S_OK));

  // The resolution warning comes before the scripted events, so cancelling there leaves progress
  // empty and the layout without blocks.
  EXPECT_THAT(page.Process(), HrIs(HRESULT_CANCELLED));
  EXPECT_THAT(sink->warnings, ::testing::ElementsAre(u"Image resolution is incorrect: 300 dpi"));
  EXPECT_TRUE(sink->progress.empty());
  EXPECT_EQ(LongAt(GetAt<IKRBlocks>(GetAt<IKRLayout>(page.page_.get(), 9).get(), 25, LONG(0)).get(), 10), 0);

  sink->cancelOnWarning = false;
  // Cleared so that the check after the second run sees only what that run raised.
  sink->warnings.clear();
  auto processed = GetAt<IImageDocument>(page.page_.get(), 8);
  EXPECT_THAT(CallAt(processed.get(), 25, LONG(300)), HrIs(S_OK));
  EXPECT_THAT(page.Process(), HrIs(S_OK));
  EXPECT_THAT(sink->progress, ::testing::ElementsAre(10, 90));
  // The event list is played in order and its warning goes to the same sink. It does not stop the
  // run, because cancelOnWarning is now off.
  EXPECT_THAT(sink->warnings, ::testing::ElementsAre(u"a later warning"));
  EXPECT_EQ(LongAt(processed.get(), 12), KR_ROTATE_180);
  VARIANT_BOOL corrected = 0;
  double angle = 0;
  EXPECT_THAT(CallAt(processed.get(), 14, &corrected), HrIs(S_OK));
  EXPECT_THAT(CallAt(processed.get(), 15, &angle), HrIs(S_OK));
  EXPECT_EQ(corrected, VARIANT_TRUE);
  EXPECT_EQ(angle, 0.25);
  EXPECT_EQ(LongAt(GetAt<IKRImage>(processed.get(), 18).get(), 11), 300);
  // The cancelled run is logged too, with the resolution it started from. Changing the resolution
  // leaves no line of its own; it shows only in the second Process line.
  EXPECT_THAT(*page.calls_, ::testing::ElementsAre("Process page=1 dpi=72 languages=eng",
                                                   "Process page=1 dpi=300 languages=eng"));

  EXPECT_THAT(point->Unadvise(cookie), HrIs(S_OK));
  // The cookie is used up by the first Unadvise, so the second must return CONNECT_E_NOCONNECTION.
  EXPECT_THAT(point->Unadvise(cookie), HrIs(static_cast<HRESULT>(0x80040200)));
  EXPECT_THAT(page.Process(), HrIs(S_OK));
  // Still the two events of the earlier run: after the disconnect, processing goes on but no
  // longer reaches the sink.
  EXPECT_EQ(sink->progress.size(), 2u);
}

TEST(ScriptedEngine, ProcessReturnsTheScriptedFailure) {
  kr::ScriptedScript script;
  // Only Process reports this result. The set-up in ScriptedPage still expects S_OK from its
  // calls, so the failure arises at the point where a caller would meet it.
  script.result = E_OUTOFMEMORY;
  ScriptedPage page(script, 300);
  EXPECT_THAT(page.Process(), HrIs(E_OUTOFMEMORY));
}

// An engine made without a call log (as KREngine.dll makes its engine) records nothing, however
// many pages it processes; with one, every put and Process lands in it.
TEST(ScriptedEngine, OnlyAnEngineGivenACallLogRecords) {
  for (bool keepCalls : {false, true}) {
    SCOPED_TRACE(keepCalls ? "with a log" : "without a log");
    ScriptedPage page(kr::ScriptedScript{}, 300, keepCalls);
    auto paging = GetAt<IPageProcessingParams>(page.params_.get(), 9);
    // Each round makes one put and one Process call, so three rounds give the 6 lines expected
    // below.
    for (int i = 0; i < 3; ++i) {
      EXPECT_THAT(CallAt(GetAt<IRecognizerParams>(paging.get(), 10).get(), 67, LONG(2)), HrIs(S_OK));
      EXPECT_THAT(page.Process(), HrIs(S_OK));
    }
    const auto calls = kr::EngineCallLog(page.engine_.get());
    if (keepCalls) {
      ASSERT_NE(calls, nullptr);
      // The engine must hand back the very log it was given and not a copy, so the pointers are
      // compared.
      EXPECT_EQ(calls, page.calls_.get());
      EXPECT_EQ(calls->size(), 6u);
    } else {
      EXPECT_EQ(calls, nullptr);
    }
  }
}

}  // namespace
