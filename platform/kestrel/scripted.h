// The scripted engine: the engine's objects over a layout the caller describes, for tests of
// layouts Tesseract does not produce (tables, barcodes, vertical text, font flags, initials).
// Same interfaces and positions as KREngine.dll; link vl_kestrel_scripted.
#pragma once

#include "kestrel/backend.h"

namespace kr {

// One event fired during Process, in order; a cancel from a sink stops Process with HRESULT_CANCELLED.
struct ScriptedEvent {
  int progress = -1;     // fired as a progress event when >= 0
  std::u16string warning;  // fired as a warning when progress < 0
};

struct ScriptedScript {
  std::vector<LanguageInfo> languages;  // empty: English ("eng")
  PageLayout layout;                    // every processed page gets it
  std::vector<ScriptedEvent> events;    // fired on every Process
  std::vector<std::u16string> warnings; // fired first, only when the page's resolution is warnAtDpi
  LONG warnAtDpi = 0;                   // 0: on every Process
  HRESULT result = S_OK;                // what Process returns once the events are through
  ProcessedImage processed;             // rotation and skew the image documents report
};

// calls (may be null) receives the puts and the Process calls (see CallLog).
HRESULT CreateScriptedEngine(ScriptedScript script, std::shared_ptr<CallLog> calls, IEngine** engine);

// A one-line paragraph: each UTF-16 unit a box of width charWidth from (left, top), words split at
// spaces, baseline at the bottom.
ParagraphInfo ScriptedLine(std::u16string_view text, LONG left, LONG top, LONG charWidth, LONG height);

}  // namespace kr
