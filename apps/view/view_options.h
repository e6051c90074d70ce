#pragma once
// ovix-view's command line: the host's options and the window's, with the help around them.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "apps/view/desktop_options.h"
#include "apps/view/headless_host.h"

namespace CLI {
class App;
}

namespace ovix {

// Adds every option of ovix-view to app, each bound to its field of *host or *desktop.
void AddViewOptions(CLI::App* app, HostOptions* host, DesktopOptions* desktop);

// Reads ovix-view's command line. nullopt: run (no arguments: the saved cameras). Otherwise the
// exit status: 0 after --help printed the help on out; 2 after one line on err saying what is
// wrong.
std::optional<int> ParseViewArguments(const std::vector<std::string>& args, HostOptions* host,
                                      DesktopOptions* desktop, std::ostream& out,
                                      std::ostream& err);

}  // namespace ovix
