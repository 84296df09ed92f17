// Texts the worker is handed: BSTRs it owns, and the one rule for what counts as an absolute path.
#pragma once

#include "WorkerSystem.h"

#include <string>
#include <string_view>

namespace pool {

// A path from a drive ("C:\", "C:/") or from the root ("\", "/"): what the worker loads, or lets
// the engine write into, is never looked up from the current drive or folder.
inline bool IsAbsolutePath(std::u16string_view path) {
  auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
  if (!path.empty() && separator(path[0])) return true;
  return path.size() >= 3 && path[1] == u':' && separator(path[2]);
}

// A BSTR the worker owns, freed through the system table.
class OwnedBstr {
 public:
  OwnedBstr() = default;
  explicit OwnedBstr(BSTR s) : s_(s) {}
  ~OwnedBstr() { System().SysFreeString(s_); }
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;

  BSTR get() const { return s_; }
  // For an [out] BSTR: frees what is held first.
  BSTR* put() {
    System().SysFreeString(s_);
    s_ = nullptr;
    return &s_;
  }
  std::u16string str() const { return s_ ? std::u16string(s_) : std::u16string(); }

 private:
  BSTR s_ = nullptr;
};

// The initialisation parameters of a work item (GetInitParams of either work interface).
struct InitParams {
  OwnedBstr engineFolder, dataFolder, logFolder;
  LONG mode = 0;
  template <class Work>
  HRESULT Read(Work* work) {
    return work->GetInitParams(engineFolder.put(), dataFolder.put(), logFolder.put(), &mode);
  }
};

}  // namespace pool
