// The executors' and the engine loader's log switch "ZOCR_ENABLE_LOG" (levels 0 to 2) and their
// log lines: the worker's line form without its prefix.
#pragma once

#include "WorkerLog.h"

namespace ocr {

// Read once per process.
int OcrLogLevel();
// The rule on the value GetEnvironmentVariableW gave: 1 to 15 characters converted; an error or
// a negative number is 0, above 2 is 2.
int OcrLogLevelFromValue(const WCHAR* value, DWORD length);

}  // namespace ocr

#define OCR_LOG(...)                                                                   \
  do {                                                                                 \
    if (::ocr::OcrLogLevel() >= 1)                                                     \
      ::pool::SendLogLine("", __FILE__, __LINE__, ::pool::FormatLogText(__VA_ARGS__)); \
  } while (0)
