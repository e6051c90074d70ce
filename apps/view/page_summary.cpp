#include "apps/view/page_summary.h"

#include <cctype>

namespace ovix {

namespace {

bool StartsWithHttp(const std::string& address) {
  static constexpr char kScheme[] = "http://";
  if (address.size() < sizeof kScheme - 1) return false;
  for (size_t i = 0; i + 1 < sizeof kScheme; ++i) {
    if (std::tolower(static_cast<unsigned char>(address[i])) != kScheme[i]) return false;
  }
  return true;
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

}  // namespace

std::vector<std::string> DescribePageAddress(const std::optional<std::string>& address,
                                             const ViewerState& vs) {
  if (!address) {
    return {
        "no page address: nothing to view; the control keeps its defaults (no host, video "
        "and sound off) unless a script changes them"};
  }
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
  if (!StartsWithHttp(*address)) {
    lines.push_back(
        "the page address does not start with \"http://\": the control takes the "
        "host from its 8th character all the same");
  }
  if (host.empty()) lines.push_back("nothing to do: the page address names no camera host");
  if (!video && !audio) {
    lines.push_back(
        "nothing to do: the page address has neither Video=y nor Audio=y, so video "
        "and sound stay off");
  }
  return lines;
}

}  // namespace ovix
