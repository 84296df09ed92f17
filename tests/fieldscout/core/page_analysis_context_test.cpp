// The page analysis context: its cancellation poll, resource table, page range and glyph library.
#include "core/page_analysis_context.h"
#include "core/plugin.h"

#include "editor/host/documents/documents.h"
#include "editor/host/host.h"
#include "platform/editor/pdf_fixture.h"
#include "support/hr_matchers.h"
#include "support/null_progress.h"
#include "support/test_paths.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

// Reports whatever cancelled_ holds at the moment of the call; ScriptedProgress sets it each time
// it hands the source out.
class ScriptedCancelSource : public vl::ComObject<ICancelSource> {
 public:
  HRESULT STDMETHODCALLTYPE IsCancelled(LONG* cancelled) override {
    *cancelled = cancelled_;
    return S_OK;
  }
  LONG cancelled_ = 0;
};

// Answers "cancelled" from the given ask onwards, through itself or through its cancel source.
class ScriptedProgress : public vl::test::NullProgress {
 public:
  HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* answer) override {
    // Only this method counts. GetCancelSource compares against the same count, so a poll has to
    // call IsCancelled first: with cancelAtAsk 2, the second call here raises asks to 2 and
    // answers false, and the source fetched after it reports 1. In the opposite order the source
    // would cancel one ask late.
    ++asks;
    *answer = (!viaSource && cancelAtAsk && asks >= cancelAtAsk) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCancelSource(ICancelSource** out) override {
    source->cancelled_ = (viaSource && cancelAtAsk && asks >= cancelAtAsk) ? 1 : 0;
    *out = source.get();
    // The caller receives a reference of its own, by the COM rule for out parameters, while the
    // member keeps the shared source alive.
    source->AddRef();
    return S_OK;
  }
  int cancelAtAsk = 0;  // 0: never
  bool viaSource = false;
  int asks = 0;
  ComPtr<ScriptedCancelSource> source = vl::MakeCom<ScriptedCancelSource>();
};

// One script for PollCancel: what the progress would answer, whether the context is already
// cancelled, and what each poll must then return.
struct PollCase {
  const char* name;
  bool withProgress;
  int cancelAtAsk;
  bool viaSource;
  bool cancelledBefore;
  std::vector<bool> stops;  // the answer of each poll in turn
  int asks;                 // how often the progress was asked in all
};

// The progress is asked on polls 3 and 6, so seven polls make two asks. A cancellation at the
// first ask therefore shows at poll 3, one at the second ask at poll 6. Later polls answer from
// the context's flag, and the number of asks stops growing.
TEST(PageAnalysisContextTest, PollCancelAsksEveryThirdPollAndStaysCancelled) {
  const PollCase cases[] = {
      {"no cancellation", true, 0, false, false, {false, false, false, false, false, false, false}, 2},
      {"progress cancels at first ask", true, 1, false, false, {false, false, true, true, true}, 1},
      {"cancel source cancels at second ask", true, 2, true, false, {false, false, false, false, false, true, true}, 2},
      {"no progress never stops", false, 0, false, false, {false, false, false, false}, 0},
      {"flag set earlier stops without progress", false, 0, false, true, {true, true}, 0},
      {"flag set earlier never asks", true, 1, false, true, {true, true, true}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fieldscout::PageAnalysisContext context;
    auto progress = vl::MakeCom<ScriptedProgress>();
    progress->cancelAtAsk = c.cancelAtAsk;
    progress->viaSource = c.viaSource;
    if (c.withProgress) context.progress = ComPtr<IProgress>(progress.get());
    // Sets the flag as an earlier cancellation would have left it. It must win on the very first
    // poll, before any counting to three.
    context.cancelled = c.cancelledBefore ? 1 : 0;
    for (size_t i = 0; i < c.stops.size(); ++i) {
      SCOPED_TRACE(i + 1);
      // Starts from S_OK for every poll, so a stop has to come from the context and not from a
      // cancelled result carried over from the poll before.
      HRESULT hr = S_OK;
      EXPECT_EQ(fieldscout::PollCancel(&context, &hr), c.stops[i]);
      EXPECT_THAT(hr, HrIs(c.stops[i] ? HRESULT_CANCELLED : S_OK));
    }
    // Checked after the last poll: a context that kept asking once cancelled would return the
    // right answers above and fail only here.
    EXPECT_EQ(progress->asks, c.asks);
  }
}

TEST(PageAnalysisContextTest, CreateRejectsMissingPlugin) {
  fieldscout::PageAnalysisContext* context = nullptr;
  // The output pointer must still be null after the refusal, so the caller has nothing to release.
  EXPECT_THAT(fieldscout::CreatePageAnalysisContext(nullptr, &context, false, nullptr), HrIs(E_INVALIDARG));
  EXPECT_EQ(context, nullptr);
}

TEST(PageAnalysisContextTest, ReadWithoutDocumentClearsTheOldOne) {
  fieldscout::PageAnalysisContext context;
  fieldscout::ReadProgressAndPageRange(&context, nullptr);
  EXPECT_FALSE(context.document);
  EXPECT_FALSE(context.pageRange);
}

// The PDF core's resource list as a test scripts it.
struct ScriptedEntry {
  const char16_t* name;  // null: a null name
  LONG category;
};

// detach passes ownership of the string to the caller. A null name stays null instead of becoming
// an empty string, because the table keeps the two as separate keys.
BSTR NewName(const char16_t* name) { return name ? vl::Bstr(std::u16string_view(name)).detach() : nullptr; }

class ScriptedLookup : public vl::ComObject<IResourceLookup> {
 public:
  // Categories 0 to 2 have a default slot. Any other category, or a slot without a name, gives
  // null with S_FALSE, which is a success code: a caller that tests only for failure must still
  // look at the name.
  HRESULT STDMETHODCALLTYPE GetName(LONG category, BSTR* name) override {
    *name = category >= 0 && category < 3 ? NewName(defaults[category]) : nullptr;
    return *name ? S_OK : S_FALSE;
  }
  const char16_t* defaults[3] = {};
};

class ScriptedResourceList : public vl::ComObject<IResourceList> {
 public:
  HRESULT STDMETHODCALLTYPE GetDefaults(IResourceLookup** out) override {
    *out = lookup.get();
    lookup->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCount(LONG* count) override {
    *count = static_cast<LONG>(entries.size());
    return S_OK;
  }
  // The index is used unchecked, so it has to lie between 0 and GetCount - 1. The position in
  // entries is the index the table is expected to record.
  HRESULT STDMETHODCALLTYPE GetEntry(LONG i, BSTR* name, LONG* category) override {
    *name = NewName(entries[static_cast<size_t>(i)].name);
    *category = entries[static_cast<size_t>(i)].category;
    return S_OK;
  }
  std::vector<ScriptedEntry> entries;
  ComPtr<ScriptedLookup> lookup = vl::MakeCom<ScriptedLookup>();
};

// Only the resource list is scripted; the other services answer E_NOTIMPL.
class ScriptedPdfCore : public vl::ComObject<IPdfCoreServices> {
 public:
  HRESULT STDMETHODCALLTYPE NewRenderTarget(IRenderTarget**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NewDrawOptions(IDrawOptions**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NewPageTextOptions(LONG, IPageTextOptions**) override { return E_NOTIMPL; }
  // The list and the result are set independently, so a test can give success with a null list as
  // well as a failure code. Both have to end in an empty table.
  HRESULT STDMETHODCALLTYPE GetResourceList(IResourceList** out) override {
    *out = list.get();
    if (list) list->AddRef();
    return answer;
  }
  HRESULT answer = S_OK;
  ComPtr<ScriptedResourceList> list;  // null: the editor gives none
};

// Each UTF-16 unit is cut down to one char, which suits only ASCII names like those in the rows.
// The "(null)" text keeps a null name apart from an empty one in the comparison.
std::string Narrow(const fieldscout::ResourceName& name) {
  if (!name) return "(null)";
  return std::string(name->begin(), name->end());
}

// order and expected run in parallel, one element per table entry, while slots is indexed by
// category.
struct TableCase {
  const char* name;
  std::vector<ScriptedEntry> entries;
  std::array<const char16_t*, 3> defaults;
  bool noList;
  HRESULT listAnswer;
  std::vector<std::string> order;             // the names in the table's order
  std::vector<std::pair<int, int>> expected;  // index and category of each, in that order
  std::array<int, 3> slots;                   // the index in each default slot; -1: empty
};

// In the first row "Zeta" precedes "alpha" because Z is 0x5A and a is 0x61. In the repeated-name
// row the table ends with X at index 1, category 1, yet slot 0 still holds index 0 from the first
// X: a slot keeps the entry that matched it, even after the table's entry for that name is
// replaced.
TEST(PageAnalysisContextTest, ResourceTableOrdersNamesAndFillsTheDefaultSlots) {
  const TableCase cases[] = {
      {"null first, code-unit order, a name before the longer ones it begins",
       {{u"sRGB IEC", 1}, {u"sRGB", 1}, {u"Zeta", 0}, {nullptr, 0}, {u"alpha", 2}, {u"", 1}},
       {u"Zeta", u"sRGB", u"alpha"},
       false, S_OK,
       {"(null)", "", "Zeta", "alpha", "sRGB", "sRGB IEC"},
       {{3, 0}, {5, 1}, {2, 0}, {4, 2}, {1, 1}, {0, 1}},
       {2, 1, 4}},
      {"a name is a default only in its own category; other categories fill no slot",
       {{u"Gray", 1}, {u"Lab", 3}, {u"Spot", 7}},
       {u"Gray", u"Lab", u"Spot"},
       false, S_OK,
       {"Gray", "Lab", "Spot"},
       {{0, 1}, {1, 3}, {2, 7}},
       {-1, -1, -1}},
      {"a repeated name keeps its last index and category",
       {{u"X", 0}, {u"X", 1}},
       {u"X", u"X", nullptr},
       false, S_OK,
       {"X"},
       {{1, 1}},
       {0, 1, -1}},
      {"a category without a default name has none, even for a null name",
       {{nullptr, 0}, {u"RGB", 1}},
       {nullptr, nullptr, nullptr},
       false, S_OK,
       {"(null)", "RGB"},
       {{0, 0}, {1, 1}},
       {-1, -1, -1}},
      {"no list", {}, {}, true, S_OK, {}, {}, {-1, -1, -1}},
      {"an editor without the list", {}, {}, false, E_NOTIMPL, {}, {}, {-1, -1, -1}},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    fieldscout::PageAnalysisContext context;
    auto core = vl::MakeCom<ScriptedPdfCore>();
    core->answer = c.listAnswer;
    if (!c.noList) {
      core->list = vl::MakeCom<ScriptedResourceList>();
      core->list->entries = c.entries;
      for (int i = 0; i < 3; ++i) core->list->lookup->defaults[i] = c.defaults[static_cast<size_t>(i)];
    }
    // The core and its defaults are in place before the read, and the table is fetched after it.
    // The null document shows that the table does not depend on one.
    context.pdfCore = ComPtr<IPdfCoreServices>(core.get());
    fieldscout::ReadProgressAndPageRange(&context, nullptr);
    const fieldscout::ResourceTable* table = fieldscout::GetResourceTable(&context);
    // Even without a list there must be a table, just an empty one with empty slots.
    ASSERT_NE(table, nullptr);
    std::vector<std::string> order;
    std::vector<std::pair<int, int>> got;
    for (const auto& [key, entry] : table->entries) {
      order.push_back(Narrow(key));
      got.emplace_back(entry.index, entry.category);
      // The key is repeated in both name fields of the entry, and all three have to agree, null
      // included.
      EXPECT_EQ(entry.name, key);
      EXPECT_EQ(entry.sharedName, key);
    }
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(got, c.expected);
    for (int slot = 0; slot < 3; ++slot) {
      SCOPED_TRACE(slot);
      const auto& filled = table->defaults[slot];
      EXPECT_EQ(filled ? filled->index : -1, c.slots[static_cast<size_t>(slot)]);
      if (filled) {
        EXPECT_EQ(filled->category, slot);
      }
    }
  }
}

// The context over the stand-in editor, made as the operations make it.
class PageAnalysisHostTest : public ::testing::Test {
 protected:
  // host_ and plugin_ are created before the first ASSERT because GoogleTest runs TearDown even
  // when SetUp fails, and TearDown uses both. The plugin needs its host before Init, and the
  // parameter tree comes from the plugin's utilities, so it follows Init.
  void SetUp() override {
    vl::editor::HostConfig config;
    config.userDataFolder = vl::test::ScratchPath("fieldscout-page-analysis-test");
    host_ = std::make_unique<vl::editor::Host>(config);
    plugin_ = vl::MakeCom<fieldscout::FieldScoutPlugin>();
    ASSERT_THAT(plugin_->SetHost(host_->application()), HrIs(S_OK));
    ASSERT_THAT(plugin_->Init(), HrIs(S_OK));
    auto file = vl::test::WriteFixturePdf(vl::test::ScratchPath("page-analysis-fixture.pdf"));
    ASSERT_THAT(vl::editor::OpenPdfDocument(file, doc_.put()), HrIs(S_OK));
    ASSERT_THAT(plugin_->utilities()->NewValueTree(params_.put()), HrIs(S_OK));
    ASSERT_THAT(params_->GetRoot(root_.put()), HrIs(S_OK));
  }
  // Releases in reverse order of dependence: the context first, then the parameters and the
  // document, then the plugin, and the host last. The context is null if a test stopped before
  // creating it.
  void TearDown() override {
    if (context_) context_->Release();
    context_ = nullptr;
    root_.reset();
    params_.reset();
    doc_.reset();
    plugin_->Shutdown();
    plugin_ = nullptr;
    host_->ClearRegistries();
    host_.reset();
  }

  std::unique_ptr<vl::editor::Host> host_;
  ComPtr<fieldscout::FieldScoutPlugin> plugin_;
  ComPtr<IPdfDocument> doc_;
  ComPtr<IValueTree> params_;
  ComPtr<IValueNode> root_;
  // Holds the reference that CreatePageAnalysisContext returns; TearDown releases it, so the tests
  // must not.
  fieldscout::PageAnalysisContext* context_ = nullptr;
};

TEST_F(PageAnalysisHostTest, APageRangeObjectIsMadeOnlyForAPageRangeWithAValue) {
  ComPtr<IValueNode> range;
  ASSERT_THAT(root_->GetOrAddChild(u"PageRange", range.put()), HrIs(S_OK));
  // Confirms the starting point: the node exists but carries no value, so its mere presence must
  // not produce a range object.
  ASSERT_EQ(range->GetKind(), 0);
  ASSERT_THAT(fieldscout::CreatePageAnalysisContext(plugin_.get(), &context_, false, root_.get()), HrIs(S_OK));
  EXPECT_EQ(context_->freeTypeLibrary, nullptr);
  fieldscout::ReadProgressAndPageRange(context_, doc_.get());
  EXPECT_EQ(context_->document.get(), doc_.get());
  EXPECT_FALSE(context_->pageRange);

  // Writing even 0 is enough, since the presence of a value counts and not its size. The context
  // was created earlier, so the second read must see the changed tree.
  ASSERT_THAT(range->WriteInt(u"Type", 0), HrIs(S_OK));
  fieldscout::ReadProgressAndPageRange(context_, doc_.get());
  EXPECT_TRUE(context_->pageRange.query<IPageRangeControl>());
}

TEST_F(PageAnalysisHostTest, ACancellationTheEditorRecognisesStopsAtOnceWithoutCounting) {
  ASSERT_THAT(fieldscout::CreatePageAnalysisContext(plugin_.get(), &context_, false, root_.get()), HrIs(S_OK));
  auto progress = vl::MakeCom<ScriptedProgress>();
  progress->cancelAtAsk = 1;
  context_->progress = ComPtr<IProgress>(progress.get());
  // The result comes in already cancelled. The progress would also cancel if asked, so the zero
  // ask count below proves that the incoming code alone decided.
  HRESULT hr = HRESULT_CANCELLED;
  EXPECT_TRUE(fieldscout::PollCancel(context_, &hr));
  EXPECT_THAT(hr, HrIs(HRESULT_CANCELLED));
  EXPECT_EQ(context_->pollCounter, 0u);
  EXPECT_EQ(progress->asks, 0);
  // A failure the editor does not take for a cancellation is counted like any poll.
  hr = E_FAIL;
  // False means only "do not stop for cancellation": hr keeps its failure, and the caller still
  // has to handle it. This is the first counted poll, too early for an ask.
  EXPECT_FALSE(fieldscout::PollCancel(context_, &hr));
  EXPECT_THAT(hr, HrIs(E_FAIL));
  EXPECT_EQ(context_->pollCounter, 1u);
}

TEST_F(PageAnalysisHostTest, TheEditorsColourProfilesFillTheTable) {
  ASSERT_THAT(fieldscout::CreatePageAnalysisContext(plugin_.get(), &context_, false, root_.get()), HrIs(S_OK));
  fieldscout::ReadProgressAndPageRange(context_, doc_.get());
  const fieldscout::ResourceTable* table = fieldscout::GetResourceTable(context_);
  ASSERT_NE(table, nullptr);
  // Three slots with three different categories need at least three entries.
  EXPECT_GE(table->entries.size(), 3u);
  for (int slot = 0; slot < 3; ++slot) {
    SCOPED_TRACE(slot);
    ASSERT_TRUE(table->defaults[slot]);
    EXPECT_EQ(table->defaults[slot]->category, slot);
    ASSERT_TRUE(table->defaults[slot]->name);
    // Looks the default up again by name: slot and table must point to the same index, which holds
    // as long as no later entry repeats that name.
    EXPECT_EQ(table->entries.at(table->defaults[slot]->name).index, table->defaults[slot]->index);
  }
}

// Passing true for the third argument is what creates the library; the page range test passes
// false and expects null.
TEST_F(PageAnalysisHostTest, AContextMadeWithFreeTypeHasAWorkingLibrary) {
  ASSERT_THAT(fieldscout::CreatePageAnalysisContext(plugin_.get(), &context_, true, root_.get()), HrIs(S_OK));
  auto library = static_cast<FT_Library>(context_->freeTypeLibrary);
  ASSERT_NE(library, nullptr);
  FT_Int major = 0, minor = 0, patch = 0;
  FT_Library_Version(library, &major, &minor, &patch);
  EXPECT_EQ(major, 2);
  // The library opens a face (the font comes with the build's packages): a working instance.
  FT_Face face = nullptr;
  // Face index 0 selects the first face in the file, and FreeType returns 0 for success.
  ASSERT_EQ(FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face), 0);
  EXPECT_GT(face->num_glyphs, 0);
  // Closed here, before TearDown releases the context that holds the library, because a face must
  // not be used once its library is gone.
  FT_Done_Face(face);
}

}  // namespace
