/*
 * Wraps ffprobe and ffmpeg as shell commands and turns their text output into values tests can
 * compare. RunCapture is the one path for every run: a 120-second timeout, with standard error
 * merged into the captured text. ProbeFile reads ffprobe's key=value output into one ProbedStream
 * per [STREAM] block.
 */
#include "tests/common/ffprobe.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace ovix::test {

// command -v exits with 0 only when the shell can find the program.
bool HaveProgram(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

int RunCapture(const std::string& command, std::string* out) {
  out->clear();
  // 2>&1 merges ffmpeg's error messages into *out alongside the normal output.
  FILE* p = popen(("timeout 120 " + command + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out->append(buf.data(), n);
  const int rc = pclose(p);
  // pclose gives the wait status; a command ended by a signal returns -1, while a run stopped by
  // timeout exits with its own status.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

Probe ProbeFile(const std::string& path) {
  Probe probe;
  const int rc = RunCapture(
      "ffprobe -v error -count_frames -show_entries "
      "stream=codec_type,codec_name,codec_tag_string,pix_fmt,width,height,r_frame_rate,"
      "sample_rate,nb_read_frames,duration -of default '" +
          path + "'",
      &probe.output);
  // ok reflects only the exit status; streams are still parsed from whatever was printed.
  probe.ok = rc == 0;
  std::istringstream in(probe.output);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "[STREAM]") {
      probe.streams.emplace_back();
      continue;
    }
    const size_t eq = line.find('=');
    // Lines without '=', such as [/STREAM], and any line before the first [STREAM] are skipped.
    if (eq == std::string::npos || probe.streams.empty()) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    ProbedStream& s = probe.streams.back();
    // "N/A" becomes -1; atoll turns any other non-numeric text into 0.
    const auto number = [&value] { return value == "N/A" ? -1 : std::atoll(value.c_str()); };
    if (key == "codec_type") s.codec_type = value;
    if (key == "codec_name") s.codec_name = value;
    if (key == "codec_tag_string") s.codec_tag = value;
    if (key == "pix_fmt") s.pix_fmt = value;
    if (key == "width") s.width = static_cast<int>(number());
    if (key == "height") s.height = static_cast<int>(number());
    if (key == "r_frame_rate") s.frame_rate = value;
    if (key == "sample_rate") s.sample_rate = static_cast<int>(number());
    if (key == "nb_read_frames") s.frames = number();
    if (key == "duration") s.duration = value == "N/A" ? 0 : std::atof(value.c_str());
  }
  return probe;
}

std::string FfmpegErrors(const std::string& path) {
  std::string out;
  RunCapture("ffmpeg -nostdin -v error -i '" + path + "' -f null -", &out);
  return out;
}

int64_t DecodedAudioSamples(const std::string& path) {
  std::string out;
  if (RunCapture("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a:0 -ac 1 -f s16le - | wc -c",
                 &out) != 0) {
    return -1;
  }
  // The output is mono 16-bit PCM, so the byte count from wc -c divided by 2 gives the number of
  // samples.
  return std::atoll(out.c_str()) / 2;
}

}  // namespace ovix::test
