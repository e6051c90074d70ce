#include "apps/camsim/args.h"

#include <charconv>
#include <functional>
#include <map>

namespace ovix::camsim {
namespace {

bool ToInt(const std::string& text, int lo, int hi, int* out) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

const char* Usage() {
  return "usage: ovix-camsim [flags]\n"
         "  --port P            TCP port (0: pick one; printed as port=P)\n"
         "  --bind ADDR         listening address, 127.0.0.0/8 (default 127.0.0.1)\n"
         "  --allow-external    allow --bind outside loopback\n"
         "  --size WxH          picture size (default 640x480)\n"
         "  --layout 420|422    chroma layout (default 420)\n"
         "  --fps N             frames per second per stream (default 25)\n"
         "  --quality Q         JPEG quality 1..100 (default 75)\n"
         "  --format CODE       picture format byte (default 1)\n"
         "  --motion-every MS   motion-marked frame this often (default 5000, 0: never)\n"
         "  --account A --password P   stream credentials in clear\n"
         "  --auth TEXT         Basic credential text, compared as sent\n"
         "  --cookie TEXT       access text expected as webcamPWD\n"
         "  --log FILE          every request received, escaped, one per line\n"
         "  --target-y D        default and initial target luminance (default 80)\n"
         "  --stall-after N --stall-ms M   pause a stream for M ms after N frames\n"
         "  --drop-after N      close a stream after N frames\n"
         "  --bad-marker-at N   frame N carries a wrong marker\n"
         "  --oversize-at N     frame N announces a payload too large for a receive buffer\n"
         "  --trickle BYTES     send frames in writes of at most BYTES\n"
         "  --trickle-ms MS     pause between those writes (default 1)\n"
         "  --fault-streams N   faults only on the first N streams (default: all)\n"
         "  --audio-port P      UDP audio port (0: pick one; printed as audio_port=P)\n"
         "  --audio FILE        16-bit mono 11025 Hz WAV to play (default: tone sweep)\n"
         "  --audio-stop-after N    answer STOP after N answers\n"
         "  --audio-silent-after N  stop answering after N answers\n"
         "  --seconds N         exit after N seconds\n";
}

bool ParseArgs(const std::vector<std::string>& args, ProgramOptions* out, std::string* error) {
  CamsimOptions& o = out->camsim;
  using Setter = std::function<bool(const std::string&)>;
  auto integer = [](int* field, int lo, int hi) -> Setter {
    return [=](const std::string& v) { return ToInt(v, lo, hi, field); };
  };
  auto text = [](std::string* field) -> Setter {
    return [=](const std::string& v) {
      *field = v;
      return true;
    };
  };
  const std::map<std::string, Setter> valued = {
      {"--port",
       [&](const std::string& v) {
         int p;
         if (!ToInt(v, 0, 65535, &p)) return false;
         o.port = static_cast<uint16_t>(p);
         return true;
       }},
      {"--bind", text(&o.bind_address)},
      {"--size",
       [&](const std::string& v) {
         size_t x = v.find('x');
         return x != std::string::npos && ToInt(v.substr(0, x), 8, 4096, &o.width) &&
                ToInt(v.substr(x + 1), 8, 4096, &o.height);
       }},
      {"--layout",
       [&](const std::string& v) {
         return (v == "420" || v == "422") && ToInt(v, 0, 999, &o.layout);
       }},
      {"--fps", integer(&o.fps, 1, 100)},
      {"--quality", integer(&o.quality, 1, 100)},
      {"--format",
       [&](const std::string& v) {
         int f;
         if (!ToInt(v, 0, 255, &f)) return false;
         o.picture_format = static_cast<uint8_t>(f);
         return true;
       }},
      {"--motion-every", integer(&o.motion_every_ms, 0, 86400000)},
      {"--account", text(&o.account)},
      {"--password", text(&o.password)},
      {"--auth", text(&o.auth)},
      {"--cookie", text(&o.cookie)},
      {"--log", text(&o.log_path)},
      {"--target-y", integer(&o.target_y, 0, 255)},
      {"--stall-after", integer(&o.stall_after, 0, 1 << 30)},
      {"--stall-ms", integer(&o.stall_ms, 0, 86400000)},
      {"--drop-after", integer(&o.drop_after, 0, 1 << 30)},
      {"--bad-marker-at", integer(&o.bad_marker_at, 1, 1 << 30)},
      {"--oversize-at", integer(&o.oversize_at, 1, 1 << 30)},
      {"--trickle", integer(&o.trickle_bytes, 1, 1 << 20)},
      {"--trickle-ms", integer(&o.trickle_pause_ms, 0, 10000)},
      {"--fault-streams", integer(&o.fault_streams, 0, 1 << 30)},
      {"--audio-port", integer(&o.audio_port, 0, 65535)},
      {"--audio", text(&o.audio_wav)},
      {"--audio-stop-after", integer(&o.audio_stop_after, 0, 1 << 30)},
      {"--audio-silent-after", integer(&o.audio_silent_after, 0, 1 << 30)},
      {"--seconds", integer(&out->seconds, 0, 1 << 30)},
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i], value;
    bool inline_value = false;
    if (size_t eq = flag.find('='); flag.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = flag.substr(eq + 1);
      flag.resize(eq);
      inline_value = true;
    }
    if (flag == "--help" || flag == "-h") {
      out->help = true;
      continue;
    }
    if (flag == "--allow-external") {
      o.allow_non_loopback = true;
      continue;
    }
    auto it = valued.find(flag);
    if (it == valued.end()) {
      *error = "unknown flag " + flag;
      return false;
    }
    if (!inline_value) {
      if (i + 1 >= args.size()) {
        *error = flag + " needs a value";
        return false;
      }
      value = args[++i];
    }
    if (!it->second(value)) {
      *error = "bad value for " + flag + ": " + value;
      return false;
    }
  }
  return true;
}

}  // namespace ovix::camsim
