// The stand-in of the editor's process pool: publishes the pool server's class as a local server,
// starts the worker program with its two-token command line, hands out work items and collects
// what they report.
#pragma once

#include "PoolInterfaces.h"
#include "com/unknown.h"
#include "pool/worker_end.h"
#include "win32/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vl::pool {

// What GetInitParams hands the worker's engine loader: the engine folder (it holds
// Bin64/KREngine.dll), the folder of the engine's language data (empty: its default), the folder of
// its log and the initialisation mode.
struct EngineInit {
  std::u16string engineFolder;
  std::u16string dataFolder;
  std::u16string logFolder;
  LONG mode = 0;
};

// The input of a RecognizeImage item: the page image that GetInputImage writes into the worker's
// named mapping, and how the item's progress object answers.
struct RecognizeInput {
  std::u16string languages;
  RecognizeImageInputParams switches{};  // GetInputParams' six longs
  const BYTE* pixels = nullptr;  // bytesPerRow x height bytes, alive while the worker runs
  LONG width = 0, height = 0, bytesPerRow = 0;
  LONG xResolution = 0, yResolution = 0;
  LONG pixelFormat = 3;
  LONG pageIndex = 0;
  // Runs when the worker asks for the input parameters; a failure is GetInputParams' answer.
  std::function<HRESULT()> beforeInput;
  // A whole percent from SetProgress; true sets the worker's cancel flag.
  std::function<bool(int percent)> progress;
  // IsCancelled's answer.
  std::function<bool()> cancelled;
};

// One work item: its executor (kind 0: a built-in executor's CLSID text; kind 1:
// "module!{CLSID}") and what the worker reported to it.
struct WorkItem {
  LONG kind = 0;
  std::u16string executorId;
  std::vector<LONG> statuses;      // SetStatus, in order
  std::vector<BYTE> result;        // the last SetResult
  HRESULT doWorkResult = S_OK;     // push mode: what DoWork returned
  EngineInit init;                 // GetInitParams' answer
  std::shared_ptr<RecognizeInput> recognize;  // null: GetInputParams and GetInputImage answer E_NOTIMPL
  std::vector<int> progress;       // SetProgress percents, in order
  int begins = 0, ends = 0;        // IWorkProgress::Begin and End calls
  bool cancelAnswered = false;     // the item told the worker to stop
  std::u16string mappingName;      // the name GetInputImage was given
  bool imageWritten = false;       // GetInputImage wrote the pixels into that mapping
};

class PoolServer {
 public:
  PoolServer();
  ~PoolServer();
  PoolServer(const PoolServer&) = delete;
  PoolServer& operator=(const PoolServer&) = delete;

  // Registers the server class under a fresh CLSID on the calling thread (an STA).
  HRESULT Start();
  REFCLSID clsid() const { return clsid_; }
  void AddWork(LONG kind, std::u16string executorId);
  // The item added last (to set its init parameters or recognition input before the run).
  WorkItem& LastItem() { return items_.back(); }
  // Asked when the worker wants work and every item was handed out: it may add items and answers
  // whether it did (false: the worker is told to stop).
  void SetWorkSource(std::function<bool()> more) { more_ = std::move(more); }
  // Starts `workerPath` with exactly {"{CLSID}", push ? "1" : "0"} as its argument vector and
  // serves it until it exits; `exitCode` gets its exit status (-1 when a signal ended it: see
  // workerSignal). A worker silent for the silence timeout is ended with SIGKILL (workerSilent).
  HRESULT RunWorker(const std::string& workerPath, bool push, int* exitCode);
  // The same with a caller-chosen argument vector (tests of the worker's command line).
  HRESULT RunWorkerWithArgs(const std::string& workerPath, const std::vector<std::string>& args, int* exitCode);

  // Sends the worker's standard error (its log sink) to a file; empty keeps the pool's.
  void SetWorkerStderr(std::string path) { workerStderr_ = std::move(path); }
  // The longest the worker may stay silent (INFINITE: no limit); the pool's own calls to it wait as
  // long.
  void SetSilenceTimeout(DWORD milliseconds) { silenceMs_ = milliseconds; }
  // After RunWorker: the signal that ended the worker (0: it exited), and whether the pool ended it
  // for its silence.
  int workerSignal() const { return workerSignal_; }
  bool workerSilent() const { return workerSilent_; }
  // Called by the pool's objects whenever the worker calls them.
  void Heard();
  // What GetWork answers when it hands out an item (S_OK or S_FALSE).
  void SetGetWorkResult(HRESULT hr) { getWorkResult_ = hr; }
  HRESULT getWorkResult() const { return getWorkResult_; }
  // The process id of the last worker started.
  LONG spawnedProcessId() const { return spawnedPid_; }

  const std::vector<WorkItem>& items() const { return items_; }
  size_t handedOut() const { return next_; }
  LONG workerProcessId() const { return workerPid_; }

  // Used by the server object.
  WorkItem* NextItem(size_t* index);
  WorkItem& Item(size_t index) { return items_[index]; }
  void SetWorkerProcessId(LONG pid) { workerPid_ = pid; }

 private:
  CLSID clsid_{};
  DWORD cookie_ = 0;
  std::vector<WorkItem> items_;
  size_t next_ = 0;
  LONG workerPid_ = 0;
  LONG spawnedPid_ = 0;
  HRESULT getWorkResult_ = S_OK;
  std::string workerStderr_;
  std::function<bool()> more_;
  DWORD silenceMs_ = kDefaultWorkerSilenceMs;
  int64_t lastHeardMs_ = 0;
  int workerSignal_ = 0;
  bool workerSilent_ = false;
};

}  // namespace vl::pool
