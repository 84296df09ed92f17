// The editor's value trees from outside bytes: the "VLVT" byte format (IValueTree::Load) and XML
// text (IUtilityServices::ParseXmlTree). A tree that loads must save and load again to the same bytes.
// Input: one selector byte (even: VLVT bytes, odd: XML text), then the bytes.
#include "fuzz_support.h"

#include "com/bstr.h"
#include "com/stream.h"
#include "editor/host/host.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Saved(IValueTree* tree) {
  vl::ComPtr<IStream> out = vl::com::CreateMemoryStream();
  VL_FUZZ_CHECK(SUCCEEDED(tree->Save(out.get())));
  LARGE_INTEGER zero{};
  out->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  for (;;) {
    ULONG got = 0;
    out->Read(chunk, sizeof chunk, &got);
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  return bytes;
}

// Saving a loaded tree and loading the bytes gives a tree that saves the same bytes.
void CheckRoundTrip(IUtilityServices* utilities, IValueTree* tree) {
  const std::vector<uint8_t> first = Saved(tree);
  vl::ComPtr<IValueTree> again;
  VL_FUZZ_CHECK(SUCCEEDED(utilities->NewValueTree(again.put())));
  vl::ComPtr<IStream> in = vl::com::CreateMemoryStream(first.data(), first.size());
  VL_FUZZ_CHECK(SUCCEEDED(again->Load(in.get(), -1)));
  VL_FUZZ_CHECK(Saved(again.get()) == first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vl::editor::Host* host = [] {
    vl::editor::HostConfig config;
    config.userDataFolder = vl::fuzz::Scratch() / "user";
    return new vl::editor::Host(config);
  }();
  static IUtilityServices* utilities = [] {
    vl::ComPtr<IUnknown> object;
    host->application()->GetExtension(vl::Bstr(u"TEV").get(), object.put());
    return object.query<IUtilityServices>().detach();
  }();
  host->ClearCalls();
  vl::fuzz::Input in(data, size);
  const bool xml = in.Byte() & 1;
  vl::ComPtr<IValueTree> tree;
  if (xml) {
    // Plug-ins hand their XML over as UTF-16 or as narrow bytes through the same parameter.
    std::u16string text((in.size() + 1) / 2, u'\0');
    if (in.size()) std::memcpy(text.data(), in.data(), in.size());
    if (FAILED(utilities->ParseXmlTree(text.c_str(), static_cast<LONG>(in.size()), vl::Bstr(u"Root").get(), tree.put())))
      return 0;
  } else {
    VL_FUZZ_CHECK(SUCCEEDED(utilities->NewValueTree(tree.put())));
    vl::ComPtr<IStream> stream = vl::com::CreateMemoryStream(in.data(), in.size());
    if (FAILED(tree->Load(stream.get(), -1))) return 0;
  }
  CheckRoundTrip(utilities, tree.get());
  return 0;
}
