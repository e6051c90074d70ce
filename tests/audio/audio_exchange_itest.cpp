// The viewer's sound path against the simulated camera on loopback, through the real SDL audio
// path (disk driver where the played bytes are checked, dummy elsewhere).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "apps/camsim/audio_source.h"
#include "apps/camsim/camsim.h"
#include "audio/audio_receiver.h"
#include "audio/ima_adpcm.h"
#include "control/viewer_lifecycle.h"
#include "state/pointer_queue.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_drive.h"
#include "tests/common/wait_for.h"

namespace ovix {
namespace {

using test::WaitFor;

using Clock = std::chrono::steady_clock;

// A host name that can never resolve, and whose lookup sends nothing on the network (a label
// longer than 63 characters is refused before any query is built).
const std::string kUnresolvableHost = std::string(70, 'a') + ".invalid";

class AudioExchange : public ::testing::Test {
 protected:
  void StartCamera(int stop_after = -1, int silent_after = -1) {
    CamsimOptions o;
    o.audio_port = 0;
    o.audio_stop_after = stop_after;
    o.audio_silent_after = silent_after;
    std::string error;
    ASSERT_TRUE(cam_.Start(o, &error)) << error;
  }
  std::shared_ptr<ViewerState> StartViewer(const std::string& host = "127.0.0.1",
                                           uint8_t video_on = 0) {
    auto vs = std::make_shared<ViewerState>();
    vs->host.Assign(host.c_str());
    vs->port.store(cam_.running() ? cam_.port() : 9);
    vs->audio_port.store(cam_.running() ? cam_.audio_port() : 9);
    vs->audio_on.store(1);
    vs->video_on.store(video_on);
    vs->hooks.keepalive_interval_ms.store(keepalive_interval_ms_);
    Start(*vs);
    return vs;
  }
  // Stop must not wait for the workers' time-outs: it returns once they have all ended.
  void StopPromptly(ViewerState& vs) {
    const auto t0 = Clock::now();
    Stop(vs);
    EXPECT_EQ(LiveWorkerCount(vs), 0);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2)) << "Stop waited for a worker";
  }
  uint64_t AudioRequests() { return cam_.Status().audio_requests.size(); }

  test::ScopedEnv env_;
  uint32_t keepalive_interval_ms_ = 0;  // the viewers' keep-alive interval; 0: the product's
  test::TempDriveC drive_;
  Camsim cam_;
};

// How many bytes of expected play back to back in the played file, from where its first four
// blocks appear (0 when they do not appear).
size_t PlayedInOrder(const std::vector<uint8_t>& file, const std::vector<uint8_t>& expected,
                     size_t probe, std::vector<uint8_t>::const_iterator* start_out = nullptr) {
  auto start = std::search(file.begin(), file.end(), expected.begin(), expected.begin() + probe);
  if (start_out != nullptr) *start_out = start;
  if (start == file.end()) return 0;
  size_t matched = 0;
  while (start + matched < file.end() && matched < expected.size() &&
         start[matched] == expected[matched]) {
    ++matched;
  }
  return matched;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The PCM the camera's answers decode to, answer after answer.
std::vector<uint8_t> ExpectedPcm(size_t answers) {
  camsim::AudioStream stream(std::make_unique<camsim::ToneSweep>());
  std::vector<uint8_t> pcm(answers * 4 * kImaDecodedBytes);
  uint8_t answer[camsim::kAudioAnswerBytes];
  for (size_t a = 0; a < answers; ++a) {
    stream.NextAnswer(answer);
    for (int k = 0; k < 4; ++k) {
      ImaDecodeState s{};
      s.source = answer + 8 + 256 * k;
      s.destination = pcm.data() + (a * 4 + k) * kImaDecodedBytes;
      DecodeImaBlock(&s);
    }
  }
  return pcm;
}

// A UDP endpoint of the test on a loopback address (port 0: any).
class Udp {
 public:
  explicit Udp(const char* address, uint16_t port = 0)
      : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Udp() { close(fd_); }
  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  // The next datagram within timeout_ms; empty when none came.
  std::string Receive(int timeout_ms, sockaddr_in* from = nullptr) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return {};
    char buf[2048];
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&a), &len);
    if (from != nullptr) *from = a;
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  void SendTo(const std::string& data, const sockaddr_in& to) {
    sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

 private:
  int fd_;
  bool ok_ = false;
  uint16_t port_ = 0;
};

TEST_F(AudioExchange, PlaysTheCameraSoundInOrderWithoutGaps) {
  const std::string played = drive_.Path("played.raw");
  env_.Set("SDL_AUDIODRIVER", "disk");
  env_.Set("SDL_DISKAUDIOFILE", played);
  StartCamera();
  auto vs = StartViewer();
  ASSERT_TRUE(WaitFor([&] { return cam_.Status().audio_answers >= 12; }, 10000));
  // Playback starts after some silence; the first answers then play back to back.
  const size_t probe = 4 * kImaDecodedBytes;
  const std::vector<uint8_t> first_answers = ExpectedPcm(12);
  EXPECT_TRUE(WaitFor(
      [&] { return PlayedInOrder(ReadBytes(played), first_answers, probe) >= 6 * probe; }, 20000));
  StopPromptly(*vs);
  cam_.Stop();

  const std::vector<uint8_t> file = ReadBytes(played);
  const std::vector<uint8_t> expected = ExpectedPcm(cam_.Status().audio_answers);
  std::vector<uint8_t>::const_iterator start;
  const size_t matched = PlayedInOrder(file, expected, probe, &start);
  ASSERT_NE(start, file.end()) << "the first answer was never played";
  EXPECT_GE(matched, 6 * probe) << "several answers play back to back, in order";
  // Whatever follows the played sound is the device's silence after Stop, never other sound.
  for (auto it = start + matched; it < file.end(); ++it) ASSERT_EQ(*it, 0);
}

TEST_F(AudioExchange, StopAsFirstAnswerPlaysNothingAndLeavesThePlayerIdle) {
  env_.Set("SDL_AUDIODRIVER", "dummy");
  StartCamera(/*stop_after=*/0);
  auto vs = StartViewer();
  ASSERT_TRUE(WaitFor([&] { return vs->audio_thread.load() == nullptr; }, 5000));
  EXPECT_EQ(cam_.Status().audio_stops, 1u);
  EXPECT_EQ(vs->audio_slot_index.load(), 0);
  EXPECT_TRUE(test::HoldsFor([&] { return vs->player_thread.load() != nullptr; }, 300))
      << "the player waits for two answers until Stop";
  EXPECT_EQ(vs->wave_out, nullptr);
  StopPromptly(*vs);
}

TEST_F(AudioExchange, SilentCameraGetsRepeatsAndTheExchangeEndsAfter150) {
  env_.Set("SDL_AUDIODRIVER", "dummy");
  keepalive_interval_ms_ = 10;
  StartCamera(-1, /*silent_after=*/0);
  auto vs = StartViewer("127.0.0.1", /*video_on=*/1);
  ASSERT_TRUE(WaitFor([&] { return AudioRequests() >= 151; }, 20000));
  // The request and 150 repeats, then the exchange is given up; the next one begins 2 s later.
  EXPECT_TRUE(test::HoldsFor([&] { return AudioRequests() == 151u; }, 1000));
  EXPECT_TRUE(WaitFor([&] { return AudioRequests() > 151u; }, 5000)) << "a new exchange asks";
  EXPECT_NE(vs->audio_thread.load(), nullptr);
  EXPECT_NE(vs->receiver_thread.load(), nullptr) << "video goes on";
  StopPromptly(*vs);
}

// A camera gone for longer than the keep-alive's minute (killed, then started again on the same
// ports): the sound comes back with it, the player never having stopped.
TEST_F(AudioExchange, SoundComesBackWhenTheCameraAnswersAgain) {
  env_.Set("SDL_AUDIODRIVER", "dummy");
  keepalive_interval_ms_ = 10;
  StartCamera();
  const uint16_t audio_port = cam_.audio_port();
  auto vs = StartViewer("127.0.0.1", /*video_on=*/1);
  // More answers than the four slots hold: the player is playing them.
  ASSERT_TRUE(WaitFor([&] { return cam_.Status().audio_answers >= 8; }, 10000));
  cam_.Stop();
  {
    // Its port stays silent: the pending request and 150 repeats go unanswered, then a new
    // exchange asks again.
    Udp gone("127.0.0.1", audio_port);
    ASSERT_TRUE(gone.ok());
    int requests = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (requests < 152 && Clock::now() < deadline) {
      if (gone.Receive(100) == "AUDIO") ++requests;
    }
    ASSERT_GE(requests, 152) << "requests while the camera was gone";
  }
  CamsimOptions o;
  o.port = 0;
  o.audio_port = audio_port;
  std::string error;
  ASSERT_TRUE(cam_.Start(o, &error)) << error;
  ASSERT_TRUE(WaitFor([&] { return cam_.Status().audio_answers >= 8; }, 15000))
      << "answers after the restart: " << cam_.Status().audio_answers;
  EXPECT_NE(vs->player_thread.load(), nullptr) << "the player plays on";
  EXPECT_NE(vs->audio_thread.load(), nullptr);
  StopPromptly(*vs);
}

TEST_F(AudioExchange, RepeatsAreSpacedByTheWatchInterval) {
  env_.Set("SDL_AUDIODRIVER", "dummy");
  StartCamera(-1, /*silent_after=*/0);
  // The request, then repeats at about 400, 800 and 1200 ms: a load can only stretch the
  // spacing, so the fourth comes at least three intervals after the start.
  const auto first = Clock::now();
  auto vs = StartViewer();
  ASSERT_TRUE(WaitFor([&] { return AudioRequests() >= 4; }, 20000));
  EXPECT_GE(Clock::now() - first, std::chrono::milliseconds(3 * 400 - 50));
  StopPromptly(*vs);
}

TEST_F(AudioExchange, AudioOffPausesWithoutEndingTheExchange) {
  env_.Set("SDL_AUDIODRIVER", "dummy");
  StartCamera();
  auto vs = StartViewer();
  ASSERT_TRUE(WaitFor([&] { return AudioRequests() >= 3; }, 5000));
  vs->audio_on.store(0);
  // A request on its way when the switch went off still lands; then none for over two
  // intervals.
  const uint64_t paused_at = test::SettledValue([&] { return AudioRequests(); }, 500, 10000);
  EXPECT_TRUE(test::HoldsFor([&] { return AudioRequests() == paused_at; }, 1000));
  EXPECT_NE(vs->audio_thread.load(), nullptr);
  vs->audio_on.store(1);
  EXPECT_TRUE(WaitFor([&] { return AudioRequests() > paused_at; }, 5000));
  StopPromptly(*vs);
}

TEST_F(AudioExchange, UnresolvableHostEndsAudioWhileVideoGoesOn) {
  env_.Set("SDL_AUDIODRIVER", "dummy");
  auto vs = StartViewer(kUnresolvableHost, /*video_on=*/1);
  ASSERT_TRUE(WaitFor([&] { return vs->audio_thread.load() == nullptr; }, 5000));
  EXPECT_EQ(vs->keepalive_thread.load(), nullptr);
  EXPECT_NE(vs->decoder_thread.load(), nullptr);
  StopPromptly(*vs);
}

TEST_F(AudioExchange, RefusedDeviceEndsThePlayer) {
  env_.Set("SDL_AUDIODRIVER", "no-such-driver");
  StartCamera();
  auto vs = StartViewer();
  ASSERT_TRUE(WaitFor([&] { return vs->player_thread.load() == nullptr; }, 5000))
      << "answers " << cam_.Status().audio_answers << " index " << vs->audio_slot_index.load();
  EXPECT_EQ(vs->wave_out, nullptr);
  // With nobody playing, the receiver fills the four slots, takes a fifth answer and then
  // waits for a free slot without asking again.
  ASSERT_TRUE(WaitFor([&] { return cam_.Status().audio_answers == 5; }, 5000));
  EXPECT_TRUE(test::HoldsFor([&] { return AudioRequests() == 5u; }, 500));
  EXPECT_EQ(vs->audio_slot_index.load(), 0);
  StopPromptly(*vs);
}

TEST_F(AudioExchange, StopWhileAReceiveIsPendingIsPrompt) {
  env_.Set("SDL_AUDIODRIVER", "dummy");
  StartCamera(-1, /*silent_after=*/2);
  auto vs = StartViewer();
  ASSERT_TRUE(WaitFor([&] { return AudioRequests() >= 3; }, 5000));
  StopPromptly(*vs);
}

// Only the camera's address may answer: a "STOP" from anyone else must not end the sound, and
// the requests must not follow a stranger. The camera itself may answer from another port.
TEST_F(AudioExchange, DatagramsFromOtherAddressesAreIgnored) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Udp camera("127.0.0.1");
  Udp camera_other_port("127.0.0.1");
  Udp stranger("127.0.0.2");
  if (!stranger.ok()) GTEST_SKIP() << "127.0.0.2 cannot be bound here";
  ASSERT_TRUE(camera.ok() && camera_other_port.ok());
  auto vs = std::make_shared<ViewerState>();
  vs->host.Assign("127.0.0.1");
  vs->audio_port.store(camera.port());
  vs->audio_on.store(1);
  Start(*vs);
  sockaddr_in viewer{};
  ASSERT_EQ(camera.Receive(3000, &viewer), "AUDIO");

  stranger.SendTo(std::string("STOP", 5), viewer);
  stranger.SendTo(std::string(kAudioAnswerSize, '\0'), viewer);
  camera_other_port.SendTo(std::string(kAudioAnswerSize, '\0'), viewer);
  // The camera's answer is taken and the next request goes to the port it came from.
  EXPECT_EQ(camera_other_port.Receive(3000), "AUDIO");
  EXPECT_EQ(vs->audio_slot_index.load(), 1) << "one answer decoded, the stranger's not";
  EXPECT_NE(vs->audio_thread.load(), nullptr) << "the stranger's STOP did not end the sound";
  EXPECT_EQ(stranger.Receive(200), "") << "no request went to the stranger";
  StopPromptly(*vs);
}

}  // namespace
}  // namespace ovix
