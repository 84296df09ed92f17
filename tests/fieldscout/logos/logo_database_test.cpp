// The logo database through the stand-in editor: the file under the user data folder, the reader
// that builds the entries, the cache, damaged files, import and export, and the stream writers.
#include "logos/logo_database.h"
#include "logos/logo_list.h"

#include "core/logo_storage.h"
#include "core/plugin.h"
#include "editor/host/host.h"
#include "editor/host/files/storage.h"

#include "com/hresult_error.h"
#include "com/stream.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

using fieldscout::FieldScoutPlugin;
using vl::ComPtr;
using vl::test::HrIs;

// Win32 error 13 is ERROR_INVALID_DATA, the error the tests expect for a malformed database file.
constexpr HRESULT kInvalidData = HRESULT_FROM_WIN32(13);

// Binary mode keeps every byte as stored. A file that cannot be opened gives an empty string, so a
// missing file and an empty one look alike here.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An existing file is truncated first. The temporary stream closes at the end of its statement, so
// the bytes are in the file before the caller goes on.
void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Runs f and returns the HRESULT of the error it raises (S_OK when none).
template <class F>
HRESULT Raised(F&& f) {
  // Only HResultError is turned into a result; another exception type passes through and fails the
  // test.
  try {
    f();
  } catch (const vl::HResultError& e) {
    return e.hr();
  }
  return S_OK;
}

// How one stored "Logos" item looks; absent fields are left out of the item.
struct StoredItem {
  // kNone leaves "Logo" out, kString stores text in place of a stream, kEmpty a stream of no
  // bytes, and kGarbage bytes that begin like a PNG but hold no image.
  enum Logo { kPng, kNone, kString, kEmpty, kGarbage };
  // With only a name and an id, the item is unchecked, has no key points and carries a decodable
  // picture. A null name or id is left out of the item, while u"" is stored as empty text.
  StoredItem(const char16_t* name, const char16_t* id, LONG checkedKind = kValueBool, bool checked = false,
             std::string keyPoints = {}, Logo logo = kPng, ULONG colour = 0xFF204060)
      : name(name), id(id), checkedKind(checkedKind), checked(checked), keyPoints(std::move(keyPoints)), logo(logo),
        colour(colour) {}
  // The name and id pointers are not copied, so the text must outlive the item; the tests pass
  // string literals.
  const char16_t* name;
  const char16_t* id;
  LONG checkedKind;  // kValueEmpty: no "Checked"
  bool checked;
  std::string keyPoints;
  Logo logo;
  ULONG colour;
};

// Gives each test its own host and plug-in over an emptied scratch folder. The plug-in holds two
// layers: the value tree read from the file, and the model of entries built from that tree. Many
// tests depend on which of the two has been dropped.
class LogoDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vl::editor::HostConfig config;
    config.userDataFolder = vl::test::ScratchPath("fieldscout-logos-test");
    // Leftovers of a run that ended early would otherwise be loaded as this test's database.
    std::filesystem::remove_all(config.userDataFolder);
    host_ = std::make_unique<vl::editor::Host>(config);
    plugin_ = vl::MakeCom<FieldScoutPlugin>();
    ASSERT_THAT(plugin_->SetHost(host_->application()), HrIs(S_OK));
    ASSERT_THAT(plugin_->Init(), HrIs(S_OK));
  }
  void TearDown() override {
    // The plug-in is shut down and released while its host still exists. The folder is removed
    // before the host is reset because its path comes from the host's configuration.
    plugin_->Shutdown();
    plugin_ = nullptr;
    host_->ClearRegistries();
    std::filesystem::remove_all(host_->config().userDataFolder);
    host_.reset();
  }

  std::filesystem::path DatabaseFile() const { return host_->config().userDataFolder / "LogoDB" / "logodb.dat"; }
  // These paths lie inside the user data folder, so TearDown removes them as well.
  std::filesystem::path Scratch(const char* name) const { return host_->config().userDataFolder / name; }

  // Passing false keeps a tree that is already held, so changes made through this root stay in the
  // plug-in's tree and go into the next save.
  ComPtr<IValueNode> TreeRoot() {
    fieldscout::LoadLogoDatabase(*plugin_, false);
    ComPtr<IValueNode> root;
    plugin_->logoDatabaseTree()->GetRoot(root.put());
    return root;
  }

  // Encodes a bitmap of a single colour through the plug-in's own imaging. The default 4 × 3 size
  // is what the reader test expects back. EXPECT is used because ASSERT cannot return from a
  // function that has a result.
  ComPtr<IStream> Png(ULONG colour, LONG width = 4, LONG height = 3) {
    ComPtr<IHostBitmap> bitmap;
    EXPECT_THAT(plugin_->imaging()->CreateBitmap(width, height, kBitmapBgr24, colour, bitmap.put()), HrIs(S_OK));
    ComPtr<IStream> png;
    EXPECT_THAT(fieldscout::EncodeLogoPng(plugin_.get(), bitmap.get(), png.put()), HrIs(S_OK));
    return png;
  }

  void AddItem(IValueNode* logos, const StoredItem& s) {
    ComPtr<IValueNode> item;
    ASSERT_THAT(logos->AppendItem(kValueDictionary, item.put()), HrIs(S_OK));
    if (s.name) item->WriteString(u"Name", s.name);
    if (s.id) item->WriteString(u"ID", s.id);
    // kValueEmpty matches neither this test nor the next, which is how "Checked" stays absent.
    if (s.checkedKind == kValueBool) item->WriteBool(u"Checked", s.checked ? VARIANT_TRUE : VARIANT_FALSE);
    if (s.checkedKind == kValueInt) item->WriteInt(u"Checked", s.checked ? 1 : 0);
    // A failed ASSERT in here leaves only the lambda; AddItem carries on with the rest of the
    // item.
    auto stream = [&](const char16_t* key, ComPtr<IStream> bytes) {
      ComPtr<IValueNode> node;
      ASSERT_THAT(item->GetOrAddChild(key, node.put()), HrIs(S_OK));
      ASSERT_THAT(node->SetStream(bytes.get()), HrIs(S_OK));
    };
    if (!s.keyPoints.empty()) stream(u"KeyPoints", vl::com::CreateMemoryStream(s.keyPoints.data(), s.keyPoints.size()));
    switch (s.logo) {
      case StoredItem::kPng: stream(u"Logo", Png(s.colour)); break;
      case StoredItem::kString: item->WriteString(u"Logo", u"not a stream"); break;
      case StoredItem::kEmpty: stream(u"Logo", vl::com::CreateMemoryStream()); break;
      // Nine bytes are one 0x89, three for PNG and five for the blank and "junk"; the literal's
      // closing zero is not stored.
      case StoredItem::kGarbage: stream(u"Logo", vl::com::CreateMemoryStream("\x89PNG junk", 9)); break;
      case StoredItem::kNone: break;
    }
  }

  // Writes the items into the file through the plug-in's tree, then forgets tree and model.
  void StoreDatabase(const std::vector<StoredItem>& items) {
    ComPtr<IValueNode> root = TreeRoot();
    ComPtr<IValueNode> logos;
    ASSERT_THAT(root->GetOrAddChild(u"Logos", logos.put()), HrIs(S_OK));
    // A second call in the same test finds the earlier items in the loaded file; clearing them
    // makes the new list replace the old one.
    logos->Clear();
    for (const StoredItem& item : items) AddItem(logos.get(), item);
    fieldscout::SaveLogoDatabase(*plugin_);
    // With tree and model gone, the next access has to read what was really written, not what is
    // still in memory.
    plugin_->DropLogoCaches();
  }

  std::unique_ptr<vl::editor::Host> host_;
  ComPtr<FieldScoutPlugin> plugin_;
};

TEST_F(LogoDatabaseTest, NoFileGivesTheDefaultsOnly) {
  ComPtr<fieldscout::LogoDatabase> database = fieldscout::GetLogoDatabase(*plugin_);
  ASSERT_TRUE(database);
  EXPECT_TRUE(database->entries.empty());
  EXPECT_EQ(database->version, u"1");
  EXPECT_FALSE(fieldscout::HasCheckedLogos(*plugin_));
  ComPtr<IValueNode> root = TreeRoot();
  ComPtr<IValueNode> logos;
  // The VARIANT only borrows the literal, so it is not cleared. The cast is needed because pwszVal
  // points to non-const text.
  VARIANT path{};
  path.vt = VT_LPWSTR;
  path.pwszVal = const_cast<LPWSTR>(u"Logos");
  // Looking the array up by path shows that the defaults contain it; GetOrAddChild would create it
  // and hide its absence.
  ASSERT_THAT(root->GetByPath(path, logos.put()), HrIs(S_OK));
  EXPECT_EQ(logos->GetKind(), kValueArray);
  EXPECT_EQ(logos->GetCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(DatabaseFile())) << "loading wrote the file";
}

TEST_F(LogoDatabaseTest, ReaderKeepsDecodableItemsInOrder) {
  // Two full chunks and 5 bytes more, so reading chunk by chunk takes a third, short read.
  const std::string bigKeyPoints(fieldscout::kLogoReadChunk * 2 + 5, '\x7F');
  // Seven items go in. The four with ids B to E have no picture that decodes and are skipped,
  // which leaves three in their stored order. The last item repeats id A, so it needs a new one.
  StoreDatabase({
      {u"first", u"A", kValueBool, true, "kp1", StoredItem::kPng, 0xFF112233},
      {u"no logo", u"B", kValueBool, true, "", StoredItem::kNone},
      {u"logo is text", u"C", kValueBool, true, "", StoredItem::kString},
      {u"empty logo", u"D", kValueBool, true, "", StoredItem::kEmpty},
      {u"not an image", u"E", kValueBool, true, "", StoredItem::kGarbage},
      {nullptr, nullptr, kValueInt, true, bigKeyPoints, StoredItem::kPng, 0xFF445566},
      {u"same id", u"A", kValueEmpty, false, "", StoredItem::kPng},
  });
  ComPtr<fieldscout::LogoDatabase> database = fieldscout::GetLogoDatabase(*plugin_);
  ASSERT_EQ(database->entries.size(), 3u);
  // Pixels are stored blue first, so 0xFF112233 gives 0x33. The last row uses the default colour
  // 0xFF204060 and gives 0x60.
  struct Expected {
    const char16_t* name;  // null: no name
    const char16_t* id;  // null: a fresh one (the stored one was empty or taken)
    BYTE checked;
    size_t keyPoints;
    BYTE blue;  // of the decoded picture's first pixel
  } expected[] = {
      {u"first", u"A", 1, 3, 0x33},
      {nullptr, nullptr, 0, bigKeyPoints.size(), 0x66},  // "Checked" stored as an integer reads as unchecked
      {u"same id", nullptr, 0, 0, 0x60},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const fieldscout::LogoEntry& entry = database->entries[i];
    if (expected[i].name)
      EXPECT_EQ(std::u16string_view(entry.name ? entry.name : u"<null>"), expected[i].name);
    else
      EXPECT_EQ(entry.name, nullptr);
    // A fresh id differs from run to run, so only its length can be checked.
    if (expected[i].id)
      EXPECT_EQ(entry.idText(), expected[i].id);
    else
      EXPECT_EQ(entry.idText().size(), 35u) << "a fresh id";
    EXPECT_EQ(entry.checked, expected[i].checked);
    EXPECT_EQ(entry.keyPoints.size(), expected[i].keyPoints);
    ASSERT_TRUE(entry.picture);
    LONG w = 0, h = 0, stride = 0;
    BYTE* pixels = nullptr;
    entry.picture->GetSize(&w, &h);
    entry.picture->GetPixels(&pixels, &stride);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(pixels[0], expected[i].blue);
    // Reading decodes the picture but leaves the thumbnail unset.
    EXPECT_FALSE(entry.thumbnail);
  }
  // The size check in the loop would not notice wrong bytes, so the long key points are also
  // compared by content.
  EXPECT_EQ(std::string(database->entries[1].keyPoints.begin(), database->entries[1].keyPoints.end()), bigKeyPoints);
  // Only the first entry makes this true, as the other two read as unchecked.
  EXPECT_TRUE(fieldscout::HasCheckedLogos(*plugin_));
}

// A database made elsewhere may hold logos without an id or sharing one (also in another case):
// each gets an id of its own, kept in the file, so that changing or removing it touches it alone.
TEST_F(LogoDatabaseTest, LogosWithoutAnIdOfTheirOwnGetAFreshOne) {
  // Four of the five need a new id: the empty one, the absent one, and the two that repeat {X1},
  // one of them in lower case.
  StoreDatabase({{u"empty", u""}, {u"none", nullptr}, {u"first", u"{X1}"}, {u"lower", u"{x1}"}, {u"again", u"{X1}"}});
  std::vector<std::u16string> ids;
  for (const auto& entry : fieldscout::GetLogoDatabase(*plugin_)->entries) ids.emplace_back(entry.idText());
  ASSERT_EQ(ids.size(), 5u);
  EXPECT_EQ(ids[2], u"{X1}") << "the first holder keeps its id";
  // Each pair is compared once, ignoring case as the database does, so ids that differ only in
  // case would fail here.
  for (size_t i = 0; i < ids.size(); ++i)
    for (size_t j = i + 1; j < ids.size(); ++j) EXPECT_FALSE(fieldscout::SameLogoId(ids[i], ids[j])) << i << " " << j;
  // Another process reading the file finds the same ids.
  plugin_->DropLogoCaches();
  std::vector<std::u16string> again;
  for (const auto& entry : fieldscout::GetLogoDatabase(*plugin_)->entries) again.emplace_back(entry.idText());
  // Fresh ids would differ on every read if they lived only in memory. Equality shows that the
  // first read also stored them in the file.
  EXPECT_EQ(again, ids);

  fieldscout::LogoList list(*plugin_);
  list.Fill();
  list.SetChecked(0, true);
  list.RenameAsAsked(4, u"renamed");
  // Removal comes last so that 0 and 4 still mean the rows as filled. Taking out row 3, "lower",
  // then moves the renamed logo from 4 to 3.
  list.Remove({3});
  // The test never saves by itself, so the edits found after this must have reached the file
  // through the list.
  plugin_->DropLogoCaches();
  struct Expected {
    const char16_t* name;
    BYTE checked;
  } expected[] = {{u"empty", 1}, {u"none", 0}, {u"first", 0}, {u"renamed", 0}};
  const auto& entries = fieldscout::GetLogoDatabase(*plugin_)->entries;
  ASSERT_EQ(entries.size(), std::size(expected));
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::u16string_view(entries[i].name), expected[i].name);
    EXPECT_EQ(entries[i].checked, expected[i].checked);
  }
}

TEST(LogoIdTest, IdsCompareWithoutRegardToCase) {
  // The row without the closing brace differs in length only, and two empty ids count as the same.
  struct Row {
    const char16_t* a;
    const char16_t* b;
    bool same;
  } rows[] = {{u"{ab-12}", u"{AB-12}", true}, {u"{AB-12}", u"{AB-12}", true}, {u"{AB-12}", u"{AB-13}", false},
              {u"{AB-12}", u"{AB-12", false}, {u"", u"", true}};
  // The pointer difference prints the index of the failing row.
  for (const Row& row : rows) EXPECT_EQ(fieldscout::SameLogoId(row.a, row.b), row.same) << &row - rows;
  EXPECT_FALSE(fieldscout::SameLogoId(fieldscout::NewLogoId(), fieldscout::NewLogoId()));
}

TEST_F(LogoDatabaseTest, CacheLastsUntilDropped) {
  StoreDatabase({{u"one", u"1", kValueBool, true}});
  ComPtr<fieldscout::LogoDatabase> first = fieldscout::GetLogoDatabase(*plugin_);
  ComPtr<fieldscout::LogoDatabase> again = fieldscout::GetLogoDatabase(*plugin_);
  EXPECT_EQ(first.get(), again.get());

  // A writer changes the tree and drops the cache: the next user parses the tree again.
  ComPtr<IValueNode> logos;
  TreeRoot()->GetOrAddChild(u"Logos", logos.put());
  AddItem(logos.get(), {u"two", u"2"});
  // This drops the model but keeps the tree, unlike DropLogoCaches. The second logo was never
  // saved, so it can only be found if the held tree is parsed again.
  fieldscout::DropLogoDatabaseCache(*plugin_);
  ComPtr<fieldscout::LogoDatabase> next = fieldscout::GetLogoDatabase(*plugin_);
  // The old model is still held by first, so its address cannot be reused and different pointers
  // do mean different objects.
  EXPECT_NE(next.get(), first.get());
  EXPECT_EQ(next->entries.size(), 2u);
  ASSERT_EQ(first->entries.size(), 1u);  // the holder's copy lives on
  EXPECT_EQ(std::u16string_view(first->entries[0].name), u"one");
}

TEST_F(LogoDatabaseTest, EntriesCopyTheirNameAndShareTheRest) {
  StoreDatabase({{u"logo", u"X", kValueBool, true, "kp"}});
  ComPtr<fieldscout::LogoDatabase> database = fieldscout::GetLogoDatabase(*plugin_);
  ASSERT_EQ(database->entries.size(), 1u);
  fieldscout::LogoEntry copy = database->entries[0];
  // Each entry owns its name text, hence a different pointer with equal content. The id and
  // picture are shared, so their pointers stay equal.
  EXPECT_NE(copy.name, database->entries[0].name);
  EXPECT_EQ(std::u16string_view(copy.name), u"logo");
  EXPECT_EQ(copy.id.get(), database->entries[0].id.get());
  EXPECT_EQ(copy.picture.get(), database->entries[0].picture.get());
  fieldscout::LogoEntry assigned;
  assigned = copy;
  // Assigning an entry to itself must keep the name; freeing the old text before copying it would
  // lose it.
  assigned = assigned;
  EXPECT_EQ(std::u16string_view(assigned.name), u"logo");
  EXPECT_EQ(assigned.keyPoints, copy.keyPoints);
}

TEST_F(LogoDatabaseTest, LoadReadsTheFileOnlyWhenAskedTo) {
  StoreDatabase({{u"one", u"1"}});
  // StoreDatabase dropped the tree, so this first load reads the file. Clearing the host's log
  // afterwards leaves only the second load to be judged, and that one must make no host call at
  // all.
  fieldscout::LoadLogoDatabase(*plugin_, false);
  host_->ClearCalls();
  fieldscout::LoadLogoDatabase(*plugin_, false);
  EXPECT_TRUE(host_->calls().empty());

  // Another process writes the file: only a reload sees it.
  {
    // A second plug-in on the same host shares the user data folder but has its own tree, so it
    // can play the other process.
    auto other = vl::MakeCom<FieldScoutPlugin>();
    ASSERT_THAT(other->SetHost(host_->application()), HrIs(S_OK));
    ASSERT_THAT(other->Init(), HrIs(S_OK));
    fieldscout::LoadLogoDatabase(*other, false);
    ComPtr<IValueNode> root, logos;
    other->logoDatabaseTree()->GetRoot(root.put());
    root->GetOrAddChild(u"Logos", logos.put());
    AddItem(logos.get(), {u"two", u"2"});
    fieldscout::SaveLogoDatabase(*other);
    other->Shutdown();
  }
  ComPtr<IValueNode> logos;
  TreeRoot()->GetOrAddChild(u"Logos", logos.put());
  // The file now holds two logos, but the held tree still has the one it was loaded with.
  EXPECT_EQ(logos->GetCount(), 1);
  fieldscout::LoadLogoDatabase(*plugin_, true);
  // The node is fetched again because the earlier one came from the tree held before the reload.
  TreeRoot()->GetOrAddChild(u"Logos", logos.put());
  EXPECT_EQ(logos->GetCount(), 2);
}

TEST_F(LogoDatabaseTest, SavingASmallerDatabaseLeavesNoOldBytes) {
  StoreDatabase({{u"a", u"1"}, {u"b", u"2"}, {u"c", u"3"}});
  const auto big = std::filesystem::file_size(DatabaseFile());
  StoreDatabase({{u"a", u"1"}});
  // Writing over the longer file without cutting it would keep the old length and leave the tail
  // of the three-logo database behind.
  EXPECT_LT(std::filesystem::file_size(DatabaseFile()), big);
  // The tree's format refuses trailing bytes, so a whole reload shows the file ends where the tree does.
  EXPECT_EQ(fieldscout::GetLogoDatabase(*plugin_)->entries.size(), 1u);
}

TEST_F(LogoDatabaseTest, DamagedFilesAreRefusedAndKept) {
  StoreDatabase({{u"a", u"1"}});
  const std::string good = ReadFile(DatabaseFile());
  // Copies the four bytes of the number in the machine's own order, which is little-endian on
  // Windows.
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // A key is its length in UTF-16 units followed by two bytes for each unit, so "Logos" is the
  // number 5 and then 10 bytes.
  auto key = [&](const std::u16string& k) {
    return u32(static_cast<uint32_t>(k.size())) + std::string(reinterpret_cast<const char*>(k.data()), k.size() * 2);
  };
  // Magic, version 1, and a dictionary with one child named "Logos". A row that starts with this
  // goes on with the child's kind and a count or size.
  const std::string head = "VLVT" + u32(1) + u32(kValueDictionary) + u32(1) + key(u"Logos");
  // The rows cut a sound file short, change its magic or version, or claim far more items, bytes
  // or text than follow. Magic and version take 4 bytes each, which is why the version row resumes
  // at offset 8.
  struct Row {
    const char* name;
    std::string bytes;
    HRESULT hr;
  } rows[] = {
      {"empty file", "", kInvalidData},
      {"cut in half", good.substr(0, good.size() / 2), kInvalidData},
      {"cut by one byte", good.substr(0, good.size() - 1), kInvalidData},
      {"wrong magic", "XLVT" + good.substr(4), kInvalidData},
      {"wrong version", "VLVT" + u32(2) + good.substr(8), kInvalidData},
      {"item count past the end", head + u32(kValueArray) + u32(0x7FFFFFFF), kInvalidData},
      {"stream size past the end", head + u32(kValueStream) + u32(0xFFFFFFF0) + "abc", kInvalidData},
      {"text length past the end", "VLVT" + u32(1) + u32(kValueDictionary) + u32(1) + u32(0x40000000) + "ab",
       kInvalidData},
      {"trailing bytes", good + "x", kInvalidData},
      {"a folder in its place", "<folder>", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    plugin_->DropLogoCaches();
    // remove_all handles both a file and a folder at this path.
    std::filesystem::remove_all(DatabaseFile());
    if (row.bytes == "<folder>")
      std::filesystem::create_directories(DatabaseFile());
    else
      WriteFile(DatabaseFile(), row.bytes);
    EXPECT_THAT(Raised([&] { fieldscout::GetLogoDatabase(*plugin_); }), HrIs(row.hr));
    EXPECT_FALSE(plugin_->logoDatabaseTree()) << "a tree that would replace the file on the next save";
    EXPECT_FALSE(plugin_->cachedLogoDatabase());
    // After a failed read no tree is held, so a save must leave the damaged bytes as they are for
    // the user to recover.
    fieldscout::SaveLogoDatabase(*plugin_);  // nothing held: nothing written
    if (row.bytes != "<folder>") {
      EXPECT_EQ(ReadFile(DatabaseFile()), row.bytes);
    }
  }
  // Once the file is sound again, the next use reads it.
  std::filesystem::remove_all(DatabaseFile());
  WriteFile(DatabaseFile(), good);
  // An earlier failure is not remembered: no cache has to be dropped before the sound file is
  // read.
  EXPECT_EQ(fieldscout::GetLogoDatabase(*plugin_)->entries.size(), 1u);
}

// A damaged file is named to the user and kept; only adding a logo starts a new database, the
// damaged bytes kept in a copy beside it.
TEST_F(LogoDatabaseTest, ADamagedFileIsKeptAndALogoAddedStartsANewDatabase) {
  const std::string damaged[] = {"", "VLVT garbage"};
  // In the second round the first copy's name is already taken, so the next copy gets a number and
  // the earlier one survives.
  const char* copies[] = {"logodb.damaged.dat", "logodb.damaged 2.dat"};
  for (size_t i = 0; i < std::size(damaged); ++i) {
    SCOPED_TRACE(i);
    plugin_->DropLogoCaches();
    // In the second round this overwrites the sound database that the first round's add created.
    WriteFile(DatabaseFile(), damaged[i]);
    const HRESULT hr = Raised([&] { fieldscout::GetLogoDatabase(*plugin_); });
    EXPECT_THAT(hr, HrIs(kInvalidData));
    const std::u16string said = fieldscout::DescribeLogoDatabaseReadFailure(*plugin_, hr);
    EXPECT_NE(said.find(fieldscout::GetLogoDatabasePath(*plugin_)), std::u16string::npos) << "names the file";
    EXPECT_NE(said.find(u"damaged"), std::u16string::npos);

    fieldscout::LogoList list(*plugin_);
    // Filling fails, yet the same list must still accept a new logo below.
    EXPECT_THAT(Raised([&] { list.Fill(); }), HrIs(kInvalidData));
    fieldscout::LogoEntry entry;
    ASSERT_THAT(plugin_->imaging()->CreateBitmap(5, 4, kBitmapBgr24, 0xFF102030, entry.picture.put()), HrIs(S_OK));
    list.AddLogoEntry(entry);
    // Nothing is left pending, so the add was written at once and did not wait for a later save.
    EXPECT_FALSE(list.HasPendingEdits());
    EXPECT_EQ(ReadFile(DatabaseFile().parent_path() / copies[i]), damaged[i]);
    const std::string copy = copies[i];
    EXPECT_NE(list.keptDamagedFile().find(std::u16string(copy.begin(), copy.end())), std::u16string::npos);
    plugin_->DropLogoCaches();
    // The caches were dropped, so this one entry comes from the new file.
    EXPECT_EQ(fieldscout::GetLogoDatabase(*plugin_)->entries.size(), 1u);
  }
  // Without an add nothing replaces a damaged file.
  WriteFile(DatabaseFile(), damaged[1]);
  plugin_->DropLogoCaches();
  // Even an update that changes nothing has to load the tree first, so it raises the read error
  // and does not start a new database.
  EXPECT_THAT(Raised([&] {
                fieldscout::UpdateLogoDatabase(*plugin_, [](IValueNode*) {});
              }),
              HrIs(kInvalidData));
  EXPECT_EQ(ReadFile(DatabaseFile()), damaged[1]);
}

TEST_F(LogoDatabaseTest, ExportWritesTheDatabaseIntoTheFolder) {
  StoreDatabase({{u"a", u"1"}, {u"b", u"2"}});
  struct Row {
    const char* name;
    bool folderExists;
    HRESULT hr;
  } rows[] = {{"folder", true, S_OK}, {"missing folder", false, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    plugin_->DropLogoCaches();  // no tree held: export loads it first
    const std::filesystem::path folder = Scratch("export");
    std::filesystem::remove_all(folder);
    if (row.folderExists) std::filesystem::create_directories(folder);
    ComPtr<IFolderItem> item;
    ASSERT_THAT(vl::editor::NewFolderItem(folder, item.put()), HrIs(S_OK));
    EXPECT_THAT(plugin_->ExportData(nullptr, item.get()), HrIs(row.hr));
    // A missing folder is reported and not created, so no file may appear there.
    EXPECT_EQ(std::filesystem::exists(folder / "logodb.dat"), row.folderExists);
    if (row.folderExists) {
      EXPECT_EQ(ReadFile(folder / "logodb.dat"), ReadFile(DatabaseFile()));
    }
  }
  // A null folder item is refused, while the null first argument is accepted by the calls above.
  EXPECT_THAT(plugin_->ExportData(nullptr, nullptr), HrIs(E_INVALIDARG));
}

TEST_F(LogoDatabaseTest, ImportReplacesTheLocalFileWithASoundCopy) {
  StoreDatabase({{u"a", u"1"}, {u"b", u"2"}, {u"c", u"3"}});
  const std::string local = ReadFile(DatabaseFile());
  // A smaller database made elsewhere.
  StoreDatabase({{u"only", u"9"}});
  const std::string smaller = ReadFile(DatabaseFile());
  // The rows rely on the import being shorter than the local file: only then would leftover bytes
  // of the old file show in the comparison.
  ASSERT_LT(smaller.size(), local.size());
  struct Row {
    const char* name;
    // "<smaller>" stands for the saved bytes, because a database contains zero bytes and a plain C
    // string would end at the first one.
    const char* folderFile;  // null: the folder has no "logodb.dat"
    // A folder without a database gives S_FALSE, a success code, and leaves the local file alone.
    HRESULT hr;
    bool replaced;
  } rows[] = {
      {"no file in the folder", nullptr, S_FALSE, false},
      {"damaged file", "VLVT garbage", kInvalidData, false},
      {"smaller database", "<smaller>", S_OK, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from the three-logo file, whatever the row before did to it.
    WriteFile(DatabaseFile(), local);
    const std::filesystem::path folder = Scratch("import");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (row.folderFile)
      WriteFile(folder / "logodb.dat", std::string(row.folderFile) == "<smaller>" ? smaller : row.folderFile);
    ComPtr<IFolderItem> item;
    ASSERT_THAT(vl::editor::NewFolderItem(folder, item.put()), HrIs(S_OK));
    // Streams are compared with the count before the call, so only those opened by this import
    // matter.
    const size_t unclosed = vl::editor::UnclosedFileStreams();
    EXPECT_THAT(plugin_->ImportData(nullptr, item.get()), HrIs(row.hr));
    EXPECT_EQ(ReadFile(DatabaseFile()), row.replaced ? smaller : local);
    EXPECT_EQ(vl::editor::UnclosedFileStreams(), unclosed) << "the folder's file is closed on every way out";
  }
  EXPECT_THAT(plugin_->ImportData(nullptr, nullptr), HrIs(E_INVALIDARG));

  // The held tree is not reloaded by the import; a reload brings the imported logos in.
  WriteFile(DatabaseFile(), local);
  plugin_->DropLogoCaches();
  EXPECT_EQ(fieldscout::GetLogoDatabase(*plugin_)->entries.size(), 3u);
  ComPtr<IFolderItem> item;
  // The folder still holds the smaller database from the last row.
  ASSERT_THAT(vl::editor::NewFolderItem(Scratch("import"), item.put()), HrIs(S_OK));
  ASSERT_THAT(plugin_->ImportData(nullptr, item.get()), HrIs(S_OK));
  fieldscout::DropLogoDatabaseCache(*plugin_);
  // The model is rebuilt from the tree loaded before the import, so the three old logos remain
  // although the file now has one.
  EXPECT_EQ(fieldscout::GetLogoDatabase(*plugin_)->entries.size(), 3u);
  fieldscout::LoadLogoDatabase(*plugin_, true);
  // The model is dropped too, so that the entries are built from the reloaded tree.
  fieldscout::DropLogoDatabaseCache(*plugin_);
  EXPECT_EQ(fieldscout::GetLogoDatabase(*plugin_)->entries.size(), 1u);
}

TEST_F(LogoDatabaseTest, StreamWriters) {
  ComPtr<IStream> png;
  EXPECT_THAT(fieldscout::EncodeLogoPng(plugin_.get(), nullptr, png.put()), HrIs(E_INVALIDARG));
  EXPECT_FALSE(png);
  png = Png(0xFF000000);
  char signature[8] = {};
  ULONG got = 0;
  ASSERT_THAT(png->Read(signature, 8, &got), HrIs(S_OK));  // rewound to its start
  // The first byte of a PNG signature is not a letter, so the name is read from the second.
  EXPECT_EQ(std::string(signature + 1, 3), "PNG");

  const std::vector<BYTE> points = {1, 2, 3, 4};
  EXPECT_FALSE(fieldscout::WriteKeyPoints(points, nullptr));
  ComPtr<IStream> stream = vl::com::CreateMemoryStream("xxxxxxxx", 8);
  LARGE_INTEGER end{};
  // Leaving the position at the end shows that WriteKeyPoints goes back to the start by itself. It
  // overwrites the first four of the eight bytes and does not shorten the stream, so four x
  // remain.
  stream->Seek(end, STREAM_SEEK_END, nullptr);
  EXPECT_TRUE(fieldscout::WriteKeyPoints(points, stream.get()));
  std::vector<BYTE> back;
  EXPECT_TRUE(fieldscout::ReadStreamToBytes(stream.get(), back));
  EXPECT_EQ(back, (std::vector<BYTE>{1, 2, 3, 4, 'x', 'x', 'x', 'x'}));
}

TEST_F(LogoDatabaseTest, ReadStreamToBytes) {
  // One byte more than a chunk makes a second read necessary.
  const std::string big(fieldscout::kLogoReadChunk + 1, 'z');
  struct Row {
    const char* name;
    std::string bytes;
    bool result;
  } rows[] = {{"empty", "", false}, {"small", "abc", true}, {"two chunks", big, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ComPtr<IStream> stream = vl::com::CreateMemoryStream(row.bytes.data(), row.bytes.size());
    LARGE_INTEGER end{};
    stream->Seek(end, STREAM_SEEK_END, nullptr);  // read from the start whatever the position
    // The old content must be replaced, not appended to, even for the empty stream, where the
    // result is false.
    std::vector<BYTE> bytes = {9, 9};
    EXPECT_EQ(fieldscout::ReadStreamToBytes(stream.get(), bytes), row.result);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), row.bytes);
  }
  std::vector<BYTE> bytes = {9};
  EXPECT_FALSE(fieldscout::ReadStreamToBytes(nullptr, bytes));
  // A null stream also clears the output, so a caller that ignores the result does not go on with
  // old bytes.
  EXPECT_TRUE(bytes.empty());
}

TEST(NamedMutexLockTest, AnUnusableNameLeavesTheLockNotAcquired) {
  fieldscout::NamedMutexLock lock;
  // Windows allows a backslash in a mutex name only after a namespace prefix such as Global, so
  // this mutex cannot be created.
  lock.Acquire(u"bad\\name");
  EXPECT_FALSE(lock.acquired());
  // The failed attempt must leave the same object usable for a valid name.
  lock.Acquire(fieldscout::kLogoDatabaseMutex);
  EXPECT_TRUE(lock.acquired());
  lock.Release();
  EXPECT_FALSE(lock.acquired());
}

}  // namespace
