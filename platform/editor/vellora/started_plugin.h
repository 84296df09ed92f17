// FieldScout.dll loaded through its export and started on a stand-in editor, as the editor starts
// it; shut down and unloaded at the end, once the editor's running jobs are done.
#pragma once

#include "verb_options.h"

#include "editor/host/host.h"

#include <memory>
#include <string>

namespace vellora {

struct StartedPlugin {
  // poolOcr: the editor's OCR operation recognises through PoolWorker.
  explicit StartedPlugin(const Options& options, bool poolOcr = false);
  // The editor's OCR operation recognises through `ocr`.
  StartedPlugin(const Options& options, vl::editor::OcrProvider ocr);
  ~StartedPlugin();
  StartedPlugin(const StartedPlugin&) = delete;
  StartedPlugin& operator=(const StartedPlugin&) = delete;

  vl::editor::HostConfig config;
  std::unique_ptr<vl::editor::Host> host;
  vl::editor::LoadedPlugin loaded;
  std::string step;   // the start-up step that failed
  std::string error;  // empty once the plug-in runs
};

}  // namespace vellora
