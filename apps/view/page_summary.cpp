#include "apps/view/page_summary.h"

namespace ovix {

namespace {

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

}  // namespace

std::vector<std::string> DescribePageAddress(const std::optional<std::string>& address,
                                             const COvix& control) {
  if (!address) {
    return {
        "no page address: nothing to view; the control keeps its defaults (no host, video "
        "and sound off) unless a script changes them"};
  }
  if (!control.page_address_refusal().empty()) {
    return {"page address refused: " + control.page_address_refusal()};
  }
  const ViewerState& vs = control.state();
  const std::string host = vs.host.Str();
  const bool video = vs.video_on.load() != 0;
  const bool audio = vs.audio_on.load() != 0;
  std::string line = "page address: host " + Quoted(host) + ", port " +
                     std::to_string(vs.port.load()) + ", video " + (video ? "on" : "off") +
                     ", sound " + (audio ? "on" : "off");
  if (audio) line += " (audio port " + std::to_string(vs.audio_port.load()) + ")";
  if (vs.mdpc.load() == 'y') line += ", MDPC=y";
  const std::string camera = vs.camera_id.Str();
  line += camera.empty() ? ", no camera identifier" : ", camera identifier " + Quoted(camera);
  const std::string account = vs.account.Str();
  if (!account.empty()) line += ", account " + Quoted(account);
  if (!vs.password.Str().empty()) line += ", with a password";

  std::vector<std::string> lines{line};
  if (host.empty()) lines.push_back("nothing to do: the page address names no camera host");
  if (!video && !audio) {
    lines.push_back(
        "nothing to do: the page address has neither Video=y nor Audio=y, so video "
        "and sound stay off");
  }
  return lines;
}

}  // namespace ovix
