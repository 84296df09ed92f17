// Where tests find the build's modules and the shared sample files.
#pragma once

#include <string>

namespace vl::test {

// The folder holding the built modules and programs (FieldScout.dll, vellora, ...).
std::string BinDir();
// ../shared/samples beside the checkout; the tests read sample files in place.
std::string SamplesDir();
// The source tree's root (for checked-in fixtures under samples/).
std::string SourceDir();

}  // namespace vl::test
