// Where tests find the build's modules and the shared sample files.
#pragma once

#include <filesystem>
#include <string>

namespace vl::test {

// The folder holding the built modules and programs (FieldScout.dll, vellora, ...).
std::string BinDir();
// ../shared/samples beside the checkout; the tests read sample files in place.
std::string SamplesDir();
// The source tree's root (for checked-in fixtures under samples/).
std::string SourceDir();
// A path in the temporary folder that belongs to this test process alone: CTest runs
// tests side by side, and a fixed name would let one test see another's files. What is made
// there is removed when the test that asked for the path ends, or, asked for outside a test (a
// suite's set-up), when the program ends.
std::filesystem::path ScratchPath(const std::string& name);

}  // namespace vl::test
