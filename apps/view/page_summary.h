#pragma once
// What the control understood from the page address, told to the user: one line of what it read
// (host, port, switches, camera identifier, account) and a plain note for each reason the
// address leaves the control nothing to do, or the one line of why the control refused it. It
// reads the control's fields after the control has parsed the address, so it says what the
// control will do, not what the address meant.
#include <optional>
#include <string>
#include <vector>

#include "control/ovix_control.h"

namespace ovix {

// address: what was handed to the control (none: no page address). The lines carry no program
// prefix.
std::vector<std::string> DescribePageAddress(const std::optional<std::string>& address,
                                             const COvix& control);

// Every parameter the control reads from a page address and what it does, for --help.
const char* PageAddressHelp();

}  // namespace ovix
