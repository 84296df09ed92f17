// The logo list's rows and its pending edits: what the logo list control shows and changes, and the
// write of the changes into the logo database a moment after the last one.
#pragma once

#include "logos/logo_database.h"

#include <functional>
#include <string>
#include <vector>

namespace fieldscout {

class FieldScoutPlugin;

// The quiet time after the last change before the edits are written.
inline constexpr LONG kLogoFlushDelayMs = 300;
inline constexpr char16_t kDefaultLogoName[] = u"Untitled";

class LogoList {
 public:
  // schedule(true) asks for a flush after kLogoFlushDelayMs, replacing an earlier request;
  // schedule(false) cancels it. Without one every change is written at once.
  using FlushScheduler = std::function<void(bool start)>;

  LogoList(FieldScoutPlugin& plugin, std::u16string defaultName = kDefaultLogoName, FlushScheduler schedule = {});
  // Whatever is still pending is written (a close within the delay loses nothing).
  ~LogoList();
  LogoList(const LogoList&) = delete;
  LogoList& operator=(const LogoList&) = delete;

  // The rows of the database as it is now; pending edits are kept.
  void Fill();
  size_t size() const { return rows_.size(); }
  const LogoEntry& row(size_t index) const { return rows_.at(index); }
  // The display image a row shows beside its name, kept with the row once made.
  void SetThumbnail(size_t index, vl::ComPtr<IUnknown> thumbnail) { rows_.at(index).thumbnail = std::move(thumbnail); }
  // The name a row shows: its own, or the default name for a nameless logo.
  std::u16string DisplayName(size_t index) const;

  // base trimmed, or the default name when that is empty; then "base N" with the first N from 1
  // that no row shows (names compare case-sensitively).
  std::u16string MakeUniqueLogoName(std::u16string_view base) const;
  // Appends the entry as a new checked row and records its add.
  void AddLogoEntry(LogoEntry entry);
  // false when the name is the row's own already (nothing recorded).
  bool Rename(size_t index, std::u16string_view name);
  // A rename as the user asks for it: the name trimmed, nothing when that is the row's own name,
  // else made unique among the rows (MakeUniqueLogoName). false when nothing changed.
  bool RenameAsAsked(size_t index, std::u16string_view requested);
  void SetChecked(size_t index, bool checked);
  void CheckAll(bool checked);
  // Rows in any order; out-of-range ones are ignored.
  void Remove(std::vector<size_t> indexes);

  bool HasPendingEdits() const { return !pending_.empty(); }
  // Writes the pending edits into the database file and drops the plug-in's cache. The file and the
  // plug-in's tree change only when the whole save worked; a failure keeps the edits pending and
  // returns its error.
  // A damaged file is replaced only by a flush that adds a logo; it is then kept as a copy beside
  // the new database.
  HRESULT Flush();
  // The copy the last flush kept of a damaged file; empty when it kept none.
  const std::u16string& keptDamagedFile() const { return keptDamagedFile_; }

 private:
  enum Code { kChanged = 1, kAdded = 3, kRemoved = 4 };
  struct Pending {
    std::u16string id;
    Code code;
  };
  void Record(const LogoEntry& entry, Code code);
  void Changed();
  const LogoEntry* FindRow(std::u16string_view id) const;

  FieldScoutPlugin& plugin_;
  std::u16string defaultName_;
  FlushScheduler schedule_;
  std::vector<LogoEntry> rows_;
  std::vector<Pending> pending_;  // one per id, in the order of their first edit
  std::u16string keptDamagedFile_;
};

// Text with white space (as the C library classifies it) taken off both ends.
std::u16string TrimBlanks(std::u16string_view text);

}  // namespace fieldscout
