// Reading the conversion operation's inputs: file items named by their folder, objects of the
// file-item source, text sources and streams, each decoded to UTF-16.
#include "gridpress/operation_input.h"

#include "com/object.h"
#include "com/stream.h"
#include "editor/host/text/codepages.h"
#include "editor/sdk/codepage.h"
#include "editor/sdk/files.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace gridpress {
namespace {

using vl::test::HrIs;

// Runs ReadInput and IsReadableInput against small COM doubles, one for each kind of input they
// accept, and checks the decoded text, the result code and the file name and path. A file item
// gets its name by a chain: the item's parent is an entry, the entry's parent is a Folder, and the
// folder answers for that entry. A file-item source object carries no data itself; its item comes
// from ItemSource through Factory. The ReadInputTest fixture owns the code page detector and the
// item source, and Source() hands both to the call under test.
class Name final : public vl::ComObject<IFileName> {
 public:
  explicit Name(std::u16string text) : text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE GetText(BSTR* text) override {
    *text = SysAllocStringLen(text_.data(), static_cast<UINT>(text_.size()));
    return S_OK;
  }

 private:
  std::u16string text_;
};

class Folder final : public vl::ComObject<IFileFolder> {
 public:
  HRESULT STDMETHODCALLTYPE GetItemName(IUnknown* entry, LONG, LONG, IFileName** name) override {
    // A null entry is refused, so the name and path come out only when the caller passes on the
    // entry it got from the item's parent.
    if (!entry) return E_INVALIDARG;
    *name = vl::MakeCom<Name>(u"data.csv").detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemPath(IUnknown* entry, LONG, LONG, BSTR* path) override {
    if (!entry) return E_INVALIDARG;
    *path = SysAllocString(u"/in/data.csv");
    return S_OK;
  }
};

// A file of fixed bytes; its entry (its parent) has the folder as its own parent.
class Item final : public vl::ComObject<IFileItem> {
 public:
  // A null parent makes an item that can't be named; a failing sizeResult makes one that can be
  // named but not measured.
  Item(std::string bytes, vl::ComPtr<IUnknown> parent, HRESULT sizeResult = S_OK)
      : bytes_(std::move(bytes)), parent_(std::move(parent)), sizeResult_(sizeResult) {}
  HRESULT STDMETHODCALLTYPE GetParent(IUnknown** parent) override {
    if (!parent_) return E_FAIL;
    return parent_.copy_to(parent);
  }
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONGLONG* read, LONG, LONG) override {
    // Records the count asked for, not the count delivered, so a test can see how the reader chose
    // its buffer size.
    reads.push_back(count);
    // Clamped to what is left. At the end n is 0 and the call still succeeds, so a zero count is
    // the end mark. The subtraction can't wrap, because at_ grows by no more than the remainder.
    const size_t n = std::min<size_t>(count, bytes_.size() - at_);
    std::copy_n(bytes_.data() + at_, n, static_cast<char*>(buffer));
    at_ += n;
    *read = n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSize(ULONGLONG* size, LONG, LONG) override {
    *size = bytes_.size();
    // The size is written even when the result is a failure, so a reader that ignored the result
    // would go on to read the bytes and break the E_ACCESSDENIED case.
    return sizeResult_;
  }
  std::vector<ULONG> reads;

 private:
  std::string bytes_;
  // Never rewound: an item delivers its bytes once, so a test needs a new item for each full read.
  size_t at_ = 0;
  vl::ComPtr<IUnknown> parent_;
  HRESULT sizeResult_;
};

// An entry is itself an Item, empty and with a Folder as parent. The returned pointer needs a
// reference of its own, since the MakeCom temporary releases its one at the end of the statement.
vl::ComPtr<IUnknown> Entry() {
  return vl::ComPtr<IUnknown>(static_cast<IUnknown*>(vl::MakeCom<Item>("", vl::MakeCom<Folder>()).get()));
}

vl::ComPtr<Item> NamedItem(std::string bytes, HRESULT sizeResult = S_OK) {
  return vl::MakeCom<Item>(std::move(bytes), Entry(), sizeResult);
}

class Text final : public vl::ComObject<ITextSource> {
 public:
  explicit Text(std::u16string text) : text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE GetText(BSTR* text) override {
    *text = SysAllocStringLen(text_.data(), static_cast<UINT>(text_.size()));
    return S_OK;
  }

 private:
  std::u16string text_;
};

// Has no methods of its own: the interface alone marks it as an input kind, and its text "x;y\n"
// comes from the Factory.
class ItemInput final : public vl::ComObject<IFileItemInput> {};

class Factory final : public vl::ComObject<IFileItemFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateItem(IUnknown* object, LONG kind, LONG, LONG, IFileItem** item) override {
    // Requires the kind for inputs, so the source-object case passes only if ReadInput asks for
    // that kind and hands over the object.
    if (!object || kind != kFileItemKindInput) return E_INVALIDARG;
    *item = NamedItem("x;y\n").detach();
    return S_OK;
  }
};

class ItemSource final : public vl::ComObject<IFileItemSource> {
 public:
  HRESULT STDMETHODCALLTYPE GetItemFactory(IFileItemFactory** factory) override {
    *factory = vl::MakeCom<Factory>().detach();
    return S_OK;
  }
};

// A stream holding the bytes, left positioned at its end.
vl::ComPtr<IUnknown> StreamAtEnd(std::string_view bytes) {
  // TRUE ties the memory block to the stream: the last release of the stream frees it.
  vl::ComPtr<IStream> stream;
  EXPECT_THAT(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), HrIs(S_OK));
  ULONG written = 0;
  // Writing moves the seek position behind the last byte. A reader that didn't seek back first
  // would find nothing to read.
  stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  return vl::ComPtr<IUnknown>(static_cast<IUnknown*>(stream.get()));
}

class ReadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_THAT(vl::editor::CreateMultiLanguage(__uuidof(IMultiLanguage2), detector_.put_void()), HrIs(S_OK));
    source_ = vl::MakeCom<ItemSource>();
  }
  // Without items the source pointer is null, which leaves no way to turn an ItemInput into a file
  // item.
  InputSource Source(bool withItems = true) {
    return {detector_.get(), withItems ? static_cast<IUnknown*>(source_.get()) : nullptr};
  }
  vl::ComPtr<IMultiLanguage2> detector_;
  vl::ComPtr<ItemSource> source_;
};

TEST_F(ReadInputTest, EachInputKind) {
  struct Case {
    const char* name;
    vl::ComPtr<IUnknown> input;
    HRESULT hr;
    std::u16string text;
    // Three outcomes occur: file items with a folder replace both fields, a file item without a
    // parent clears both, and the remaining inputs leave "old" in place.
    SourceFile file;  // expected after the read; starts as {"old", "old"}
  };
  const SourceFile old{u"old", u"old"};
  const SourceFile named{u"data.csv", u"/in/data.csv"};
  auto unknown = [](auto object) { return vl::ComPtr<IUnknown>(static_cast<IUnknown*>(object.get())); };
  // The bytes C3 A9 must come out as the single character U+00E9, and D0 96 as U+0416. The
  // failing-size case still expects the name and path, so naming has to happen before the size is
  // used.
  const Case cases[] = {
      {"file item, named by its folder", unknown(NamedItem("a,b\nh\xC3\xA9,c\n")), S_OK, u"a,b\nh\u00e9,c\n",
       named},
      {"file item without a parent reads unnamed", unknown(vl::MakeCom<Item>("1,2", nullptr)), S_OK, u"1,2", {}},
      {"file item whose size fails", unknown(NamedItem("1,2", E_ACCESSDENIED)), E_ACCESSDENIED, u"", named},
      {"file-item source object", unknown(vl::MakeCom<ItemInput>()), S_OK, u"x;y\n", named},
      {"text source keeps characters above U+00FF", unknown(vl::MakeCom<Text>(u"\u0416,\u4e2d\n\u00e9,b")), S_OK,
       u"\u0416,\u4e2d\n\u00e9,b", old},
      {"stream is read from its start", StreamAtEnd("p|q\n\xD0\x96|r"), S_OK, u"p|q\n\u0416|r", old},
      {"an object of no input kind", unknown(vl::MakeCom<Folder>()), S_OK, u"", old},
      {"no input", nullptr, E_INVALIDARG, u"", old},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with leftover text, so the rows that expect an empty string prove that ReadInput
    // resets it, on failure too.
    std::u16string text = u"stale";
    SourceFile file = old;
    EXPECT_THAT(ReadInput(Source(), c.input.get(), text, file), HrIs(c.hr));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(file.name, c.file.name);
    EXPECT_EQ(file.path, c.file.path);
  }
}

// The 8 bytes are asked for with one read of 8; a further read to look for the end would add a
// second element and fail.
TEST_F(ReadInputTest, FileItemOfKnownSizeIsReadInOneCall) {
  auto item = NamedItem("a,b\n1,2\n");
  std::u16string text;
  SourceFile file;
  EXPECT_THAT(ReadInput(Source(), static_cast<IUnknown*>(item.get()), text, file), HrIs(S_OK));
  EXPECT_EQ(text, u"a,b\n1,2\n");
  EXPECT_EQ(item->reads, std::vector<ULONG>{8});
}

// A size of 0 isn't taken as proof that there is nothing to read: one read of kReadChunk bytes is
// made, and its zero count ends the loop.
TEST_F(ReadInputTest, EmptyFileItemReadsToItsEnd) {
  auto item = NamedItem("");
  std::u16string text = u"stale";
  SourceFile file;
  EXPECT_THAT(ReadInput(Source(), static_cast<IUnknown*>(item.get()), text, file), HrIs(S_OK));
  EXPECT_EQ(text, u"");
  EXPECT_EQ(item->reads, std::vector<ULONG>{kReadChunk});
}

// Any failure code will do here; what counts is that the object isn't quietly read as empty text.
TEST_F(ReadInputTest, FileItemSourceObjectWithoutTheSourceFails) {
  auto input = vl::MakeCom<ItemInput>();
  std::u16string text;
  SourceFile file;
  EXPECT_TRUE(FAILED(ReadInput(Source(false), static_cast<IUnknown*>(input.get()), text, file)));
  EXPECT_EQ(text, u"");
}

// The interface decides, not the content: an empty item, text or stream is still readable, while a
// Folder and null are not.
TEST(IsReadableInput, AnswersForTheFourKinds) {
  EXPECT_TRUE(IsReadableInput(static_cast<IUnknown*>(NamedItem("").get())));
  EXPECT_TRUE(IsReadableInput(static_cast<IUnknown*>(vl::MakeCom<ItemInput>().get())));
  EXPECT_TRUE(IsReadableInput(static_cast<IUnknown*>(vl::MakeCom<Text>(u"").get())));
  EXPECT_TRUE(IsReadableInput(StreamAtEnd("").get()));
  EXPECT_FALSE(IsReadableInput(static_cast<IUnknown*>(vl::MakeCom<Folder>().get())));
  EXPECT_FALSE(IsReadableInput(nullptr));
}

}  // namespace
}  // namespace gridpress
