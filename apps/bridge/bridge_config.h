#pragma once
// The bridge's own settings, beside the camera list in ${XDG_CONFIG_HOME:-~/.config}/ovix/
// bridge.toml: the hash of the token that clients from other machines must give. Mode 0600,
// written whole.
#include <string>

namespace ovix {

struct BridgeConfig {
  std::string token_hash;  // access_token.h's form; "" for none
};

std::string DefaultBridgeConfigPath();
// A missing file is the empty configuration. False with "PATH:LINE:COLUMN: what" or why.
bool LoadBridgeConfig(const std::string& path, BridgeConfig* config, std::string* error);
bool SaveBridgeConfig(const std::string& path, const BridgeConfig& config, std::string* error);

}  // namespace ovix
