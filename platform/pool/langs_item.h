// The engine's recognition languages through a real PoolWorker process, as the editor's process pool
// asks for them: one GetLangs work item, whose block of four strings per language is decoded here.
// Call on a thread that has entered a single-threaded apartment (CoInitialize).
#pragma once

#include "pool/worker_end.h"
#include "win32/types.h"

#include <string>
#include <vector>

namespace vl::pool {

struct OcrLanguage {
  std::u16string displayName;
  std::u16string nativeName;  // may be empty
  std::u16string internalName;
  std::u16string code;
};

// The languages of a GetLangs block (one 'ASTR' table: display, native, internal name and code per
// language). E_INVALIDARG when the table is malformed, does not fill the block exactly, or holds
// a number of strings that is not a multiple of four.
HRESULT DecodeLanguageBlock(const BYTE* data, size_t size, std::vector<OcrLanguage>* languages);

struct ListLanguagesOptions {
  bool push = false;         // the pool pushes the item to the worker; else the worker pulls it
  std::string workerPath;    // empty: PoolWorker beside the running program
  std::string engineFolder;  // empty: "kestrel" beside the worker (holds Bin64/KREngine.dll)
  std::string dataFolder;    // the engine's language data; empty: its default
  std::string workerStderr;  // non-empty: the worker's standard error (its log) goes to this file
  DWORD workerSilenceMs = kDefaultWorkerSilenceMs;  // the longest the worker may stay silent
};

struct ListLanguagesOutcome {
  HRESULT status = E_FAIL;  // what the worker reported with SetStatus, or why it never did
  bool reported = false;    // the worker called SetStatus
  int workerExitCode = -1;
  int workerSignal = 0;       // the signal that ended the worker (0: it exited or never ran)
  bool workerSilent = false;  // the pool ended the worker for its silence
  std::vector<BYTE> block;  // as received
  std::vector<OcrLanguage> languages;
};

// S_OK with the languages in the worker's order (by display name); otherwise the worker's reported
// failure, RPC_E_TIMEOUT when the pool ended it for its silence, RPC_S_SERVER_UNAVAILABLE when a
// signal ended it, E_FAIL when it ended without reporting, or the failure that kept it from running.
HRESULT ListLanguages(const ListLanguagesOptions& options, ListLanguagesOutcome* outcome);

}  // namespace vl::pool
