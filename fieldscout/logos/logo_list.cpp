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

bool Blank(char16_t c) { return c < 0x80 && std::iswspace(static_cast<wint_t>(c)); }

std::u16string NameOf(BSTR name) { return name ? std::u16string(name, SysStringLen(name)) : std::u16string(); }

BSTR AllocName(std::u16string_view name) {
  BSTR b = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
  if (!b) throw vl::HResultError(E_OUTOFMEMORY);
  return b;
}

std::u16string Utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

vl::ComPtr<IValueNode> Child(IValueNode* node, LPCWSTR key) {
  vl::ComPtr<IValueNode> child;
  Check<IValueNode>(node->GetOrAddChild(key, child.put()));
  if (!child) throw vl::HResultError(E_POINTER, __uuidof(IValueNode));
  return child;
}

// The entry's stored values into a dictionary item. A new item's "Logo" and "KeyPoints" are fresh
// streams of their own, so that an added logo keeps its picture and key points.
void WriteItem(FieldScoutPlugin& plugin, IValueNode* item, const LogoEntry& entry, bool added) {
  if (entry.name)
    Check<IValueNode>(Child(item, u"Name")->SetString(entry.name));
  else
    item->RemoveChild(u"Name");
  Check<IValueNode>(Child(item, u"Checked")->SetBool(entry.checked ? VARIANT_TRUE : VARIANT_FALSE));
  if (!added) return;
  const std::u16string id(entry.idText());
  Check<IValueNode>(Child(item, u"ID")->SetString(id.c_str()));
  vl::ComPtr<IStream> keyPoints = vl::com::CreateMemoryStream();
  if (!keyPoints) throw vl::HResultError(E_OUTOFMEMORY);
  if (!entry.keyPoints.empty() && !WriteKeyPoints(entry.keyPoints, keyPoints.get()))
    throw vl::HResultError(E_FAIL, __uuidof(IStream));
  Check<IValueNode>(Child(item, u"KeyPoints")->SetStream(keyPoints.get()));
  vl::ComPtr<IStream> png;
  Check<IImagingServices>(EncodeLogoPng(&plugin, entry.picture.get(), png.put()));
  Check<IValueNode>(Child(item, u"Logo")->SetStream(png.get()));
}

}  // namespace

std::u16string TrimBlanks(std::u16string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && Blank(text[begin])) ++begin;
  while (end > begin && Blank(text[end - 1])) --end;
  return std::u16string(text.substr(begin, end - begin));
}

std::u16string NewLogoId() {
  std::u16string id;
  if (!NewGuidText(id)) throw vl::HResultError(E_FAIL);
  return id;
}

LogoList::LogoList(FieldScoutPlugin& plugin, std::u16string defaultName, FlushScheduler schedule)
    : plugin_(plugin), defaultName_(std::move(defaultName)), schedule_(std::move(schedule)) {}

LogoList::~LogoList() {
  if (schedule_) schedule_(false);
  if (!pending_.empty()) {
    try {
      Flush();
    } catch (...) {
    }
  }
}

void LogoList::Fill() {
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
  for (size_t i = 0; i < rows_.size(); ++i) shown.insert(DisplayName(i));
  if (!shown.count(name)) return name;
  for (int n = 1;; ++n) {
    std::u16string numbered = name + u" " + Utf16(std::to_string(n));
    if (!shown.count(numbered)) return numbered;
  }
}

const LogoEntry* LogoList::FindRow(std::u16string_view id) const {
  for (const LogoEntry& entry : rows_)
    if (entry.idText() == id) return &entry;
  return nullptr;
}

void LogoList::Record(const LogoEntry& entry, Code code) {
  const std::u16string id(entry.idText());
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.id == id; });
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
  if (!entry.id || entry.id->empty()) entry.id = std::make_shared<const std::u16string>(NewLogoId());
  entry.checked = 1;
  rows_.push_back(entry);
  Record(rows_.back(), kAdded);
}

bool LogoList::Rename(size_t index, std::u16string_view name) {
  LogoEntry& entry = rows_.at(index);
  if (entry.name && NameOf(entry.name) == name) return false;
  BSTR fresh = AllocName(name);
  SysFreeString(entry.name);
  entry.name = fresh;
  Record(entry, kChanged);
  return true;
}

void LogoList::SetChecked(size_t index, bool checked) {
  LogoEntry& entry = rows_.at(index);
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
  for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
    if (*it >= rows_.size()) continue;
    LogoEntry removed = rows_[*it];
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*it));
    Record(removed, kRemoved);
  }
}

HRESULT LogoList::Flush() {
  if (schedule_) schedule_(false);
  if (pending_.empty()) return S_FALSE;
  return vl::ComBoundary([&] {
    // The tree may have been let go (a settings reset); the edits go into the file's current one.
    LoadLogoDatabase(plugin_, false);
    std::lock_guard guard(plugin_.lock());
    vl::ComPtr<IValueTree>& held = plugin_.logoDatabaseTree();
    IUtilityServices* utilities = plugin_.utilities();
    if (!held || !utilities) return E_POINTER;

    // The edits go into a copy: the held tree changes only once the file holds the copy, so a failed
    // save neither loses the edits nor leaves half of them applied.
    vl::ComPtr<IValueTree> copy;
    Check<IUtilityServices>(utilities->NewValueTree(copy.put()));
    if (!copy) return E_POINTER;
    vl::ComPtr<IValueNode> heldRoot, root;
    Check<IValueTree>(held->GetRoot(heldRoot.put()));
    Check<IValueTree>(copy->GetRoot(root.put()));
    Check<IValueNode>(root->CopyFrom(heldRoot.get()));

    vl::ComPtr<IValueNode> logos = Child(root.get(), u"Logos");
    if (GetValueKind(logos.get()) != kValueArray) Check<IValueNode>(logos->SetKind(kValueArray));
    // Kept items, in their order, with their changes; then the added ones.
    std::vector<vl::ComPtr<IValueNode>> kept;
    const LONG count = logos->GetCount();
    for (LONG i = 0; i < count; ++i) {
      vl::ComPtr<IValueNode> item = GetChildByIndex(logos.get(), i);
      if (!item) continue;
      vl::Bstr id = vl::Bstr::adopt(GetValueString(GetChildByPath(item.get(), u"ID").get()));
      const std::u16string_view idText = id.view();
      auto edit = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
        return !idText.empty() && p.id == idText && p.code != kAdded;
      });
      if (edit != pending_.end() && edit->code == kRemoved) continue;
      vl::ComPtr<IValueTree> scratch;
      Check<IUtilityServices>(utilities->NewValueTree(scratch.put()));
      vl::ComPtr<IValueNode> holder;
      Check<IValueTree>(scratch->GetRoot(holder.put()));
      Check<IValueNode>(holder->CopyFrom(item.get()));
      if (edit != pending_.end())
        if (const LogoEntry* entry = FindRow(edit->id)) WriteItem(plugin_, holder.get(), *entry, false);
      kept.push_back(holder);
    }
    Check<IValueNode>(logos->Clear());
    for (const vl::ComPtr<IValueNode>& item : kept) {
      vl::ComPtr<IValueNode> slot;
      Check<IValueNode>(logos->AppendItem(kValueDictionary, slot.put()));
      Check<IValueNode>(slot->CopyFrom(item.get()));
    }
    for (const Pending& p : pending_) {
      if (p.code != kAdded) continue;
      const LogoEntry* entry = FindRow(p.id);
      if (!entry) continue;
      vl::ComPtr<IValueNode> slot;
      Check<IValueNode>(logos->AppendItem(kValueDictionary, slot.put()));
      WriteItem(plugin_, slot.get(), *entry, true);
    }

    vl::ComPtr<IValueTree> previous = held;
    held = copy;
    try {
      SaveLogoDatabase(plugin_);
    } catch (...) {
      held = previous;
      throw;
    }
    pending_.clear();
    DropLogoDatabaseCache(plugin_);
    return S_OK;
  });
}

}  // namespace fieldscout
