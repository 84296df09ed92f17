// FieldScout's shared utilities over the stand-in editor: resources, GUID texts, page-text options,
// document locks, bitmap formats and the module path.
#include "core/pixelsift_binding.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"
#include "win32/path.h"

#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

// Fetches a named extension from the editor and asks it for the interface I. A failed lookup is
// recorded without ending the test and gives null, so callers assert on the pointer before they
// use it.
template <class I>
ComPtr<I> Extension(vl::editor::Host& host, const char16_t* name) {
  ComPtr<IUnknown> object;
  EXPECT_THAT(host.application()->GetExtension(vl::Bstr(name).get(), object.put()), HrIs(S_OK));
  return object ? object.query<I>() : nullptr;
}

// Turns a thrown HResultError into its code, so errors that are raised can be matched like errors
// that are returned. S_OK means that nothing was thrown; other exception types pass through.
HRESULT Raised(const std::function<void()>& call) {
  try {
    call();
  } catch (const vl::HResultError& e) {
    return e.hr();
  }
  return S_OK;
}

TEST(Utilities, ResourcesAreCopiedIntoEditorBuffersAndDecodedOnce) {
  vl::editor::Host host;
  ComPtr<IUtilityServices> utilities = Extension<IUtilityServices>(host, u"TEV");
  ASSERT_TRUE(utilities);
  const BYTE* data = nullptr;
  DWORD size = 0;
  // The raw resource bytes serve as the yardstick for the size and content of the editor's buffer
  // below.
  ASSERT_TRUE(fieldscout::FindModuleResource(103, u"XML", data, size));

  ComPtr<IMemoryBuffer> buffer;
  ASSERT_TRUE(fieldscout::LoadModuleResource(utilities.get(), 103, u"XML", buffer));
  ASSERT_TRUE(buffer);
  ULONG got = 0;
  BYTE* bytes = nullptr;
  ASSERT_THAT(buffer->GetSize(&got), HrIs(S_OK));
  ASSERT_THAT(buffer->GetData(&bytes), HrIs(S_OK));
  ASSERT_EQ(got, size);
  EXPECT_EQ(std::memcmp(bytes, data, size), 0);

  std::u16string text;
  ASSERT_TRUE(fieldscout::LoadModuleResourceText(utilities.get(), 103, text));
  EXPECT_EQ(text.size(), size) << "one UTF-16 unit per byte of the ASCII defaults";
  EXPECT_NE(text.find(u"SettingsRoot"), std::u16string::npos);
  // A resource that declares UTF-8 is read as UTF-8, whatever the ANSI code page.
  ASSERT_TRUE(fieldscout::LoadModuleResourceText(utilities.get(), 104, text));
  EXPECT_NE(text.find(u"Unterschrift \u00b7 \u041f\u043e\u0434\u043f\u0438\u0441\u044c \u00b7 \u7b7e\u540d \u00b7 Gr\u00f6\u00dfe"),
            std::u16string::npos);

  // What the buffer held is let go, also when nothing new comes.
  struct Row {
    const char* name;
    IUtilityServices* utilities;
    int id;
  } rows[] = {{"no utility extension", nullptr, 103}, {"no such resource", utilities.get(), 999}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A second pointer to the same buffer. Its becoming null shows that the function cleared its
    // output, while the first pointer stays usable.
    ComPtr<IMemoryBuffer> held = buffer;
    EXPECT_FALSE(fieldscout::LoadModuleResource(row.utilities, row.id, u"XML", held));
    EXPECT_FALSE(held);
    std::u16string untouched = u"kept";
    // Unlike the buffer version, which empties its output on failure, the text version leaves the
    // caller's string alone.
    EXPECT_FALSE(fieldscout::LoadModuleResourceText(row.utilities, row.id, untouched));
    EXPECT_EQ(untouched, u"kept");
  }
  // A buffer the editor cannot make is its error.
  host.FailCall("IUtilityServices::NewBuffer", E_OUTOFMEMORY);
  // There are two ways to fail: a missing extension or resource gives false, while a buffer that
  // cannot be created is thrown as an HResultError.
  EXPECT_THAT(Raised([&] { fieldscout::LoadModuleResource(utilities.get(), 103, u"XML", buffer); }),
              HrIs(E_OUTOFMEMORY));
}

TEST(Utilities, GuidTextsAreThirtyFiveUpperCaseCharactersAndNew) {
  // 8.4.4.16 upper-case hexadecimal digits (std::regex trips gcc 12's uninitialised-use warning
  // in optimised builds).
  auto wellFormed = [](const std::u16string& t) {
    for (size_t i = 0; i < t.size(); ++i) {
      // The dots stand after groups of 8, 4 and 4 digits, at indexes 8, 13 and 18. With the last
      // 16 digits that makes 8 + 1 + 4 + 1 + 4 + 1 + 16 = 35 characters.
      const bool dot = i == 8 || i == 13 || i == 18;
      const char16_t c = t[i];
      if (dot ? c != u'.' : !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return false;
    }
    return t.size() == 35;
  };
  // A set drops repeats, so a count of 20 at the end proves that all twenty texts differ.
  std::set<std::u16string> seen;
  for (int i = 0; i < 20; ++i) {
    std::u16string text;
    ASSERT_EQ(fieldscout::NewGuidText(text), 1);
    ASSERT_EQ(text.size(), 35u);
    EXPECT_TRUE(wellFormed(text)) << vl::editor::ToUtf8(text);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(Utilities, PageTextOptionsNeedThePdfCoreExtension) {
  vl::editor::Host host;
  auto plugin = vl::MakeCom<fieldscout::FieldScoutPlugin>();
  ASSERT_TRUE(plugin);
  ComPtr<IPageTextOptions> options;
  // Before Init the plug-in has no "WIM".
  EXPECT_THAT(Raised([&] { fieldscout::CreatePageTextOptions(plugin.get(), options); }), HrIs(E_POINTER));
  // A null plug-in is raised in the same way as one that has not been started. Once it is started,
  // an editor failure is returned as a code instead, as the last check shows.
  EXPECT_THAT(Raised([&] { fieldscout::CreatePageTextOptions(nullptr, options); }), HrIs(E_POINTER));
  ASSERT_THAT(plugin->SetHost(host.application()), HrIs(S_OK));
  std::string step;
  // On failure, step goes into the message to tell how far the start got.
  ASSERT_THAT(vl::editor::StartPlugin(host, plugin.get(), step), HrIs(S_OK)) << step;
  EXPECT_THAT(fieldscout::CreatePageTextOptions(plugin.get(), options), HrIs(S_OK));
  EXPECT_TRUE(options);
  // The options pointer still holds the object from the successful call, which is what makes the
  // check for release meaningful.
  host.FailCall("IPdfCoreServices::NewPageTextOptions", E_OUTOFMEMORY);
  EXPECT_THAT(fieldscout::CreatePageTextOptions(plugin.get(), options), HrIs(E_OUTOFMEMORY));
  EXPECT_FALSE(options) << "what the pointer held is released";
  // Injected faults are lifted first, so that shutting down runs against a normal editor. The
  // plug-in shuts down before the registries are cleared.
  host.ClearFaults();
  plugin->Shutdown();
  host.ClearRegistries();
}

TEST(Utilities, TheLockGuardGivesBackTheLockItWasGiven) {
  ComPtr<IPdfDocument> doc;
  ASSERT_THAT(vl::editor::NewPdfDocument(doc.put()), HrIs(S_OK));
  // A second view of the same document, used to watch the lock state from outside the guard.
  ComPtr<IDocumentLock> lock = doc.query<IDocumentLock>();
  ASSERT_TRUE(lock);
  struct Row {
    const char* name;
    bool write;
    LONG held;
  } rows[] = {{"read", false, kDocumentReadLocked}, {"write", true, kDocumentWriteLockedHere}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      // The guard lives only in this inner block, so the lock must be held here and be back to
      // unlocked right after the closing brace.
      fieldscout::DocumentLockGuard guard = fieldscout::DocumentLockGuard::Acquire(doc.get(), row.write);
      EXPECT_TRUE(guard);
      EXPECT_EQ(lock->GetState(), row.held);
    }
    EXPECT_EQ(lock->GetState(), kDocumentUnlocked);
    // Left through an error: the lock is given back all the same.
    EXPECT_THROW(
        {
          fieldscout::DocumentLockGuard guard = fieldscout::DocumentLockGuard::Acquire(doc.get(), row.write);
          throw vl::HResultError(E_FAIL);
        },
        vl::HResultError);
    EXPECT_EQ(lock->GetState(), kDocumentUnlocked);
  }
  // Without a document there is nothing to lock: the guard tests false and raises nothing, even
  // for a write lock. The cast gives the null pointer the type that Acquire needs.
  fieldscout::DocumentLockGuard none = fieldscout::DocumentLockGuard::Acquire(static_cast<IPdfDocument*>(nullptr), true);
  EXPECT_FALSE(none);
}

TEST(Utilities, EditorBitmapFormatsMapToPixelSiftsOrAreRefused) {
  // Only 3 to 6 are accepted, and the mapping follows no simple offset: 3 gives 5, 4 gives 6, 5
  // gives 1 and 6 gives 4. The rows 2 and 7 test the values just outside that range.
  const struct {
    LONG editor;
    HRESULT hr;
    INT pixelSift;  // untouched (-1) when refused
  } rows[] = {{3, S_OK, 5}, {5, S_OK, 1}, {4, S_OK, 6}, {6, S_OK, 4}, {0, E_INVALIDARG, -1},
              {1, E_INVALIDARG, -1}, {2, E_INVALIDARG, -1}, {7, E_INVALIDARG, -1}, {-3, E_INVALIDARG, -1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.editor);
    // Starts at -1, which is no mapped value, so a refusal that still wrote to the output would be
    // seen.
    INT format = -1;
    EXPECT_THAT(fieldscout::MapBitmapFormat(row.editor, &format), HrIs(row.hr));
    EXPECT_EQ(format, row.pixelSift);
  }
  // A valid format does not help when there is nowhere to put the result.
  EXPECT_THAT(fieldscout::MapBitmapFormat(3, nullptr), HrIs(E_POINTER));
}

TEST(Utilities, PathsAreCanonical) {
  const struct {
    const char16_t* in;
    const char16_t* out;  // null: refused
  } rows[] = {
      {u"/opt/app/bin/../lib/./x.so", u"/opt/app/lib/x.so"},
      {u"C:\\Program Files\\Editor\\.\\plugins\\..\\Editor.exe", u"C:\\Program Files\\Editor\\Editor.exe"},
      {u"/a//b///c", u"/a/b/c"},
      {u"/../a", u"/a"},
      {u"a/../../b", u"../b"},
      {u"dir/", u"dir/"},
      {u"./", u"."},
  };
  // At a root, a ".." with nothing before it is dropped, so "/../a" gives "/a". In a relative path
  // it must stay: in "a/../../b" the first ".." removes "a" and the second is kept, which gives
  // "../b".
  for (const auto& row : rows) {
    SCOPED_TRACE(vl::editor::ToUtf8(row.in));
    WCHAR out[MAX_PATH];
    ASSERT_TRUE(PathCanonicalizeW(out, row.in));
    EXPECT_EQ(std::u16string(out), row.out);
  }
  // One slash and MAX_PATH letters are already longer than the output array, even before the
  // terminating zero, so the call has to refuse.
  const std::u16string tooLong = u"/" + std::u16string(MAX_PATH, u'x');
  WCHAR out[MAX_PATH];
  EXPECT_FALSE(PathCanonicalizeW(out, tooLong.c_str()));

  // The executable's path as PixelSift's loader cuts its folder from it.
  std::u16string raw, path;
  // A null module means the running executable. The first call gives the path as the system
  // reports it, the second the tidied one.
  ASSERT_TRUE(fieldscout::GetModuleFilePath(nullptr, raw));
  ASSERT_TRUE(fieldscout::GetExecutablePath(nullptr, path));
  EXPECT_EQ(path.find(u"/./"), std::u16string::npos);
  EXPECT_EQ(path.find(u"/../"), std::u16string::npos);
  // The raw path may still contain dot parts, so both sides are normalised before they are
  // compared: tidying must not lead to a different file.
  EXPECT_EQ(std::filesystem::weakly_canonical(vl::editor::ToUtf8(raw)),
            std::filesystem::weakly_canonical(vl::editor::ToUtf8(path)));
}

}  // namespace
