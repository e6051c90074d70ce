/*
 * Turns the control's already-parsed page-address fields into text for the user.
 * DescribePageAddress reads the control's refusal text and its ViewerState, and so reports what
 * the control will act on. PageAddressHelp returns the fixed help text for the address parameters.
 */
#include "apps/view/page_summary.h"

namespace ovix {

namespace {

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

}  // namespace

// Checks run in order: no address first, then a refusal, which replaces the summary. Only an
// accepted address yields the summary line plus one note for each reason nothing happens. Example:
// host "cam", port 80, video on, sound off gives one line ending in ", no camera identifier" and
// no notes.
std::vector<std::string> DescribePageAddress(const std::optional<std::string>& address,
                                             const COvix& control) {
  if (!address) {
    return {
        "no page address: nothing to view; the control keeps its defaults (no host, video "
        "and sound off) unless a script changes them"};
  }
  // A non-empty refusal text means the control rejected the address, so none of its fields are
  // described.
  if (!control.page_address_refusal().empty()) {
    return {"page address refused: " + control.page_address_refusal()};
  }
  const ViewerState& vs = control.state();
  const std::string host = vs.host.Str();
  // Each switch is loaded once into a local, so the summary line and the notes below agree even if
  // the atomics change meanwhile.
  const bool video = vs.video_on.load() != 0;
  const bool audio = vs.audio_on.load() != 0;
  std::string line = "page address: host " + Quoted(host) + ", port " +
                     std::to_string(vs.port.load()) + ", video " + (video ? "on" : "off") +
                     ", sound " + (audio ? "on" : "off");
  // The audio port is shown only when sound is on.
  if (audio) line += " (audio port " + std::to_string(vs.audio_port.load()) + ")";
  if (vs.mdpc.load() == 'y') line += ", MDPC=y";
  const std::string camera = vs.camera_id.Str();
  line += camera.empty() ? ", no camera identifier" : ", camera identifier " + Quoted(camera);
  const std::string account = vs.account.Str();
  if (!account.empty()) line += ", account " + Quoted(account);
  // Only whether a password is set is printed, never the password.
  if (!vs.password.Str().empty()) line += ", with a password";

  std::vector<std::string> lines{line};
  // Each empty-result reason gets its own note, so an address with no host and no switches yields
  // two notes after the summary.
  if (host.empty()) lines.push_back("nothing to do: the page address names no camera host");
  if (!video && !audio) {
    lines.push_back(
        "nothing to do: the page address has neither Video=y nor Audio=y, so video "
        "and sound stay off");
  }
  return lines;
}

const char* PageAddressHelp() {
  return "page address parameters (each name is found anywhere in the address, case-sensitive,\n"
         "the first match counts: a page named Access.htm matches Acc):\n"
         "  http://HOST:PORT/  the camera's host and TCP port (80 without a port)\n"
         "  Video=y            video on: the picture stream is asked for\n"
         "  Audio=y            sound on: the camera's sound is played\n"
         "  AudioPort=N        the camera's UDP sound port (1500 without it)\n"
         "  Acc=NAME           the account sent with the picture stream request (up to 15\n"
         "                     characters, to the next &)\n"
         "  Pwd=TEXT           its password (up to 15 characters, to the next &)\n"
         "  Auth=TEXT          a Basic credential sent with every request, in place of Acc and\n"
         "                     Pwd (up to 127 characters, to the next &)\n"
         "  Cookie=TEXT        the camera's access text, sent as webcamPWD (the 15 characters\n"
         "                     after Cookie=, an & among them included)\n"
         "  webcamID=ID        the camera's name in local files: its settings, snapshots and\n"
         "                     recordings (the 13 characters after webcamID=, & included)\n"
         "  MDPC=y             keep the pictures the camera marks as motion on this computer\n"
         "                     (tmp/webmd/)\n";
}

}  // namespace ovix
