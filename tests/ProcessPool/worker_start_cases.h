// The worker's command lines and "LPP_ENABLE_LOG" values, one table for every level that starts a
// worker: the module in-process, the program alone, and the program under the pool stand-in.
#pragma once

#include "win32/types.h"

#include <string>
#include <vector>

namespace pooltest {

// Stands for the server's CLSID text in an argument vector.
inline const std::string kServerToken = "{server}";

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;  // the argument vector as the worker gets it (no program name)
  HRESULT refused;                // S_OK: the command line is taken and the server is contacted
};

inline const std::vector<CommandLineCase>& CommandLineCases() {
  static const std::vector<CommandLineCase> cases = {
      {"pull", {kServerToken, "0"}, S_OK},
      {"push", {kServerToken, "1"}, S_OK},
      {"further tokens ignored", {kServerToken, "1", "x"}, S_OK},
      {"leading blanks and sign", {kServerToken, " +1"}, S_OK},
      {"no digits reads as 0", {kServerToken, "abc"}, S_OK},
      {"only the CLSID", {kServerToken}, VL_HR(0x80070057)},
      {"nothing", {}, VL_HR(0x80070057)},
      {"mode 2", {kServerToken, "2"}, VL_HR(0x80070057)},
      {"mode -1", {kServerToken, "-1"}, VL_HR(0x80070057)},
      {"mode overflows", {kServerToken, "4294967296"}, VL_HR(0x80070057)},
      {"unbraced CLSID", {"5e1f0c3a-7b2d-4c9e-8a61-0f2b3c4d5e6f", "0"}, VL_HR(0x800401F3)},
      {"bad CLSID", {"{5E1F0C3A}", "0"}, VL_HR(0x800401F3)},
      {"program name first", {"PoolWorker", kServerToken, "0"}, VL_HR(0x800401F3)},
  };
  return cases;
}

// The arguments with the server's CLSID text in place of kServerToken.
inline std::vector<std::string> WithServer(const std::vector<std::string>& args, const std::string& server) {
  std::vector<std::string> out;
  for (const std::string& a : args) out.push_back(a == kServerToken ? server : a);
  return out;
}

struct LogSwitchCase {
  const char* value;  // null: the variable is not set
  bool logs;
};

// On for a non-zero number of one to fifteen characters.
inline const std::vector<LogSwitchCase>& LogSwitchCases() {
  static const std::vector<LogSwitchCase> cases = {
      {"1", true},        {"0", false},  {"-1", true},  {" 7", true},        {"12", true},
      {"abc", false},     {"", false},   {nullptr, false}, {"000000000000001", true},
      {"1234567890123456", false},  // 16 characters: more than the buffer holds
      {"99999999999", false},       // out of range
  };
  return cases;
}

}  // namespace pooltest
