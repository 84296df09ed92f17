// The process-wide exit-callback list and its exit step.
#include "ExitCallbackList.h"

#include <dlfcn.h>
#include <sys/auxv.h>

#include <cstdlib>

namespace pool {

void ExitCallbackList::Add(Callback callback) {
  std::lock_guard guard(lock_);
  callbacks_.push_back(std::move(callback));
}

void ExitCallbackList::Run(int32_t expectedCounter) {
  if (state_ != kReady) return;
  std::lock_guard guard(lock_);
  if (expectedCounter != runCounter_) return;
  --runCounter_;
  while (!callbacks_.empty()) {
    std::vector<Callback> pass;
    pass.swap(callbacks_);
    for (auto it = pass.rbegin(); it != pass.rend(); ++it) (*it)();
  }
}

void ExitCallbackList::Finish(bool isProgram) {
  if (isProgram) Run(runCounter_);
  std::lock_guard guard(lock_);
  state_ = kFinished;
  std::vector<Callback>().swap(callbacks_);
}

bool ModuleIsProgram() {
  // The program's own headers are where the kernel put them (AT_PHDR); compare images.
  Dl_info self{}, program{};
  if (!dladdr(reinterpret_cast<void*>(&ModuleIsProgram), &self)) return false;
  if (!dladdr(reinterpret_cast<void*>(getauxval(AT_PHDR)), &program)) return false;
  return self.dli_fbase == program.dli_fbase;
}

// Never destroyed: the exit step runs from the run time's exit functions, and callbacks may
// still reach the list after static objects are gone.
ExitCallbackList& ExitCallbackList::Instance() {
  static ExitCallbackList* list = [] {
    auto* created = new ExitCallbackList();
    std::atexit([] { Instance().Finish(ModuleIsProgram()); });
    return created;
  }();
  return *list;
}

namespace {
// Registers the exit step during static initialisation, before any user of the list.
[[maybe_unused]] ExitCallbackList& g_registered = ExitCallbackList::Instance();
}  // namespace

}  // namespace pool
