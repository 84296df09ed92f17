// The parsed logo database: one LogoEntry per stored logo, read from the plug-in's logo-database
// tree once and cached by the plug-in until a writer drops the cache.
#pragma once

#include "com/comptr.h"
#include "editor/sdk/sdk.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace fieldscout {

class FieldScoutPlugin;

// Chunk size of the stream readers.
inline constexpr ULONG kLogoReadChunk = 0xA0000;

struct LogoEntry {
  LogoEntry() = default;
  LogoEntry(const LogoEntry& other);  // raises E_OUTOFMEMORY when the name cannot be copied
  LogoEntry& operator=(const LogoEntry& other);
  ~LogoEntry();

  BSTR name = nullptr;                     // null: shown as the logo list's default name
  std::shared_ptr<const std::u16string> id;  // shared between copies
  vl::ComPtr<IHostBitmap> picture;         // every entry of a LogoDatabase has one
  vl::ComPtr<IUnknown> thumbnail;          // the logo list's display image, made on first display
  std::vector<BYTE> keyPoints;             // PixelSift's data for the picture, opaque here
  BYTE checked = 0;                        // takes part in searches

  std::u16string_view idText() const { return id ? std::u16string_view(*id) : std::u16string_view(); }
};

// Reference-counted; the cache holds one reference and each user one more.
class LogoDatabase {
 protected:
  virtual ~LogoDatabase() = default;  // the first slot: Release at zero deletes through it

 public:
  LogoDatabase() = default;
  LogoDatabase(const LogoDatabase&) = delete;
  LogoDatabase& operator=(const LogoDatabase&) = delete;

  virtual ULONG AddRef() { return static_cast<ULONG>(++refs_); }
  virtual ULONG Release() {
    const LONG left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  std::vector<LogoEntry> entries;  // in the stored order, undecodable items left out
  std::u16string version;          // the stored "Version", empty when absent

 private:
  std::atomic<LONG> refs_{0};
};

// The cached database with one more reference for the caller, parsed (and the tree loaded) on first
// use; never null on return. Errors of the load are raised.
vl::ComPtr<LogoDatabase> GetLogoDatabase(FieldScoutPlugin& plugin);
// Fills an empty database from the tree; E_INVALIDARG (the database stays empty) without a tree.
HRESULT ParseLogoDatabase(LogoDatabase& database, FieldScoutPlugin& plugin, IValueTree* tree);
bool HasCheckedLogos(FieldScoutPlugin& plugin);
// The whole stream from its start, in kLogoReadChunk reads until one reads nothing; true when the
// first read delivered at least one byte.
bool ReadStreamToBytes(IStream* stream, std::vector<BYTE>& bytes);
// Under the plug-in's lock, forgets the cached database; holders keep their copies.
void DropLogoDatabaseCache(FieldScoutPlugin& plugin);

}  // namespace fieldscout
