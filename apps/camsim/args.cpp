/*
 * Defines ovix-camsim's command line. Each flag is bound directly to a field of options->camsim,
 * or to options->seconds, and numeric flags are range-checked by AddNumberOption. A flag that is
 * not given leaves its field as it was. ParseCommandLine then fills the fields and returns either
 * nullopt or an exit status.
 */
#include "apps/camsim/args.h"

#include "apps/command_line/command_line.h"

namespace ovix::camsim {

std::optional<int> ParseArgs(const std::vector<std::string>& args, ProgramOptions* options,
                             std::ostream& out, std::ostream& err) {
  CamsimOptions& o = options->camsim;
  CLI::App app("", "ovix-camsim");
  PrepareCommandLine(&app, "[flags]");
  // The upper bound for frame and answer counts, 1073741824, which still fits in an int.
  constexpr int kMany = 1 << 30;
  // The upper bound for durations in milliseconds: 86400000 ms is 24 hours.
  constexpr int kDayMs = 86400000;
  // Port 0 asks the system for a free port. The port actually bound is read back after bind.
  AddNumberOption(&app, "--port", "P", &o.port, 0, 65535,
                  "TCP port (0: pick one; printed as port=P)");
  app.add_option("--bind", o.bind_address, "listening address, 127.0.0.0/8 (default 127.0.0.1)")
      ->option_text("ADDR");
  app.add_flag("--allow-external", o.allow_non_loopback, "allow --bind outside loopback");
  AddSizeOption(&app, "--size", &o.width, &o.height, {8, 8, 4096, 4096},
                "picture size (default 640x480)");
  app.add_option("--layout", o.layout, "chroma layout (default 420)")
      ->option_text("420|422")
      ->check(CLI::Validator(
          [](std::string& v) {
            // An empty string accepts the value and any other string is the error message, so only
            // "420" and "422" get through.
            return v == "420" || v == "422" ? std::string() : "needs 420 or 422, not '" + v + "'";
          },
          ""));
  AddNumberOption(&app, "--fps", "N", &o.fps, 1, 100, "frames per second per stream (default 25)");
  AddNumberOption(&app, "--quality", "Q", &o.quality, 1, 100, "JPEG quality 1..100 (default 75)");
  // This byte is copied as it stands into each frame's picture_format field.
  AddNumberOption(&app, "--format", "CODE", &o.picture_format, 0, 255,
                  "picture format byte (default 1)");
  // 0 turns motion marking off, because RunStream marks frames only when this value is above 0.
  AddNumberOption(&app, "--motion-every", "MS", &o.motion_every_ms, 0, kDayMs,
                  "motion-marked frame this often (default 5000, 0: never)");
  app.add_option("--account", o.account, "stream credentials in clear: the account")
      ->option_text("A");
  app.add_option("--password", o.password, "stream credentials in clear: the password")
      ->option_text("P");
  app.add_option("--auth", o.auth, "Basic credential text, compared as sent")->option_text("TEXT");
  app.add_option("--cookie", o.cookie, "access text expected as webcamPWD")->option_text("TEXT");
  app.add_option("--log", o.log_path, "every request received, escaped, one per line")
      ->option_text("FILE");
  AddNumberOption(&app, "--target-y", "D", &o.target_y, 0, 255,
                  "default and initial target luminance (default 80)");
  // RunStream applies stall_after, drop_after and the other fault values only to streams chosen by
  // --fault-streams. A negative stored value leaves the feature off, and these flags accept only 0
  // and up.
  AddNumberOption(&app, "--stall-after", "N", &o.stall_after, 0, kMany,
                  "pause a stream for --stall-ms M ms after N frames");
  AddNumberOption(&app, "--stall-ms", "M", &o.stall_ms, 0, kDayMs,
                  "the pause of --stall-after, in ms");
  AddNumberOption(&app, "--drop-after", "N", &o.drop_after, 0, kMany,
                  "close a stream after N frames");
  // The lower bound is 1 because RunStream treats 0 as off and frame sequence numbers start at 1.
  AddNumberOption(&app, "--bad-marker-at", "N", &o.bad_marker_at, 1, kMany,
                  "frame N carries a wrong marker");
  AddNumberOption(&app, "--oversize-at", "N", &o.oversize_at, 1, kMany,
                  "frame N announces a payload too large for a receive buffer");
  // The lower bound is 1 because a trickle size of 0 means whole-frame writes in RunStream.
  AddNumberOption(&app, "--trickle", "BYTES", &o.trickle_bytes, 1, 1 << 20,
                  "send frames in writes of at most BYTES");
  AddNumberOption(&app, "--trickle-ms", "MS", &o.trickle_pause_ms, 0, 10000,
                  "pause between those writes (default 1)");
  // 0 applies the faults to every stream. N applies them only to streams whose opening order is
  // 1..N in this run.
  AddNumberOption(&app, "--fault-streams", "N", &o.fault_streams, 0, kMany,
                  "faults only on the first N streams (default: all)");
  AddNumberOption(&app, "--audio-port", "P", &o.audio_port, 0, 65535,
                  "UDP audio port (0: pick one; printed as audio_port=P)");
  app.add_option("--audio", o.audio_wav, "16-bit mono 11025 Hz WAV to play (default: tone sweep)")
      ->option_text("FILE");
  // In the audio loop, the --audio-silent-after limit is checked before this one. Once the silent
  // limit is reached, a peer gets no STOP either.
  AddNumberOption(&app, "--audio-stop-after", "N", &o.audio_stop_after, 0, kMany,
                  "answer STOP after N answers");
  AddNumberOption(&app, "--audio-silent-after", "N", &o.audio_silent_after, 0, kMany,
                  "stop answering after N answers");
  app.add_flag("--stamp", o.stamp, "draw each frame's number into its picture, for measuring");
  app.add_option("--send-log", o.send_log_path,
                 "a line 'stream number seconds' per frame sent (monotonic clock)")
      ->option_text("FILE");
  // The burst rate replaces --fps only inside the window from --burst-at to --burst-at plus
  // --burst-ms, both counted from Start.
  AddNumberOption(&app, "--burst-fps", "N", &o.burst_fps, 1, 100,
                  "frames per second during a burst (with --burst-at and --burst-ms)");
  AddNumberOption(&app, "--burst-at", "MS", &o.burst_at_ms, 0, kDayMs,
                  "when the burst starts, after the camera starts");
  AddNumberOption(&app, "--burst-ms", "MS", &o.burst_ms, 0, kDayMs, "how long the burst lasts");
  // This value goes to ProgramOptions, not to the camera options, because the program rather than
  // the camera acts on it.
  AddNumberOption(&app, "--seconds", "N", &options->seconds, 0, kMany, "exit after N seconds");
  return ParseCommandLine(app, args, out, err);
}

}  // namespace ovix::camsim
