// Memory streams with Windows' Read/Write/Seek/SetSize/Stat/CopyTo/Clone rules, over a private
// buffer and over an HGLOBAL.
#include "com/stream.h"
#include "support/hr_matchers.h"
#include "win32/global.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using vl::test::HrIs;

// Runs one set of IStream tests over two kinds of storage, a private buffer and an HGLOBAL, so
// that both must follow the same rules. The fixture makes a fresh, empty stream for each test
// through Make, and its helpers read the content and size back through the interface alone. Read,
// Write, Seek and CopyTo share one position per stream, so the order of calls within a test
// matters. Two plain tests at the end cover what differs: initial bytes, and who owns the global
// block.
LARGE_INTEGER Li(LONGLONG v) {
  LARGE_INTEGER r;
  r.QuadPart = v;
  return r;
}
ULARGE_INTEGER Uli(ULONGLONG v) {
  ULARGE_INTEGER r;
  r.QuadPart = v;
  return r;
}

// Probes with a small block, so that the HGLOBAL tests are skipped where GlobalAlloc returns null.
bool GlobalMemoryWorks() {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
  if (!h) return false;
  GlobalFree(h);
  return true;
}

enum class Kind { kBuffer, kHGlobal };

// For an HGLOBAL, the null handle and TRUE make the stream allocate its own block and free it on
// its last release. If creation fails the result is null, which stops the test in SetUp.
vl::ComPtr<IStream> Make(Kind kind) {
  if (kind == Kind::kBuffer) return vl::com::CreateMemoryStream();
  vl::ComPtr<IStream> s;
  EXPECT_THAT(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), HrIs(S_OK));
  return s;
}

class StreamTest : public testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (GetParam() == Kind::kHGlobal && !GlobalMemoryWorks()) GTEST_SKIP() << "GlobalAlloc not available";
    s_ = Make(GetParam());
    ASSERT_TRUE(s_);
  }
  // Rewinds first and leaves the position after the bytes read. Content beyond 64 bytes would be
  // cut off, so tests using this must stay below that.
  std::string ReadAll() {
    EXPECT_THAT(s_->Seek(Li(0), STREAM_SEEK_SET, nullptr), HrIs(S_OK));
    std::string out(64, '\0');
    ULONG got = 0;
    EXPECT_THAT(s_->Read(out.data(), ULONG(out.size()), &got), HrIs(S_OK));
    out.resize(got);
    return out;
  }
  // STATFLAG_NONAME asks for no name, so there is no string to free.
  ULONGLONG Size() {
    STATSTG st;
    EXPECT_THAT(s_->Stat(&st, STATFLAG_NONAME), HrIs(S_OK));
    return st.cbSize.QuadPart;
  }
  vl::ComPtr<IStream> s_;
};

TEST_P(StreamTest, WriteReadAndShortReadAtTheEnd) {
  ULONG n = 0xdeadbeef;
  EXPECT_THAT(s_->Write("hello", 5, &n), HrIs(S_OK));
  EXPECT_EQ(n, 5u);
  ULARGE_INTEGER pos;
  EXPECT_THAT(s_->Seek(Li(1), STREAM_SEEK_SET, &pos), HrIs(S_OK));
  EXPECT_EQ(pos.QuadPart, 1u);
  char buf[8] = {};
  EXPECT_THAT(s_->Read(buf, 8, &n), HrIs(S_OK));  // fewer bytes than asked is still S_OK
  // Five bytes less the one skipped by the seek.
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(buf, 4), "ello");
  EXPECT_THAT(s_->Read(buf, 8, &n), HrIs(S_OK));
  EXPECT_EQ(n, 0u);
  EXPECT_THAT(s_->Read(nullptr, 1, &n), HrIs(STG_E_INVALIDPOINTER));
  EXPECT_THAT(s_->Write(nullptr, 1, &n), HrIs(STG_E_INVALIDPOINTER));
}

TEST_P(StreamTest, SeekFollowsOriginsAndRefusesBeforeTheStart) {
  ASSERT_THAT(s_->Write("0123456789", 10, nullptr), HrIs(S_OK));
  // The rows form a chain, each moving from where the last one ended, so they can't be reordered.
  // With ten bytes written, -4 from the end gives 6 and +5 gives 15; then -16 from 15 would be -1,
  // which is refused and leaves the position at 15.
  struct Row {
    const char* name;
    LONGLONG move;
    DWORD origin;
    HRESULT hr;
    ULONGLONG pos;  // position afterwards
  } rows[] = {
      {"set", 3, STREAM_SEEK_SET, S_OK, 3},
      {"cur forward", 2, STREAM_SEEK_CUR, S_OK, 5},
      {"cur back", -5, STREAM_SEEK_CUR, S_OK, 0},
      {"end back", -4, STREAM_SEEK_END, S_OK, 6},
      {"past the end", 5, STREAM_SEEK_END, S_OK, 15},
      {"before the start", -16, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 15},
      {"bad origin", 0, 3, STG_E_INVALIDFUNCTION, 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THAT(s_->Seek(Li(row.move), row.origin, nullptr), HrIs(row.hr));
    ULARGE_INTEGER pos;
    // A move of zero from the current position reports it without changing it.
    EXPECT_THAT(s_->Seek(Li(0), STREAM_SEEK_CUR, &pos), HrIs(S_OK));
    EXPECT_EQ(pos.QuadPart, row.pos);
  }
  // Writing past the end fills the gap with zeros.
  ASSERT_THAT(s_->Write("x", 1, nullptr), HrIs(S_OK));
  // Ten digits, five zeros for positions 10 to 14, then the x at 15. The explicit length is needed
  // because the literal contains null characters.
  EXPECT_EQ(ReadAll(), std::string("0123456789\0\0\0\0\0x", 16));
}

TEST_P(StreamTest, SetSizeKeepsThePositionAndZeroFills) {
  ASSERT_THAT(s_->Write("abcdef", 6, nullptr), HrIs(S_OK));
  EXPECT_THAT(s_->SetSize(Uli(3)), HrIs(S_OK));
  // The position stays at 6 although the stream now ends at 3.
  EXPECT_EQ(Size(), 3u);
  ULARGE_INTEGER pos;
  EXPECT_THAT(s_->Seek(Li(0), STREAM_SEEK_CUR, &pos), HrIs(S_OK));
  EXPECT_EQ(pos.QuadPart, 6u);
  EXPECT_THAT(s_->SetSize(Uli(5)), HrIs(S_OK));
  // The regrown bytes are zeros, not the old "de" that the shrink cut off.
  EXPECT_EQ(ReadAll(), std::string("abc\0\0", 5));
  EXPECT_THAT(s_->SetSize(Uli(0)), HrIs(S_OK));
  EXPECT_EQ(Size(), 0u);
  // One more than the largest size that fits in 32 bits.
  EXPECT_THAT(s_->SetSize(Uli(1ull << 32)), HrIs(STG_E_INVALIDFUNCTION));
}

TEST_P(StreamTest, StatDescribesAStream) {
  ASSERT_THAT(s_->Write("abc", 3, nullptr), HrIs(S_OK));
  STATSTG st;
  // Filled with 0xff so that the fields checked below must have been written by Stat, including
  // the null name.
  std::memset(&st, 0xff, sizeof st);
  EXPECT_THAT(s_->Stat(&st, STATFLAG_DEFAULT), HrIs(S_OK));
  EXPECT_EQ(st.type, DWORD(STGTY_STREAM));
  EXPECT_EQ(st.cbSize.QuadPart, 3u);
  EXPECT_EQ(st.pwcsName, nullptr);
  EXPECT_THAT(s_->Stat(nullptr, STATFLAG_DEFAULT), HrIs(STG_E_INVALIDPOINTER));
}

TEST_P(StreamTest, CopyToCopiesFromThePositionUpToTheCount) {
  ASSERT_THAT(s_->Write("0123456789", 10, nullptr), HrIs(S_OK));
  // A count of ~0 means up to the end. From 2 with a count of 3, "234" is moved and the source
  // position ends at 5.
  struct Row {
    const char* name;
    ULONGLONG from, count;
    ULONGLONG moved;
    const char* copied;
  } rows[] = {
      {"all", 0, ~0ull, 10, "0123456789"},
      {"from the middle", 4, ~0ull, 6, "456789"},
      {"limited", 2, 3, 3, "234"},
      {"at the end", 10, 5, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The target is a new private-buffer stream for each row, whatever kind the source is.
    auto dest = vl::com::CreateMemoryStream();
    ASSERT_THAT(s_->Seek(Li(LONGLONG(row.from)), STREAM_SEEK_SET, nullptr), HrIs(S_OK));
    ULARGE_INTEGER read, written;
    EXPECT_THAT(s_->CopyTo(dest.get(), Uli(row.count), &read, &written), HrIs(S_OK));
    EXPECT_EQ(read.QuadPart, row.moved);
    EXPECT_EQ(written.QuadPart, row.moved);
    ULARGE_INTEGER pos;
    EXPECT_THAT(s_->Seek(Li(0), STREAM_SEEK_CUR, &pos), HrIs(S_OK));
    EXPECT_EQ(pos.QuadPart, row.from + row.moved);
    // CopyTo leaves the target's position after the copied bytes, so it has to be rewound before
    // reading.
    ASSERT_THAT(dest->Seek(Li(0), STREAM_SEEK_SET, nullptr), HrIs(S_OK));
    char buf[16] = {};
    ULONG n = 0;
    EXPECT_THAT(dest->Read(buf, sizeof buf, &n), HrIs(S_OK));
    EXPECT_EQ(std::string(buf, n), row.copied);
  }
  EXPECT_THAT(s_->CopyTo(nullptr, Uli(1), nullptr, nullptr), HrIs(STG_E_INVALIDPOINTER));
}

TEST_P(StreamTest, CloneSharesBytesButNotThePosition) {
  ASSERT_THAT(s_->Write("abcd", 4, nullptr), HrIs(S_OK));
  ASSERT_THAT(s_->Seek(Li(1), STREAM_SEEK_SET, nullptr), HrIs(S_OK));
  vl::ComPtr<IStream> clone;
  ASSERT_THAT(s_->Clone(clone.put()), HrIs(S_OK));
  ULARGE_INTEGER pos;
  EXPECT_THAT(clone->Seek(Li(0), STREAM_SEEK_CUR, &pos), HrIs(S_OK));
  EXPECT_EQ(pos.QuadPart, 1u);
  // Written from the clone's position 1, this replaces "bc", while the original's position stays
  // at 1.
  ASSERT_THAT(clone->Write("XY", 2, nullptr), HrIs(S_OK));
  EXPECT_THAT(s_->Seek(Li(0), STREAM_SEEK_CUR, &pos), HrIs(S_OK));
  EXPECT_EQ(pos.QuadPart, 1u);
  // Dropping the original first shows that the clone alone keeps the bytes alive.
  s_ = nullptr;  // the storage lives on with the clone
  s_ = clone;
  EXPECT_EQ(ReadAll(), "aXYd");
}

TEST_P(StreamTest, AnswersItsInterfacesAndRefusesLocks) {
  vl::ComPtr<ISequentialStream> seq;
  EXPECT_THAT(s_->QueryInterface(IID_PPV_ARGS(seq.put())), HrIs(S_OK));
  // IStream derives from ISequentialStream, so both pointers are expected to be the same.
  EXPECT_EQ(static_cast<void*>(seq.get()), static_cast<void*>(s_.get()));
  EXPECT_THAT(s_->LockRegion(Uli(0), Uli(1), 0), HrIs(STG_E_INVALIDFUNCTION));
  EXPECT_THAT(s_->Commit(STGC_DEFAULT), HrIs(S_OK));
}

INSTANTIATE_TEST_SUITE_P(Kinds, StreamTest, testing::Values(Kind::kBuffer, Kind::kHGlobal),
                         [](const testing::TestParamInfo<Kind>& i) {
                           // This becomes the suffix of the test name, where GoogleTest accepts
                           // only letters, digits and underscores.
                           return i.param == Kind::kBuffer ? std::string("Buffer") : std::string("HGlobal");
                         });

TEST(MemoryStream, StartsWithItsBytesAtPositionZero) {
  auto s = vl::com::CreateMemoryStream("xyz", 3);
  char buf[4] = {};
  ULONG n = 0;
  EXPECT_THAT(s->Read(buf, 4, &n), HrIs(S_OK));
  EXPECT_EQ(std::string(buf, n), "xyz");
  // A non-null start shows that the failing call clears the handle.
  HGLOBAL h = reinterpret_cast<HGLOBAL>(0x1);
  EXPECT_THAT(GetHGlobalFromStream(s.get(), &h), HrIs(E_INVALIDARG));  // not over an HGLOBAL
  EXPECT_EQ(h, nullptr);
}

TEST(HGlobalStream, UsesTheCallersBlockAndKeepsItWhenAsked) {
  if (!GlobalMemoryWorks()) GTEST_SKIP() << "GlobalAlloc not available";
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 3);
  ASSERT_NE(h, nullptr);
  std::memcpy(GlobalLock(h), "abc", 3);
  GlobalUnlock(h);
  {
    vl::ComPtr<IStream> s;
    // FALSE leaves the block to the caller, who reads it after the stream is gone and then frees
    // it.
    ASSERT_THAT(CreateStreamOnHGlobal(h, FALSE, s.put()), HrIs(S_OK));
    STATSTG st;
    ASSERT_THAT(s->Stat(&st, STATFLAG_NONAME), HrIs(S_OK));
    EXPECT_EQ(st.cbSize.QuadPart, 3u);  // starts at the block's size
    ASSERT_THAT(s->Seek(Li(0), STREAM_SEEK_END, nullptr), HrIs(S_OK));
    ASSERT_THAT(s->Write("de", 2, nullptr), HrIs(S_OK));
    HGLOBAL got = nullptr;
    EXPECT_THAT(GetHGlobalFromStream(s.get(), &got), HrIs(S_OK));
    EXPECT_EQ(got, h);  // a movable block keeps its handle when it grows
  }
  // The block may be larger than the five bytes asked for, so only a lower bound is checked.
  ASSERT_GE(GlobalSize(h), 5u);
  EXPECT_EQ(std::memcmp(GlobalLock(h), "abcde", 5), 0);
  GlobalUnlock(h);
  // GlobalFree returns null on success.
  EXPECT_EQ(GlobalFree(h), nullptr);

  EXPECT_THAT(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), HrIs(E_INVALIDARG));
  EXPECT_THAT(GetHGlobalFromStream(nullptr, &h), HrIs(E_INVALIDARG));
}

}  // namespace
