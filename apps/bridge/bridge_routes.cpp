// What the bridge answers: its routes, and nothing outside them.
#include <chrono>
#include <cstdio>

#include "apps/bridge/access_token.h"
#include "apps/bridge/bridge.h"
#include "apps/bridge/feed_streams.h"
#include "apps/bridge/web_page.h"

namespace ovix {

namespace {

constexpr uint32_t kHeaderCountMax = 40;
constexpr uint64_t kBodyMax = 4096;
// How long a page's request for the next picture waits for one.
constexpr int64_t kNextPictureWaitMs = 2000;

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (const unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The path's segments; false when one of them is empty, "." or "..".
bool Segments(const std::string& path, std::vector<std::string>* out) {
  if (path.empty() || path[0] != '/') return false;
  if (path == "/") return true;
  size_t at = 1;
  for (;;) {
    const size_t slash = path.find('/', at);
    const std::string part = path.substr(at, slash == std::string::npos ? slash : slash - at);
    if (part.empty() && slash == std::string::npos && !out->empty()) return true;  // "a/"
    if (part.empty() || part == "." || part == "..") return false;
    out->push_back(part);
    if (slash == std::string::npos) return true;
    at = slash + 1;
  }
}

HttpResponse Json(int status, const std::string& body) {
  HttpResponse r;
  r.status = status;
  r.content_type = "application/json";
  r.body = body + "\n";
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

HttpResponse Streamed(const char* type, std::function<std::unique_ptr<HttpBody>(HttpWake)> make) {
  HttpResponse r;
  r.content_type = type;
  r.headers.emplace_back("Cache-Control", "no-store");
  r.stream = std::move(make);
  return r;
}

int64_t WallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

HttpResponse Bridge::Refuse(const HttpRequest& request, int status, const std::string& why) {
  std::string path = request.path.substr(0, 200);
  for (char& c : path) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  log_(request.remote + " " + request.method.substr(0, 16) + " " + path + ": " +
       std::to_string(status) + " " + why);
  HttpResponse r = Json(status, "{\"error\":" + JsonText(why) + "}");
  if (status == 401) r.headers.emplace_back("WWW-Authenticate", "Basic realm=\"ovix-bridge\"");
  if (status == 503) r.headers.emplace_back("Retry-After", "2");
  return r;
}

HttpResponse Bridge::Answer(const HttpRequest& request) {
  if (request.header_count > kHeaderCountMax) {
    return Refuse(request, 431, "more than " + std::to_string(kHeaderCountMax) + " headers");
  }
  if (request.body_length > kBodyMax) return Refuse(request, 413, "request body too large");
  if (token_needed_ && !AuthorizationMatches(request.authorization, token_hash_)) {
    return Refuse(request, 401, request.authorization.empty() ? "no token" : "wrong token");
  }
  std::vector<std::string> parts;
  if (!Segments(request.path, &parts)) return Refuse(request, 400, "not a path of this bridge");
  const bool get = request.method == "GET" || request.method == "HEAD";
  const bool post = request.method == "POST";
  if (!get && !post) return Refuse(request, 405, "method not allowed");
  if (parts.empty() || (parts.size() == 1 && parts[0] == "index.html")) {
    if (!get) return Refuse(request, 405, "method not allowed");
    HttpResponse r;
    r.content_type = "text/html; charset=utf-8";
    r.body = WebPage();
    r.headers.emplace_back("Cache-Control", "no-cache");
    return r;
  }
  if (parts[0] != "cameras" || parts.size() > 3) return Refuse(request, 404, "no such route");
  if (parts.size() == 1) {
    if (!get) return Refuse(request, 405, "method not allowed");
    return CameraList();
  }
  const std::shared_ptr<BridgeCamera> camera = Find(parts[1]);
  if (camera == nullptr) return Refuse(request, 404, "no such camera");
  if (parts.size() == 2) return Refuse(request, 404, "no such route");
  return get ? CameraGet(request, camera, parts[2]) : CameraPost(request, camera, parts[2]);
}

HttpResponse Bridge::CameraList() {
  const int64_t now = FeedClockMs();
  const int64_t wall = WallClockMs();
  std::string body = "[";
  for (const auto& camera : Cameras()) {
    const FeedFacts feed = camera->feed()->Facts();
    const StatusFacts facts = camera->Facts(now);
    const bool live = facts.last_picture_ms >= 0 && now - facts.last_picture_ms < kLiveWithinMs;
    char numbers[256];
    std::snprintf(numbers, sizeof numbers,
                  "\"width\":%u,\"height\":%u,\"fps\":%.1f,\"pictures\":%llu,", feed.width,
                  feed.height, live ? feed.fps : 0.0,
                  static_cast<unsigned long long>(feed.pictures));
    std::string last = "null";
    if (feed.last_picture_ms >= 0) last = std::to_string(wall - (now - feed.last_picture_ms));
    if (body.size() > 1) body += ",";
    body += "{\"name\":" + JsonText(camera->name()) + ",\"state\":" + JsonText(StatusState(facts)) +
            ",\"status\":" + JsonText(StatusWords(facts)) + "," + numbers +
            "\"last_picture_ms\":" + last + ",\"sound\":" + (camera->sound() ? "true" : "false") +
            ",\"recording\":" + (camera->recording() ? "true" : "false") +
            ",\"clients\":" + std::to_string(camera->feed()->Waiters()) + "}";
  }
  return Json(200, body + "]");
}

bool Bridge::OverClientBounds(const BridgeCamera& camera) const {
  if (camera.feed()->Waiters() >= options_.clients_per_camera) return true;
  size_t all = 0;
  for (const auto& c : Cameras()) all += c->feed()->Waiters();
  return all >= options_.clients;
}

HttpResponse Bridge::CameraGet(const HttpRequest& request,
                               const std::shared_ptr<BridgeCamera>& camera,
                               const std::string& what) {
  std::shared_ptr<CameraFeed> feed = camera->feed();
  const bool streams = what == "stream.mjpg" || what == "audio.wav" ||
                       (what == "snapshot.jpg" && !request.Query("wait").empty());
  if (streams && OverClientBounds(*camera)) return Refuse(request, 503, "too many clients");
  if (what == "stream.mjpg") {
    return Streamed(kMjpegContentType, [feed](HttpWake wake) {
      return std::make_unique<MjpegBody>(feed, std::move(wake));
    });
  }
  if (what == "audio.wav") {
    if (!camera->sound()) return Refuse(request, 404, "the camera's sound is off");
    return Streamed("audio/wav", [feed](HttpWake wake) {
      return std::make_unique<WavBody>(feed, std::move(wake));
    });
  }
  if (what != "snapshot.jpg") return Refuse(request, 404, "no such route");
  if (!request.Query("wait").empty()) {
    const int64_t deadline = FeedClockMs() + kNextPictureWaitMs;
    return Streamed("image/jpeg", [feed, deadline](HttpWake wake) {
      return std::make_unique<NextPictureBody>(feed, std::move(wake), deadline);
    });
  }
  const std::vector<uint8_t> picture = feed->Picture();
  if (picture.empty()) return Refuse(request, 503, "no picture yet");
  HttpResponse r;
  r.content_type = "image/jpeg";
  r.body.assign(picture.begin(), picture.end());
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

HttpResponse Bridge::CameraPost(const HttpRequest& request,
                                const std::shared_ptr<BridgeCamera>& camera,
                                const std::string& what) {
  if (what == "turn") {
    TurnCommand turn;
    if (!ParseTurn(request.Query("to"), &turn)) {
      return Refuse(request, 400, "turn needs to=up|down|left|right|center|cruise");
    }
    Post([camera, turn] { camera->Turn(turn); });
  } else if (what == "snapshot") {
    Post([camera] { camera->Snapshot(); });
  } else if (what == "recording") {
    const std::string on = request.Query("on");
    if (on != "1" && on != "0") return Refuse(request, 400, "recording needs on=1 or on=0");
    if (on == "1") {
      Post([camera] { camera->StartRecording(); });
    } else {
      Post([camera] { camera->StopRecording(); });
    }
  } else {
    return Refuse(request, 404, "no such command");
  }
  return Json(202, "{\"ok\":true}");
}

}  // namespace ovix
