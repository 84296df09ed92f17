// Runs a program of the build as a person would, through the shell.
#pragma once

#include <string>

namespace vl::test {

// Runs the shell command line; its standard output, and its exit code in *code (-1 when it did
// not exit normally or could not start).
std::string RunCommand(const std::string& command, int* code);

}  // namespace vl::test
