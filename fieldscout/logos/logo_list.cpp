// The logo list's rows, its names and its pending edits, written as one replacement of the stored
// tree.
#include "logos/logo_list.h"

#include "com/stream.h"
#include "core/logo_storage.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "core/values.h"

#include <algorithm>
#include <cwctype>
#include <set>

namespace fieldscout {
namespace {

// Only code units below 0x80 reach iswspace, so a no-break space (U+00A0) or any other non-ASCII
// blank counts as text and survives trimming.
bool Blank(char16_t c) { return c < 0x80 && std::iswspace(static_cast<wint_t>(c)); }

// A null name and an empty one both come back empty here; code that must tell them apart tests
// entry.name itself.
std::u16string NameOf(BSTR name) { return name ? std::u16string(name, SysStringLen(name)) : std::u16string(); }

// The view need not be null-terminated, since its length is passed along. The caller owns the
// string and never sees null, because running out of memory throws.
BSTR AllocName(std::u16string_view name) {
  BSTR b = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
  if (!b) throw vl::HResultError(E_OUTOFMEMORY);
  return b;
}

// Widens char by char, which is right for ASCII only; it is used for the digits of a number.
std::u16string Utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Adds the key when it is missing, so the caller can write to the node at once. Failures are
// thrown and become Flush's HRESULT.
vl::ComPtr<IValueNode> Child(IValueNode* node, LPCWSTR key) {
  vl::ComPtr<IValueNode> child;
  Check<IValueNode>(node->GetOrAddChild(key, child.put()));
  if (!child) throw vl::HResultError(E_POINTER, __uuidof(IValueNode));
  return child;
}

// The entry's stored values into a dictionary item. A new item's "Logo" and "KeyPoints" are fresh
// streams of their own, so that an added logo keeps its picture and key points.
void WriteItem(FieldScoutPlugin& plugin, IValueNode* item, const LogoEntry& entry, bool added) {
  // A nameless logo has its "Name" taken out instead of stored empty, which keeps "no name"
  // distinct from an empty name in the stored tree.
  if (entry.name)
    Check<IValueNode>(Child(item, u"Name")->SetString(entry.name));
  else
    item->RemoveChild(u"Name");
  Check<IValueNode>(Child(item, u"Checked")->SetBool(entry.checked ? VARIANT_TRUE : VARIANT_FALSE));
  // A changed logo stops here: its ID, key points and picture are already in the item copied from
  // the file.
  if (!added) return;
  const std::u16string id(entry.idText());
  Check<IValueNode>(Child(item, u"ID")->SetString(id.c_str()));
  vl::ComPtr<IStream> keyPoints = vl::com::CreateMemoryStream();
  if (!keyPoints) throw vl::HResultError(E_OUTOFMEMORY);
  // Without key points the stream is stored empty, so the key is present either way.
  if (!entry.keyPoints.empty() && !WriteKeyPoints(entry.keyPoints, keyPoints.get()))
    throw vl::HResultError(E_FAIL, __uuidof(IStream));
  Check<IValueNode>(Child(item, u"KeyPoints")->SetStream(keyPoints.get()));
  vl::ComPtr<IStream> png;
  Check<IImagingServices>(EncodeLogoPng(&plugin, entry.picture.get(), png.put()));
  Check<IValueNode>(Child(item, u"Logo")->SetStream(png.get()));
}

}  // namespace

std::u16string TrimBlanks(std::u16string_view text) {
  // For " ab " begin stops at 1 and end at 3, giving "ab"; for blanks only the two meet and the
  // result is empty.
  size_t begin = 0, end = text.size();
  while (begin < end && Blank(text[begin])) ++begin;
  while (end > begin && Blank(text[end - 1])) --end;
  return std::u16string(text.substr(begin, end - begin));
}

LogoList::LogoList(FieldScoutPlugin& plugin, std::u16string defaultName, FlushScheduler schedule)
    : plugin_(plugin), defaultName_(std::move(defaultName)), schedule_(std::move(schedule)) {}

LogoList::~LogoList() {
  // The timer request is cancelled before anything else, so that it cannot call for a flush of a
  // list that is gone.
  if (schedule_) schedule_(false);
  if (!pending_.empty()) {
    try {
      // The result is dropped here, so an owner that wants to report a failed write has to call
      // Flush before destroying the list.
      Flush();
    } catch (...) {
    }
  }
}

void LogoList::Fill() {
  // A database that cannot be read throws here, before rows_ is touched. On success every row is
  // replaced, so row indexes taken earlier no longer hold.
  vl::ComPtr<LogoDatabase> database = GetLogoDatabase(plugin_);
  rows_ = database->entries;
}

std::u16string LogoList::DisplayName(size_t index) const {
  const LogoEntry& entry = rows_.at(index);
  return entry.name ? NameOf(entry.name) : defaultName_;
}

std::u16string LogoList::MakeUniqueLogoName(std::u16string_view base) const {
  std::u16string name = TrimBlanks(base);
  if (name.empty()) name = defaultName_;
  std::set<std::u16string> shown;
  // Nameless rows count under the default name, so a blank base beside one gives "Untitled 1".
  // With "Logo" and "Logo 1" shown, "Logo" becomes "Logo 2".
  for (size_t i = 0; i < rows_.size(); ++i) shown.insert(DisplayName(i));
  if (!shown.count(name)) return name;
  for (int n = 1;; ++n) {
    std::u16string numbered = name + u" " + Utf16(std::to_string(n));
    if (!shown.count(numbered)) return numbered;
  }
}

// The pointer leads into rows_ and holds only until a row is added or removed.
const LogoEntry* LogoList::FindRow(std::u16string_view id) const {
  for (const LogoEntry& entry : rows_)
    if (SameLogoId(entry.idText(), id)) return &entry;
  return nullptr;
}

// Keeps one pending edit per id by folding the new one into the earlier: add then change stays an
// add, change then remove becomes a remove.
void LogoList::Record(const LogoEntry& entry, Code code) {
  const std::u16string id(entry.idText());
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return SameLogoId(p.id, id); });
  if (it == pending_.end()) {
    pending_.push_back({id, code});
  } else if (it->code == kAdded) {
    // An added logo stays an add whatever changes follow; removing it again leaves nothing to write.
    if (code == kRemoved) pending_.erase(it);
  } else {
    it->code = code == kRemoved ? kRemoved : it->code;
  }
  Changed();
}

void LogoList::Changed() {
  if (schedule_)
    schedule_(true);
  else
    Flush();
}

void LogoList::AddLogoEntry(LogoEntry entry) {
  // The id must exist before Record, because pending edits and Flush find their row by id alone.
  if (!entry.id || entry.id->empty()) entry.id = std::make_shared<const std::u16string>(NewLogoId());
  entry.checked = 1;
  rows_.push_back(entry);
  Record(rows_.back(), kAdded);
}

bool LogoList::Rename(size_t index, std::u16string_view name) {
  LogoEntry& entry = rows_.at(index);
  if (entry.name && NameOf(entry.name) == name) return false;
  // Allocated before the old name is freed, so a failed allocation leaves the row as it was.
  BSTR fresh = AllocName(name);
  SysFreeString(entry.name);
  entry.name = fresh;
  Record(entry, kChanged);
  return true;
}

bool LogoList::RenameAsAsked(size_t index, std::u16string_view requested) {
  const std::u16string name = TrimBlanks(requested);
  const LogoEntry& entry = rows_.at(index);
  // A blank request leaves a nameless row nameless, whereas on a named row it goes on and yields
  // the default name, numbered if that is taken.
  if (name == NameOf(entry.name)) return false;
  return Rename(index, MakeUniqueLogoName(name));
}

void LogoList::SetChecked(size_t index, bool checked) {
  LogoEntry& entry = rows_.at(index);
  // An unchanged state records nothing and so starts no write, which also ends any echo from the
  // list control.
  if ((entry.checked != 0) == checked) return;
  entry.checked = checked ? 1 : 0;
  Record(entry, kChanged);
}

void LogoList::CheckAll(bool checked) {
  for (size_t i = 0; i < rows_.size(); ++i) SetChecked(i, checked);
}

void LogoList::Remove(std::vector<size_t> indexes) {
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  // Erased from the highest index down, so the remaining indexes stay right: {3, 1, 3} becomes {1,
  // 3}, then row 3 goes before row 1.
  for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
    if (*it >= rows_.size()) continue;
    // Copied first, since Record needs the id after the row has left rows_.
    LogoEntry removed = rows_[*it];
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*it));
    Record(removed, kRemoved);
  }
}

HRESULT LogoList::Flush() {
  if (schedule_) schedule_(false);
  if (pending_.empty()) return S_FALSE;
  return vl::ComBoundary([&] {
    IUtilityServices* utilities = plugin_.utilities();
    if (!utilities) return E_POINTER;
    // The edits are merged by id into the file as it is now, so that another window's or process's
    // edits since this list was filled are kept.
    const bool adds = std::any_of(pending_.begin(), pending_.end(), [](const Pending& p) { return p.code == kAdded; });
    keptDamagedFile_ = UpdateLogoDatabase(plugin_, [&](IValueNode* root) {
      vl::ComPtr<IValueNode> logos = Child(root, u"Logos");
      if (GetValueKind(logos.get()) != kValueArray) Check<IValueNode>(logos->SetKind(kValueArray));
      // Kept items, in their order, with their changes; then the added ones not there yet.
      std::vector<vl::ComPtr<IValueNode>> kept;
      std::vector<std::u16string> stored;
      const LONG count = logos->GetCount();
      for (LONG i = 0; i < count; ++i) {
        vl::ComPtr<IValueNode> item = GetChildByIndex(logos.get(), i);
        if (!item) continue;
        vl::Bstr id = vl::Bstr::adopt(GetValueString(GetChildByPath(item.get(), u"ID").get()));
        const std::u16string_view idText = id.view();
        // Noted even for an item about to be removed; the last loop uses these ids to avoid
        // appending a logo the file already holds.
        stored.push_back(std::u16string(idText));
        auto edit = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
          return !idText.empty() && SameLogoId(p.id, idText) && p.code != kAdded;
        });
        if (edit != pending_.end() && edit->code == kRemoved) continue;
        // Each kept item is copied into a tree of its own, because Clear below empties the array
        // it sits in.
        vl::ComPtr<IValueTree> scratch;
        Check<IUtilityServices>(utilities->NewValueTree(scratch.put()));
        vl::ComPtr<IValueNode> holder;
        Check<IValueTree>(scratch->GetRoot(holder.put()));
        Check<IValueNode>(holder->CopyFrom(item.get()));
        if (edit != pending_.end())
          if (const LogoEntry* entry = FindRow(edit->id)) WriteItem(plugin_, holder.get(), *entry, false);
        kept.push_back(holder);
      }
      // With A, B, C in the file and pending edits that remove B, change C and add D, the array is
      // rebuilt as A, changed C, D.
      Check<IValueNode>(logos->Clear());
      for (const vl::ComPtr<IValueNode>& item : kept) {
        vl::ComPtr<IValueNode> slot;
        Check<IValueNode>(logos->AppendItem(kValueDictionary, slot.put()));
        Check<IValueNode>(slot->CopyFrom(item.get()));
      }
      for (const Pending& p : pending_) {
        if (p.code != kAdded ||
            std::any_of(stored.begin(), stored.end(), [&](const std::u16string& id) { return SameLogoId(id, p.id); }))
          continue;
        const LogoEntry* entry = FindRow(p.id);
        if (!entry) continue;
        vl::ComPtr<IValueNode> slot;
        Check<IValueNode>(logos->AppendItem(kValueDictionary, slot.put()));
        WriteItem(plugin_, slot.get(), *entry, true);
      }
    }, adds);
    // Reached only when the update did not throw; otherwise the edits stay for the next flush.
    pending_.clear();
    DropLogoDatabaseCache(plugin_);
    return S_OK;
  });
}

}  // namespace fieldscout
