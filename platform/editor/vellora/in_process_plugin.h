// FieldScout's plug-in object built in vellora itself (its classes are linked in, so that a verb can
// reach its tool, operations and dialogs), started on a stand-in editor and shut down at the end,
// once the editor's running jobs are done.
#pragma once

#include "verb_options.h"

#include "core/plugin.h"
#include "editor/host/host.h"

#include <memory>
#include <string>

namespace vellora {

struct InProcessPlugin {
  // poolOcr: the editor's OCR operation recognises through PoolWorker.
  explicit InProcessPlugin(const Options& options, bool poolOcr = false);
  ~InProcessPlugin();
  InProcessPlugin(const InProcessPlugin&) = delete;
  InProcessPlugin& operator=(const InProcessPlugin&) = delete;

  vl::editor::HostConfig config;
  std::unique_ptr<vl::editor::Host> host;
  vl::ComPtr<fieldscout::FieldScoutPlugin> plugin;
  std::string step;   // the start-up step that failed
  std::string error;  // empty once the plug-in runs
};

}  // namespace vellora
