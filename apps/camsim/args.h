#pragma once
// Command-line flags of ovix-camsim.
#include <string>
#include <vector>

#include "apps/camsim/camsim.h"

namespace ovix::camsim {

struct ProgramOptions {
  CamsimOptions camsim;
  int seconds = 0;  // 0: run until SIGINT or SIGTERM
  bool help = false;
};

// Flags take their value as the next argument or after '='. False with a reason on an unknown
// flag, a missing value or a malformed number.
bool ParseArgs(const std::vector<std::string>& args, ProgramOptions* out, std::string* error);

const char* Usage();

}  // namespace ovix::camsim
