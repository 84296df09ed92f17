// HRESULTs as the verbs print them.
#include "verb_options.h"

#include <cstdio>

namespace vellora {

std::string Hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

}  // namespace vellora
