// The logo database model: entries, the reader that builds them from the stored tree, and the cache.
#include "logos/logo_database.h"

#include "core/logo_storage.h"
#include "core/platform.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "core/values.h"

#include <algorithm>

namespace fieldscout {
namespace {

// Items are addressed with 16-bit indexes; a longer array is read up to what an index reaches.
constexpr LONG kMaxLogoItems = 0x10000;

// The copy keeps the BSTR's own length, so embedded nulls survive, and a null name stays null
// instead of becoming an empty string. The caller owns the result and frees it with SysFreeString.
BSTR CopyName(BSTR name) {
  if (!name) return nullptr;
  BSTR copy = SysAllocStringLen(name, SysStringLen(name));
  if (!copy) throw vl::HResultError(E_OUTOFMEMORY);
  return copy;
}

// Frame 0 of the stored image, or null when it does not decode.
vl::ComPtr<IHostBitmap> DecodeLogo(IImagingServices* imaging, IStream* stream) {
  if (!imaging || !stream) return nullptr;
  vl::ComPtr<IUnknown> object;
  imaging->NewImageWriter(object.put());
  auto writer = object ? object.query<IImageWriter>() : nullptr;
  if (!writer) return nullptr;
  LARGE_INTEGER zero{};
  // The stream may have been read before, so it is rewound or the decoder would start in the
  // middle of the data.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  // Success codes other than S_OK, such as S_FALSE, also count as an image that did not load.
  if (writer->Load(stream, 0) != S_OK) return nullptr;
  LONG frames = 0;
  if (FAILED(writer->GetFrameCount(&frames)) || frames < 1) return nullptr;
  vl::ComPtr<IHostBitmap> bitmap;
  writer->GetFrame(0, 0, bitmap.put());
  if (bitmap) writer->FinishFrame(bitmap.get());
  return bitmap;
}

}  // namespace

// The name and the key points are duplicated, while the id, picture and thumbnail are shared with
// the source. If copying the name raises, no other member has been built yet, so nothing is left
// to release.
LogoEntry::LogoEntry(const LogoEntry& other)
    : name(CopyName(other.name)),
      id(other.id),
      picture(other.picture),
      thumbnail(other.thumbnail),
      keyPoints(other.keyPoints),
      checked(other.checked) {}

LogoEntry& LogoEntry::operator=(const LogoEntry& other) {
  if (this == &other) return *this;
  // Copied before anything is released: when the allocation raises, this entry still holds its old
  // name and all its other values.
  BSTR copy = CopyName(other.name);
  SysFreeString(name);
  name = copy;
  id = other.id;
  picture = other.picture;
  thumbnail = other.thumbnail;
  keyPoints = other.keyPoints;
  checked = other.checked;
  return *this;
}

LogoEntry::~LogoEntry() {
  keyPoints.clear();
  thumbnail = nullptr;
  picture = nullptr;
  id.reset();
  SysFreeString(name);
}

// Grows the buffer by one chunk, reads into the new part and cuts it back to what arrived. A short
// read does not end the loop, only an empty one does: 700,000 bytes come as 655,360, then 44,640,
// then 0. A failed read that leaves the count at 0 also ends it, keeping the bytes gathered so
// far.
bool ReadStreamToBytes(IStream* stream, std::vector<BYTE>& bytes) {
  bytes.clear();
  if (!stream) return false;
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  bool first = true, any = false;
  for (;;) {
    const size_t at = bytes.size();
    bytes.resize(at + kLogoReadChunk);
    ULONG got = 0;
    stream->Read(bytes.data() + at, kLogoReadChunk, &got);
    got = std::min(got, kLogoReadChunk);  // a stream that claims more than it was asked for
    bytes.resize(at + got);
    if (first) any = got > 0;
    first = false;
    if (got == 0) break;
  }
  return any;
}

HRESULT ParseLogoDatabase(LogoDatabase& database, FieldScoutPlugin& plugin, IValueTree* tree) {
  if (!tree) return E_INVALIDARG;
  vl::ComPtr<IValueNode> root;
  tree->GetRoot(root.put());
  {
    vl::ComPtr<IValueNode> version = GetChildByPath(root.get(), u"Version");
    vl::Bstr text = vl::Bstr::adopt(GetValueString(version.get()));
    database.version.assign(text.view());
  }
  vl::ComPtr<IValueNode> logos = GetChildByPath(root.get(), u"Logos");
  // A negative count reads as an empty list, and 70,000 items are read as 65,536.
  const LONG count = logos ? std::clamp<LONG>(logos->GetCount(), 0, kMaxLogoItems) : 0;
  for (LONG i = 0; i < count; ++i) {
    vl::ComPtr<IValueNode> item = GetChildByIndex(logos.get(), i);
    if (!item) continue;
    LogoEntry entry;
    // The entry takes over the returned string and frees it in its destructor, so it is not
    // wrapped in a Bstr as the id below is.
    entry.name = GetValueString(GetChildByPath(item.get(), u"Name").get());
    {
      vl::Bstr id = vl::Bstr::adopt(GetValueString(GetChildByPath(item.get(), u"ID").get()));
      entry.id = std::make_shared<const std::u16string>(id.view());
    }
    vl::ComPtr<IValueNode> checked = GetChildByPath(item.get(), u"Checked");
    VARIANT_BOOL flag = VARIANT_FALSE;
    // A value of another kind, or one that cannot be read, leaves the logo unchecked.
    if (GetValueKind(checked.get()) == kValueBool && SUCCEEDED(checked->GetBool(&flag)))
      entry.checked = flag != VARIANT_FALSE ? 1 : 0;
    vl::ComPtr<IValueNode> keyPoints = GetChildByPath(item.get(), u"KeyPoints");
    if (GetValueKind(keyPoints.get()) == kValueStream)
      ReadStreamToBytes(GetValueStream(keyPoints.get()).get(), entry.keyPoints);
    vl::ComPtr<IValueNode> logo = GetChildByPath(item.get(), u"Logo");
    if (GetValueKind(logo.get()) == kValueStream)
      entry.picture = DecodeLogo(plugin.imaging(), GetValueStream(logo.get()).get());
    // Skipped items close up: if stored item 1 does not decode, entries[1] holds stored item 2, so
    // an index into entries is not a stored index.
    if (entry.picture) database.entries.push_back(entry);
  }
  return S_OK;
}

vl::ComPtr<LogoDatabase> GetLogoDatabase(FieldScoutPlugin& plugin) {
  // Held over the test, the load and the parse, so that two threads cannot both find the cache
  // empty and build it twice.
  std::lock_guard guard(plugin.lock());
  vl::ComPtr<LogoDatabase>& cached = plugin.cachedLogoDatabase();
  if (!cached) {
    vl::ComPtr<LogoDatabase> database(new LogoDatabase);
    // Cached only once the tree has loaded, so that a failed load is tried again by the next use.
    LoadLogoDatabase(plugin, false);
    ParseLogoDatabase(*database, plugin, plugin.logoDatabaseTree().get());
    cached = std::move(database);
  }
  return cached;
}

bool HasCheckedLogos(FieldScoutPlugin& plugin) {
  // This reference keeps the entries alive during the scan, even if another thread drops the cache
  // after the lock is released.
  vl::ComPtr<LogoDatabase> database = GetLogoDatabase(plugin);
  return std::any_of(database->entries.begin(), database->entries.end(),
                     [](const LogoEntry& entry) { return entry.checked != 0; });
}

void DropLogoDatabaseCache(FieldScoutPlugin& plugin) {
  std::lock_guard guard(plugin.lock());
  plugin.cachedLogoDatabase() = nullptr;
}

}  // namespace fieldscout
