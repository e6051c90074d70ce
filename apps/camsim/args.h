#pragma once
// Command-line flags of ovix-camsim.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "apps/camsim/camsim.h"

namespace ovix::camsim {

struct ProgramOptions {
  CamsimOptions camsim;
  int seconds = 0;  // 0: run until SIGINT or SIGTERM
};

// Reads the flags; each takes its value as the next argument or after '='. nullopt: serve.
// Otherwise the exit status: 0 after --help printed the help on out, 2 after one line on err
// saying what is wrong (an unknown flag, a missing value, a malformed number).
std::optional<int> ParseArgs(const std::vector<std::string>& args, ProgramOptions* options,
                             std::ostream& out, std::ostream& err);

}  // namespace ovix::camsim
