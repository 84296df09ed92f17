// Callbacks that run once when the program ends, last added first, while COM is still usable and
// before the module's static objects are destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace pool {

class ExitCallbackList {
 public:
  using Callback = std::function<void()>;

  ExitCallbackList() = default;
  ExitCallbackList(const ExitCallbackList&) = delete;
  ExitCallbackList& operator=(const ExitCallbackList&) = delete;

  // The process's list; its exit step runs it only when this module is the program.
  static ExitCallbackList& Instance();

  // Leaves the list as it was when the callback cannot be stored (std::bad_alloc).
  void Add(Callback callback);
  // Runs the callbacks when `expectedCounter` equals the run counter; callbacks added meanwhile
  // run in a further pass.
  void Run(int32_t expectedCounter);
  int32_t RunCounter() const { return runCounter_; }

  // The module's exit step: Run with the current counter (programs only), then finished.
  void Finish(bool isProgram);

 private:
  enum : int32_t { kReady = 1, kFinished = 2 };
  std::recursive_mutex lock_;
  std::vector<Callback> callbacks_;
  int32_t state_ = kReady;
  int32_t runCounter_ = 0;
};

// Whether the image that holds this code is the program rather than a shared library.
bool ModuleIsProgram();

}  // namespace pool
