#pragma once
// The viewer's parameters as the camera's web server puts them into the address of the page
// that embeds the control: host and port, switches, access text, camera identifier, credentials.
#include <cstddef>
#include <string>

#include "framework/com.h"
#include "state/viewer_state.h"

namespace ovix {

constexpr size_t kPageAddressMax = 255;

// The 8-bit page address: the low byte of each display-name unit, ending at the first unit whose
// low byte is 0, at most kPageAddressMax characters.
std::string PageAddressFromDisplayName(const Bstr& display_name);

// Fills port, video_on, audio_on, host, cookie, camera_id, mdpc, audio_port, account, password
// and authorization from the address, in that order. Only the first kPageAddressMax characters
// count. Values longer than their field are cut to the field (its width less the NUL).
//
// Returns why the address is refused, in plain words for the user ("its port ... is not ..."),
// or nothing when it is taken. A refused address changes no field, like a container without
// one. Refused are: an address that does not begin with "http://" (any case), whose fixed
// skips would take the host from the wrong place; a host in IPv6 brackets (the control speaks
// IPv4 only); a port or AudioPort outside 1..65535, which the connection would wrap; a control
// character (a line break above all) in the account, password, credential, access text or
// camera identifier, which would split a request line to the camera.
std::string ParsePageAddress(ViewerState& vs, const char* address);

// The address reading of SetClientSite: asks the site for its container's moniker and parses
// the moniker's display name; with no site, no moniker or no display name nothing changes.
// Returns the refusal of ParsePageAddress, if any.
std::string ReadPageAddress(ViewerState& vs, ClientSite* site);

}  // namespace ovix
