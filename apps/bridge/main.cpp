// ovix-bridge: the cameras of ovix-view, served over HTTP to browsers and MJPEG clients.
#include <atomic>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "apps/bridge/access_token.h"
#include "apps/bridge/bridge.h"
#include "apps/bridge/bridge_config.h"
#include "apps/bridge/service_signals.h"

namespace {

// Lines on standard output, whole, from any thread (a service manager keeps them).
void LogLine(const std::string& line) {
  // A function-local static, so it is built once whatever thread logs first; holding it keeps
  // lines from different threads from mixing.
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  std::cout << "ovix-bridge: " << line << std::endl;
}

int SetToken(const std::string& path) {
  std::string token;
  // Only the first line of standard input is taken, without its newline, so the token can be piped
  // in.
  std::getline(std::cin, token);
  if (token.size() < 8) {
    std::cerr << "ovix-bridge: the token must have at least 8 characters" << std::endl;
    return 2;
  }
  // The file is loaded first so that saving keeps every other setting and changes only the hash.
  ovix::BridgeConfig config;
  std::string error;
  if (!ovix::LoadBridgeConfig(path, &config, &error)) {
    std::cerr << "ovix-bridge: " << error << std::endl;
    return 1;
  }
  config.token_hash = ovix::HashToken(token);
  if (!ovix::SaveBridgeConfig(path, config, &error)) {
    std::cerr << "ovix-bridge: " << error << std::endl;
    return 1;
  }
  std::cerr << "ovix-bridge: the token's hash is kept in " << path << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ovix::BridgeOptions options;
  // A status comes back when parsing has already decided how the process ends, such as on a bad
  // argument.
  if (const auto status = ovix::ParseBridgeArguments(
          std::vector<std::string>(argv + 1, argv + argc), &options, std::cout, std::cerr)) {
    return *status;
  }
  const std::string config_path =
      options.config.empty() ? ovix::DefaultBridgeConfigPath() : options.config;
  if (options.set_token) return SetToken(config_path);

  ovix::BridgeConfig config;
  std::string error;
  if (!ovix::LoadBridgeConfig(config_path, &config, &error)) {
    LogLine(error);
    return 1;
  }
  std::vector<ovix::BridgeCameraEntry> cameras;
  std::vector<std::string> skipped;
  // Exit status 2 for an unusable camera list, 1 for configuration and listening failures.
  if (!ovix::BridgeCameras(options, &cameras, &skipped, &error)) {
    LogLine(error);
    return 2;
  }
  for (const std::string& line : skipped) LogLine(line);

  // Signals are taken before the bridge exists: an early SIGTERM is kept until it does.
  static std::atomic<ovix::Bridge*> signalled{nullptr};
  static std::atomic<bool> ended_early{false};
  ovix::StartServiceSignals(
      [](ovix::ServiceSignal signal, void*) {
        ovix::Bridge* bridge = signalled.load();
        if (signal == ovix::ServiceSignal::kReload) {
          if (bridge != nullptr) bridge->Reload();
        } else if (bridge != nullptr) {
          bridge->End();
        } else {
          ended_early.store(true);
        }
      },
      nullptr);
  ovix::RaiseOpenFileLimit();
  // Made after the signals are blocked, as StartServiceSignals requires of any thread started
  // later.
  ovix::Bridge bridge(options, config.token_hash, LogLine);
  // The cameras are there before the first client can ask for them.
  if (cameras.empty()) LogLine("no cameras yet; add some to the camera list and send SIGHUP");
  bridge.SetCameras(cameras);
  if (!bridge.Listen(&error)) {
    LogLine(error);
    return 1;
  }
  // Published only once listening has worked; an end asked for before this point was kept in
  // ended_early and is carried out just after.
  signalled.store(&bridge);
  if (ended_early.load()) bridge.End();
  // Called on each reload while Run lasts; a failed reload keeps the previous cameras.
  bridge.Run([&] {
    if (!options.cameras.empty()) {
      LogLine("reload: the cameras were given on the command line; nothing to reload");
      return;
    }
    std::vector<ovix::BridgeCameraEntry> again;
    std::vector<std::string> left_out;
    std::string why;
    if (!ovix::BridgeCameras(options, &again, &left_out, &why)) {
      LogLine("reload: " + why + "; the cameras stay as they are");
      return;
    }
    for (const std::string& line : left_out) LogLine(line);
    LogLine("reload: " + std::to_string(again.size()) + " camera(s)");
    bridge.SetCameras(again);
  });
  // Unpublished before the bridge is destroyed at the end of main, so a late signal only sets
  // ended_early.
  signalled.store(nullptr);
  LogLine("ended");
  return 0;
}
