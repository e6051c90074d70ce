// ovix-tool: codec utilities over the control's own codecs.
#include <iostream>
#include <string>
#include <vector>

#include "apps/command_line/command_line.h"
#include "apps/tool/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  CLI::App app("", "ovix-tool");
  ovix::PrepareCommandLine(&app, "COMMAND ARGS...   (ovix-tool COMMAND --help for one)");
  // Each command adds its subcommand here, before any parsing.
  const ovix::tool::Command commands[] = {
      ovix::tool::AddDecodeCommand(&app),
      ovix::tool::AddAdpcmDecodeCommand(&app),
      ovix::tool::AddFilterCommand(&app),
      ovix::tool::AddEncodeCommand(&app),
  };
  // With no arguments the help goes to standard error as an error, with status 2.
  if (args.empty()) {
    std::cerr << app.help();
    return 2;
  }
  // "help" asks for the help as --help does: ovix-tool help, ovix-tool decode help.
  if (args[0] == "help") args[0] = "--help";
  // Only a two-word line such as "decode help" turns its second word into --help.
  if (args.size() == 2 && args[1] == "help") args[1] = "--help";
  // A first word that is not an option must name a command; an empty word reads as '\0' here and
  // is reported as unknown.
  if (args[0][0] != '-') {
    bool known = false;
    for (const ovix::tool::Command& c : commands) known = known || c.app->get_name() == args[0];
    if (!known) {
      std::cerr << "ovix-tool: unknown command '" << args[0] << "'\n";
      return 2;
    }
  }
  if (const auto status = ovix::ParseCommandLine(app, args, std::cout, std::cerr)) return *status;
  for (const ovix::tool::Command& c : commands) {
    if (c.app->parsed()) return c.run();
  }
  // Reached when the line parsed but chose no subcommand.
  std::cerr << "ovix-tool: no command (ovix-tool --help lists them)\n";
  return 2;
}
