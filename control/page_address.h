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
void ParsePageAddress(ViewerState& vs, const char* address);

// The address reading of SetClientSite: asks the site for its container's moniker and parses
// the moniker's display name; with no site, no moniker or no display name nothing changes.
void ReadPageAddress(ViewerState& vs, ClientSite* site);

}  // namespace ovix
