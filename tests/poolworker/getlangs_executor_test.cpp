// The GetLangs executor through its dispatcher entry, with a test engine library on disk.
#include "ExecutorDispatch.h"
#include "WorkerModule.h"
#include "WorkerSystem.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include "com/object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vl::test::HrIs;

// A work item that records what the executor sends back. Only the parameters, the status and the
// result are served; the remaining calls answer E_NOTIMPL, so an executor that depended on one of
// them would see a failure.
class LangsWork : public vl::ComObject<IGetLangsWork> {
 public:
  std::u16string engineFolder;
  std::vector<LONG> statuses;
  std::vector<uint8_t> result;
  int results = 0;

  HRESULT STDMETHODCALLTYPE GetExecutor(LONG*, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetCookie(UINT_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLocalObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStatus(LONG status) override {
    statuses.push_back(status);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Notify() override { return E_NOTIMPL; }
  // Each string is newly allocated and, by the COM rule for out parameters, becomes the caller's
  // to free.
  HRESULT STDMETHODCALLTYPE GetInitParams(BSTR* a, BSTR* b, BSTR* c, LONG* mode) override {
    *a = System().SysAllocString(engineFolder.c_str());
    *b = System().SysAllocString(u"");
    *c = System().SysAllocString(u"");
    *mode = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetResult(const BYTE* data, LONG length) override {
    // The count reveals a repeated send, which the result alone would hide because a later one
    // replaces it. The bytes are copied, so the sender's buffer need not outlive the call.
    ++results;
    result.assign(data, data + length);
    return S_OK;
  }

 protected:
  // Makes the item reachable through the general work interface too, besides the specific one it
  // is built on.
  void* QueryExtra(REFIID iid) override {
    return IsEqualIID(iid, __uuidof(IProcessPoolWork)) ? static_cast<IProcessPoolWork*>(this) : nullptr;
  }
};

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The text of the i-th 'STR_' entry of a string table.
std::u16string Entry(const std::vector<uint8_t>& table, int i) {
  // Skips the table's own header of 8 bytes. Each entry is then a 4-byte tag, a 4-byte size that
  // includes these 8 bytes, and the text without a terminator. The index must be one the table
  // holds, since the walk does not look for the end.
  size_t at = 8;
  for (;;) {
    uint32_t size = 0;
    std::memcpy(&size, table.data() + at + 4, 4);
    if (i-- == 0) {
      // A size of 14, for example, means (14 - 8) / 2 = 3 characters, such as "eng".
      std::u16string s((size - 8) / 2, u'\0');
      std::memcpy(s.data(), table.data() + at + 8, size - 8);
      return s;
    }
    at += size;
  }
}

TEST(GetLangsExecutorTest, SendsTheLanguagesSortedAndReportsTheResult) {
  auto work = vl::MakeCom<LangsWork>();
  work->engineFolder = Wide(vl::test::BinDir() + "/test-engine");
  pool::WorkerModule module;
  EXPECT_THAT(module.RunExecutor(work->Identity(), 0, u"{B2B0E1C1-FC3A-428E-B68C-212F716704CC}"), HrIs(S_OK));
  EXPECT_EQ(work->statuses, std::vector<LONG>{S_OK});
  ASSERT_EQ(work->results, 1);
  // The table header, then per language four entry headers and two bytes a character: 8 + 32 + 48
  // + 32 + 44 = 164.
  ASSERT_EQ(work->result.size(), 8u + 4 * 8 + 2 * (7 + 7 + 7 + 3) + 4 * 8 + 2 * (6 + 7 + 6 + 3));
  // Four texts per language, in the order display name, native name, internal name, code.
  const std::u16string expected[] = {u"English", u"English", u"English", u"eng",
                                     u"German",  u"Deutsch", u"German",  u"deu"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Entry(work->result, i), expected[i]) << i;

  // The engine is kept: a second item gets the same list.
  auto again = vl::MakeCom<LangsWork>();
  again->engineFolder = work->engineFolder;
  EXPECT_THAT(module.RunExecutor(again->Identity(), 0, u"{B2B0E1C1-FC3A-428E-B68C-212F716704CC}"), HrIs(S_OK));
  EXPECT_EQ(again->result, work->result);
}

}  // namespace
