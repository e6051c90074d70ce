#include "apps/bridge/bridge_options.h"

#include <cstdlib>
#include <ostream>

#include "apps/bridge/http_server.h"
#include "apps/command_line/command_line.h"

namespace ovix {

namespace {

constexpr const char* kSynopsis =
    "[--listen ADDR:PORT] [--require-token] [--cameras FILE] [--config FILE]\n"
    "                   [--clients N] [--clients-per-camera N] [--connections N] [CAMERA...]\n"
    "       ovix-bridge --set-token [--config FILE] < TOKEN\n"
    "       ovix-bridge --help";

constexpr const char* kFooter =
    "Endpoints: GET / (the page), GET /cameras (JSON), GET /cameras/NAME/stream.mjpg,\n"
    "/cameras/NAME/snapshot.jpg, /cameras/NAME/audio.wav; POST /cameras/NAME/turn?to=up|down|\n"
    "left|right|center|cruise, /cameras/NAME/snapshot, /cameras/NAME/recording?on=1|0.\n"
    "SIGHUP reloads the camera list (streams of unchanged cameras go on); SIGTERM ends.";

}  // namespace

bool ParseListen(const std::string& text, std::string* address, uint16_t* port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = text.substr(0, colon);
  const std::string digits = text.substr(colon + 1);
  if (!IsIpv4Address(host) || digits.empty() || digits.size() > 5) return false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  const long n = std::strtol(digits.c_str(), nullptr, 10);
  if (n < 0 || n > 65535) return false;
  *address = host;
  *port = static_cast<uint16_t>(n);
  return true;
}

std::optional<int> ParseBridgeArguments(const std::vector<std::string>& args,
                                        BridgeOptions* options, std::ostream& out,
                                        std::ostream& err) {
  CLI::App app(
      "ovix-bridge: the cameras in any browser and to every program that reads MJPEG "
      "over HTTP",
      "ovix-bridge");
  PrepareCommandLine(&app, kSynopsis);
  app.add_option("CAMERA", options->cameras,
                 "a camera for this run: NAME=ADDRESS, or an ADDRESS as ovix-view takes it\n"
                 "(a page address, or HOST:PORT); without one: the saved cameras");
  app.add_option_function<std::string>(
         "--listen",
         [options](const std::string& v) {
           if (!ParseListen(v, &options->listen_address, &options->port)) {
             throw CLI::ValidationError("--listen", "needs an IPv4 ADDR:PORT, e.g. 127.0.0.1:8090");
           }
         },
         "where to listen (default 127.0.0.1:8090; port 0: any free port, which\n"
         "the first log line names); an address off the loopback net needs a token")
      ->option_text("ADDR:PORT");
  app.add_option("--cameras", options->camera_list,
                 "the camera list (default ${XDG_CONFIG_HOME:-~/.config}/ovix/cameras.toml)")
      ->option_text("FILE");
  app.add_option("--config", options->config,
                 "the bridge's settings (default ${XDG_CONFIG_HOME:-~/.config}/ovix/bridge.toml)")
      ->option_text("FILE");
  app.add_flag("--set-token", options->set_token,
               "read a token (a password) from the first line of standard input and keep\n"
               "its salted hash in the settings; clients give it as the password of any\n"
               "user (http://user:TOKEN@host:port/...) or as \"Bearer TOKEN\"");
  app.add_flag("--require-token", options->require_token,
               "ask for the token on loopback too: a reverse proxy on this machine\n"
               "reaches the bridge on loopback for clients from anywhere");
  AddNumberOption(&app, "--clients", "N", &options->clients, 1, 100000,
                  "open picture and sound streams over all cameras (default 200)");
  AddNumberOption(&app, "--clients-per-camera", "N", &options->clients_per_camera, 1, 100000,
                  "open streams per camera (default 64)");
  AddNumberOption(&app, "--connections", "N", &options->connections, 1, 100000,
                  "open connections of any kind (default 1000)");
  app.footer(kFooter);
  return ParseCommandLine(app, args, out, err);
}

}  // namespace ovix
