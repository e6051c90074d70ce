#pragma once
// ovix-tool's commands. Each adds itself to the program's command line as a subcommand, its
// arguments bound to the returned command's run, which does the work and gives the exit status.
#include <functional>

namespace CLI {
class App;
}

namespace ovix::tool {

struct Command {
  CLI::App* app;             // the subcommand; parsed() once the command line chose it
  std::function<int()> run;  // after the command line was read
};

Command AddDecodeCommand(CLI::App* tool);
Command AddAdpcmDecodeCommand(CLI::App* tool);
Command AddFilterCommand(CLI::App* tool);
Command AddEncodeCommand(CLI::App* tool);

}  // namespace ovix::tool
