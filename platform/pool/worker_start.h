// What every work item of the pool stand-in sets up alike: where the worker program and its engine
// are, and the published server the worker connects to.
#pragma once

#include "pool/pool_server.h"

#include <string>

namespace vl::pool {

// The worker program: workerPath, or PoolWorker beside the running program when it is empty.
std::string WorkerProgram(const std::string& workerPath);
// GetInitParams' answer: engineFolder, or "kestrel" beside the worker when it is empty.
EngineInit EngineInitFor(const std::string& worker, const std::string& engineFolder, const std::string& dataFolder);
// Publishes the server on the calling thread (an STA); the worker's standard error goes to
// workerStderr when it is not empty.
HRESULT StartPool(PoolServer& server, const std::string& workerStderr);

}  // namespace vl::pool
