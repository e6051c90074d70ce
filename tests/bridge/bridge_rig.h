#pragma once
// ovix-bridge under test: the program run over simulated cameras on loopback, and the clients
// the tests play: whole requests, a picture stream reader that checks every part, and raw
// sockets for clients that misbehave.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "apps/camsim/camsim.h"
#include "tests/common/program_run.h"
#include "tests/common/temp_drive.h"
#include "tests/common/wait_for.h"

namespace ovix::test {

// A TCP connection to the bridge on loopback; -1 when it could not be made.
inline int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

inline bool SendText(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// Reads until the peer closes or timeout_ms pass; what came.
inline std::string ReadToClose(int fd, int timeout_ms) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

struct Reply {
  int status = 0;
  std::string head;
  std::string body;
  std::string Header(const std::string& name) const {
    const std::regex re("\r\n" + name + ": ([^\r]*)", std::regex::icase);
    std::smatch m;
    return std::regex_search(head, m, re) ? m[1].str() : "";
  }
};

inline Reply ParseReply(const std::string& raw) {
  Reply r;
  const size_t end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return r;
  r.status = std::atoi(raw.c_str() + 9);
  r.head = raw.substr(0, end + 2);
  r.body = raw.substr(end + 4);
  return r;
}

// One request as raw text (HTTP/1.0: the answer is not chunked and ends with the connection).
inline Reply Exchange(uint16_t port, const std::string& request, int timeout_ms = 10000) {
  const int fd = Connect(port);
  if (fd < 0) return {};
  SendText(fd, request);
  Reply r = ParseReply(ReadToClose(fd, timeout_ms));
  close(fd);
  return r;
}

inline Reply Get(uint16_t port, const std::string& path, const std::string& extra = "") {
  return Exchange(port, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + extra + "\r\n");
}

inline Reply Post(uint16_t port, const std::string& path) {
  return Exchange(port, "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
}

// A client of stream.mjpg on a thread of its own: reads part after part, checks that each is a
// whole JPEG (SOI first, EOI last, the length its header says) and counts them.
class MjpegReader {
 public:
  MjpegReader(uint16_t port, const std::string& path) : fd_(Connect(port)) {
    if (fd_ >= 0) SendText(fd_, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    thread_ = std::thread([this] { Run(); });
  }
  ~MjpegReader() {
    stop_.store(true);
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  int pictures() const { return pictures_.load(); }
  int bad() const { return bad_.load(); }
  bool ended() const { return ended_.load(); }
  std::string head() const {
    std::lock_guard<std::mutex> hold(lock_);
    return head_;
  }

 private:
  void Run() {
    std::string data;
    bool in_body = false;
    char buffer[65536];
    while (!stop_.load() && fd_ >= 0) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
      if (!in_body) {
        const size_t end = data.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        {
          std::lock_guard<std::mutex> hold(lock_);
          head_ = data.substr(0, end + 2);
        }
        data.erase(0, end + 4);
        in_body = true;
      }
      // --ovixframe\r\nContent-Type: image/jpeg\r\nContent-Length: N\r\n\r\n<N bytes>\r\n
      for (;;) {
        const size_t head_end = data.find("\r\n\r\n");
        if (head_end == std::string::npos) break;
        const std::string part_head = data.substr(0, head_end);
        const size_t at = part_head.find("Content-Length: ");
        if (part_head.rfind("--ovixframe\r\n", 0) != 0 || at == std::string::npos) {
          ++bad_;
          data.clear();
          break;
        }
        const size_t length = std::strtoul(part_head.c_str() + at + 16, nullptr, 10);
        if (data.size() < head_end + 4 + length + 2) break;
        const std::string jpeg = data.substr(head_end + 4, length);
        const bool whole = length > 4 && static_cast<uint8_t>(jpeg[0]) == 0xFF &&
                           static_cast<uint8_t>(jpeg[1]) == 0xD8 &&
                           static_cast<uint8_t>(jpeg[length - 2]) == 0xFF &&
                           static_cast<uint8_t>(jpeg[length - 1]) == 0xD9 &&
                           data.compare(head_end + 4 + length, 2, "\r\n") == 0;
        if (whole) {
          ++pictures_;
        } else {
          ++bad_;
        }
        data.erase(0, head_end + 4 + length + 2);
      }
    }
    ended_.store(true);
  }

  int fd_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::atomic<int> pictures_{0};
  std::atomic<int> bad_{0};
  mutable std::mutex lock_;
  std::string head_;
};

// A simulated camera on loopback with its sound, and its page address.
struct SimCamera {
  Camsim sim;
  bool Start(int scene = 0, const std::string& account = "") {
    CamsimOptions options;
    options.audio_port = 0;
    options.scene = scene;
    options.account = account;
    options.password = account.empty() ? "" : "secret";
    return sim.Start(options);
  }
  std::string Address() const {
    return "http://127.0.0.1:" + std::to_string(sim.port()) +
           "/view.htm?Video=y&Audio=y&AudioPort=" + std::to_string(sim.audio_port());
  }
};

// ovix-bridge run as a program, with drive c and the configuration in a folder of its own.
class BridgeRun {
 public:
  explicit BridgeRun(const std::vector<std::string>& args, const std::string& input = "")
      : config_(drive_.root() + "/config") {
    std::vector<std::string> all = {"--listen", "127.0.0.1:0"};
    all.insert(all.end(), args.begin(), args.end());
    run_ = std::make_unique<ProgramRun>(OVIX_BRIDGE_EXE, drive_.root(), all, Env(), input);
    const std::regex re("listening on http://127\\.0\\.0\\.1:([0-9]+)/");
    WaitFor(
        [&] {
          std::smatch m;
          const std::string out = run_->out();
          if (std::regex_search(out, m, re)) port_ = static_cast<uint16_t>(std::stoi(m[1]));
          return port_ != 0 || run_->Wait(0);
        },
        20000);
  }
  std::map<std::string, std::string> Env() const {
    return {{"OVIX_DRIVE_C", drive_.root()}, {"XDG_CONFIG_HOME", config_}};
  }
  uint16_t port() const { return port_; }
  ProgramRun& run() { return *run_; }
  const std::string& dir() const { return drive_.root(); }
  const TempDriveC& drive() const { return drive_; }
  const std::string& config() const { return config_; }
  // Waits until the log has a line holding text.
  bool WaitForLog(const std::string& text, int timeout_ms = 20000) {
    return WaitFor([&] { return run_->out().find(text) != std::string::npos; }, timeout_ms);
  }

 private:
  TempDriveC drive_;
  std::string config_;
  std::unique_ptr<ProgramRun> run_;
  uint16_t port_ = 0;
};

// A value of the camera's object in the /cameras list ("" when missing), by a plain look at the
// text the bridge writes (one object per camera, keys in a fixed order).
inline std::string CameraField(const std::string& json, const std::string& camera,
                               const std::string& key) {
  const size_t at = json.find("{\"name\":\"" + camera + "\"");
  if (at == std::string::npos) return "";
  const size_t end = json.find('}', at);
  const std::string object = json.substr(at, end - at);
  const std::regex re("\"" + key + "\":(\"[^\"]*\"|[^,}]*)");
  std::smatch m;
  if (!std::regex_search(object, m, re)) return "";
  std::string v = m[1].str();
  if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

}  // namespace ovix::test
