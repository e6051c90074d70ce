#pragma once
// ovix-bridge's command line.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace ovix {

struct BridgeOptions {
  std::string listen_address = "127.0.0.1";
  uint16_t port = 8090;
  std::vector<std::string> cameras;  // NAME=ADDRESS, ADDRESS or HOST:PORT; none: the camera list
  std::string camera_list;           // "": the default one
  std::string config;                // "": the default one
  bool set_token = false;            // read a token from standard input and keep its hash
  bool require_token = false;        // also on loopback (behind a reverse proxy, say)
  uint32_t clients = 200;            // streams over all cameras
  uint32_t clients_per_camera = 64;
  uint32_t connections = 1000;  // open connections of any kind
};

// Reads the arguments (without the program's name). nullopt: go on; otherwise the exit status
// after --help or a line saying what is wrong.
std::optional<int> ParseBridgeArguments(const std::vector<std::string>& args,
                                        BridgeOptions* options, std::ostream& out,
                                        std::ostream& err);

// "ADDR:PORT" (IPv4) into its parts; false for anything else.
bool ParseListen(const std::string& text, std::string* address, uint16_t* port);

}  // namespace ovix
