#pragma once
// ffprobe and ffmpeg as the reference readers of the files the control writes.
#include <cstdint>
#include <string>
#include <vector>

namespace ovix::test {

bool HaveProgram(const char* program);
// Runs a shell command under a time limit; returns its exit status, its output in *out.
int RunCapture(const std::string& command, std::string* out);

struct ProbedStream {
  std::string codec_type;  // "video", "audio"
  std::string codec_name;  // "rawvideo", "adpcm_ima_wav", ...
  std::string codec_tag;   // "IYUV", "[0][0][0][0]", ...
  std::string pix_fmt;
  int width = 0;
  int height = 0;
  std::string frame_rate;  // r_frame_rate, "5/1"
  int sample_rate = 0;
  int64_t frames = -1;  // nb_read_frames (decoded)
  double duration = 0;
};

struct Probe {
  bool ok = false;  // ffprobe opened the file
  std::vector<ProbedStream> streams;
  std::string output;  // everything ffprobe printed
};

// ffprobe -count_frames on path.
Probe ProbeFile(const std::string& path);
// Samples of the first sound stream as ffmpeg decodes them (mono); -1 when it cannot.
int64_t DecodedAudioSamples(const std::string& path);
// What `ffmpeg -v error -i path -f null -` prints (empty for a file that decodes cleanly).
std::string FfmpegErrors(const std::string& path);

}  // namespace ovix::test
