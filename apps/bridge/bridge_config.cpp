#include "apps/bridge/bridge_config.h"

#include <toml++/toml.h>

#include <filesystem>
#include <sstream>

#include "apps/bridge/access_token.h"
#include "platform/file_io.h"

namespace ovix {

std::string DefaultBridgeConfigPath() {
  return ConfigHome() + "/ovix/bridge.toml";
}

bool LoadBridgeConfig(const std::string& path, BridgeConfig* config, std::string* error) {
  *config = BridgeConfig{};
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return true;
  toml::table t;
  try {
    t = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    *error = path + ":" + std::to_string(e.source().begin.line) + ":" +
             std::to_string(e.source().begin.column) + ": " + std::string(e.description());
    return false;
  }
  if (const toml::node* n = t.get("token_sha256")) {
    const auto v = n->value_exact<std::string>();
    if (!v || !IsTokenHash(*v)) {
      *error = path + ": token_sha256 must be a hash made by ovix-bridge --set-token";
      return false;
    }
    config->token_hash = *v;
  }
  return true;
}

bool SaveBridgeConfig(const std::string& path, const BridgeConfig& config, std::string* error) {
  std::ostringstream out;
  out << "# ovix-bridge: the hash of the token clients from other machines give\n";
  if (!config.token_hash.empty()) {
    out << "token_sha256 = " << toml::value<std::string>(config.token_hash) << "\n";
  }
  return ReplaceFile(path, out.str(), 0600, error);
}

}  // namespace ovix
