// The wave-out layer over SDL's disk driver (which records exactly the bytes played) and dummy
// driver: buffers are played in write order, each reported done once, from the audio thread;
// reset hands back everything pending before it returns; refusals leave nothing open.
#include "platform/wave_out.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/scoped_env.h"

namespace ovix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kWaitLimit = 20s;  // generous for sanitizer builds; never reached when working

using test::ScopedEnv;

// Collects what the device reports.
struct Listener {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<uint32_t> messages;
  std::vector<WaveHeader*> done;
  std::vector<std::thread::id> done_threads;
  bool late_message = false;  // anything after kMmWomClose
  WaveOut* device_seen = nullptr;
  // Widens the window in which a reset can meet the audio thread halfway through its reports.
  std::chrono::microseconds report_delay{0};

  static void Callback(WaveOut* dev, uint32_t msg, uintptr_t instance, uintptr_t param1,
                       uintptr_t) {
    auto* self = reinterpret_cast<Listener*>(instance);
    if (msg == kMmWomDone && self->report_delay.count() > 0) {
      std::this_thread::sleep_for(self->report_delay);
    }
    std::lock_guard<std::mutex> lock(self->mu);
    if (!self->messages.empty() && self->messages.back() == kMmWomClose) self->late_message = true;
    self->messages.push_back(msg);
    self->device_seen = dev;
    if (msg == kMmWomDone) {
      self->done.push_back(reinterpret_cast<WaveHeader*>(param1));
      self->done_threads.push_back(std::this_thread::get_id());
    }
    self->cv.notify_all();
  }

  bool WaitForDone(size_t n) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, kWaitLimit, [&] { return done.size() >= n; });
  }
  size_t DoneCount() {
    std::lock_guard<std::mutex> lock(mu);
    return done.size();
  }
};

// Buffers whose bytes are never 0, so that the silence SDL plays around them stands out.
std::vector<std::vector<uint8_t>> MakeBuffers(std::initializer_list<size_t> sizes, uint8_t seed) {
  std::vector<std::vector<uint8_t>> out;
  uint32_t x = seed;
  for (size_t size : sizes) {
    std::vector<uint8_t> b(size);
    for (auto& byte : b) {
      x = x * 1103515245u + 12345u;
      byte = static_cast<uint8_t>(1 + (x >> 16) % 255);
    }
    out.push_back(std::move(b));
  }
  return out;
}

std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>>& buffers, size_t from = 0,
                            size_t to = SIZE_MAX) {
  std::vector<uint8_t> all;
  for (size_t i = from; i < std::min(to, buffers.size()); ++i) {
    all.insert(all.end(), buffers[i].begin(), buffers[i].end());
  }
  return all;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the disk driver wrote, without the silence before the first and after the last sound.
std::vector<uint8_t> Trimmed(const std::vector<uint8_t>& played) {
  auto first = std::find_if(played.begin(), played.end(), [](uint8_t b) { return b != 0; });
  auto last = std::find_if(played.rbegin(), played.rend(), [](uint8_t b) { return b != 0; });
  if (first == played.end()) return {};
  return {first, last.base()};
}

class WaveOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ovix-waveout-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Disk driver into played.raw; delay_ms per period of the device (SDL's own pace otherwise).
  void UseDisk(int delay_ms) {
    env_.Set("SDL_AUDIODRIVER", "disk");
    env_.Set("SDL_DISKAUDIOFILE", (dir_ / "played.raw").string());
    env_.Set("SDL_DISKAUDIODELAY", std::to_string(delay_ms));
  }
  std::vector<uint8_t> Played() { return ReadFile(dir_ / "played.raw"); }

  WaveOut* Open() {
    WaveOut* dev = nullptr;
    EXPECT_EQ(WaveOutOpen(&dev, MakePcmFormat(1, 11025, 16), &Listener::Callback,
                          reinterpret_cast<uintptr_t>(&listener_)),
              kMmSysErrNoError);
    return dev;
  }

  // Headers over the buffers, prepared.
  std::vector<WaveHeader> Headers(WaveOut* dev, std::vector<std::vector<uint8_t>>& buffers) {
    std::vector<WaveHeader> headers(buffers.size());
    for (size_t i = 0; i < buffers.size(); ++i) {
      headers[i] = WaveHeader{};
      headers[i].data = buffers[i].data();
      headers[i].buffer_length = static_cast<uint32_t>(buffers[i].size());
      headers[i].loops = 1;
      EXPECT_EQ(WaveOutPrepareHeader(dev, &headers[i]), kMmSysErrNoError);
    }
    return headers;
  }

  void ExpectDoneInOrder(const std::vector<WaveHeader*>& expected) {
    std::lock_guard<std::mutex> lock(listener_.mu);
    EXPECT_EQ(listener_.done, expected);
  }

  fs::path dir_;
  ScopedEnv env_;
  Listener listener_;
};

std::vector<WaveHeader*> Pointers(std::vector<WaveHeader>& headers) {
  std::vector<WaveHeader*> p;
  for (auto& h : headers) p.push_back(&h);
  return p;
}

TEST_F(WaveOutTest, DiskDriverPlaysEveryByteInWriteOrder) {
  UseDisk(1);
  // Lengths around the device's period (1024 bytes): shorter, longer, uneven, empty.
  auto buffers = MakeBuffers({4040, 100, 1024, 3000, 0, 4040, 2, 5000}, 1);
  WaveOut* dev = Open();
  ASSERT_NE(dev, nullptr);
  auto headers = Headers(dev, buffers);
  // Held while writing, so that nothing starves between the buffers.
  ASSERT_EQ(WaveOutPause(dev), kMmSysErrNoError);
  for (auto& h : headers) {
    ASSERT_EQ(WaveOutWrite(dev, &h), kMmSysErrNoError);
    EXPECT_TRUE(h.flags & kWhdrInQueue);
  }
  ASSERT_EQ(WaveOutRestart(dev), kMmSysErrNoError);
  ASSERT_TRUE(listener_.WaitForDone(headers.size()));
  ASSERT_EQ(WaveOutClose(dev), kMmSysErrNoError);

  ExpectDoneInOrder(Pointers(headers));
  for (auto& h : headers) EXPECT_EQ(h.flags, kWhdrPrepared | kWhdrDone);
  {
    std::lock_guard<std::mutex> lock(listener_.mu);
    for (auto id : listener_.done_threads) EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(listener_.messages.front(), kMmWomOpen);
    EXPECT_EQ(listener_.messages.back(), kMmWomClose);
    EXPECT_EQ(listener_.device_seen, dev);
  }
  const auto played = Played();
  EXPECT_EQ(Trimmed(played), Concat(buffers));
}

// The player's pattern: four headers in rotation, each rewritten from another thread as soon as
// it is reported done; the sound has no gap once it started.
TEST_F(WaveOutTest, RotatingHeadersPlayWithoutGaps) {
  UseDisk(25);  // about twice real time; three queued buffers are 300 ms ahead
  constexpr size_t kSlots = 4, kTotal = 20, kSlotBytes = 4040;
  std::vector<std::vector<uint8_t>> all;
  for (size_t i = 0; i < kTotal; ++i) all.push_back(MakeBuffers({kSlotBytes}, 10 + i)[0]);
  std::vector<std::vector<uint8_t>> slots(kSlots, std::vector<uint8_t>(kSlotBytes));

  WaveOut* dev = Open();
  ASSERT_NE(dev, nullptr);
  auto headers = Headers(dev, slots);
  size_t written = 0;
  std::vector<WaveHeader*> order;
  auto write = [&](WaveHeader& h) {
    std::copy(all[written].begin(), all[written].end(), h.data);
    ++written;
    order.push_back(&h);
    ASSERT_EQ(WaveOutWrite(dev, &h), kMmSysErrNoError);
  };
  for (auto& h : headers) write(h);
  for (size_t finished = 1; finished <= kTotal; ++finished) {
    ASSERT_TRUE(listener_.WaitForDone(finished)) << finished;
    if (written < kTotal) write(headers[(finished - 1) % kSlots]);
  }
  ASSERT_EQ(WaveOutClose(dev), kMmSysErrNoError);
  ExpectDoneInOrder(order);
  EXPECT_EQ(Trimmed(Played()), Concat(all));
}

TEST_F(WaveOutTest, ResetHandsBackEveryPendingBufferBeforeReturning) {
  UseDisk(20);
  auto buffers = MakeBuffers({4040, 4040, 4040, 4040, 4040, 4040, 600, 700}, 2);
  WaveOut* dev = Open();
  ASSERT_NE(dev, nullptr);
  auto headers = Headers(dev, buffers);
  for (size_t i = 0; i < 6; ++i) ASSERT_EQ(WaveOutWrite(dev, &headers[i]), kMmSysErrNoError);
  ASSERT_TRUE(listener_.WaitForDone(1));
  ASSERT_EQ(WaveOutReset(dev), kMmSysErrNoError);
  auto first_six = Pointers(headers);
  first_six.resize(6);
  ExpectDoneInOrder(first_six);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(headers[i].flags, kWhdrPrepared | kWhdrDone);

  // The device goes on with what is written after the reset.
  ASSERT_EQ(WaveOutWrite(dev, &headers[6]), kMmSysErrNoError);
  ASSERT_EQ(WaveOutWrite(dev, &headers[7]), kMmSysErrNoError);
  ASSERT_TRUE(listener_.WaitForDone(8));
  ASSERT_EQ(WaveOutClose(dev), kMmSysErrNoError);
  ExpectDoneInOrder(Pointers(headers));

  // Played: the start of the first six (at least the first buffer whole), then the last two.
  auto played = Trimmed(Played());
  const auto tail = Concat(buffers, 6);
  ASSERT_GE(played.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), played.end() - tail.size()));
  played.resize(played.size() - tail.size());
  played = Trimmed(played);
  const auto before = Concat(buffers, 0, 6);
  ASSERT_GE(played.size(), buffers[0].size());
  ASSERT_LE(played.size(), before.size());
  EXPECT_TRUE(std::equal(played.begin(), played.end(), before.begin()));
}

// Resets and closes racing the audio thread's own reports: still each buffer once, in order.
TEST_F(WaveOutTest, ResetAndCloseWhileTheDeviceReports) {
  env_.Set("SDL_AUDIODRIVER", "disk");
  env_.Set("SDL_DISKAUDIOFILE", "/dev/null");
  env_.Set("SDL_DISKAUDIODELAY", "0");
  auto buffers = MakeBuffers({300, 500, 700, 900}, 3);
  listener_.report_delay = 300us;
  for (int round = 0; round < 5; ++round) {
    WaveOut* dev = Open();
    ASSERT_NE(dev, nullptr);
    auto headers = Headers(dev, buffers);
    std::vector<WaveHeader*> expected;
    for (int i = 0; i < 60; ++i) {
      for (auto& h : headers) {
        ASSERT_EQ(WaveOutWrite(dev, &h), kMmSysErrNoError);
        expected.push_back(&h);
      }
      if (i % 3 == 0) std::this_thread::yield();
      if (i % 2 == 0) {
        ASSERT_EQ(WaveOutReset(dev), kMmSysErrNoError);
      } else {
        ASSERT_TRUE(listener_.WaitForDone(expected.size()));
      }
      EXPECT_EQ(listener_.DoneCount(), expected.size());
    }
    ASSERT_EQ(WaveOutClose(dev), kMmSysErrNoError);
    ExpectDoneInOrder(expected);
    std::lock_guard<std::mutex> lock(listener_.mu);
    EXPECT_FALSE(listener_.late_message);
    listener_.done.clear();
    listener_.messages.clear();
  }
}

// A muted instance's device takes its buffers at the same pace and reports them as before, but
// plays silence; unmuted, the next buffers are heard.
TEST_F(WaveOutTest, MutedInstancePlaysSilenceAndStillReportsEveryBuffer) {
  UseDisk(1);
  const auto instance = reinterpret_cast<uintptr_t>(&listener_);
  struct Unmute {
    uintptr_t instance;
    ~Unmute() { WaveOutMuteInstance(instance, false); }
  } unmute{instance};
  // Muted before the device opens: it starts muted.
  WaveOutMuteInstance(instance, true);
  EXPECT_TRUE(WaveOutInstanceMuted(instance));
  EXPECT_FALSE(WaveOutInstanceMuted(instance + 1));
  auto muted = MakeBuffers({4040, 1024, 3000}, 7);
  auto heard = MakeBuffers({2000, 4040}, 9);
  WaveOut* dev = Open();
  ASSERT_NE(dev, nullptr);
  auto muted_headers = Headers(dev, muted);
  auto heard_headers = Headers(dev, heard);
  for (auto& h : muted_headers) ASSERT_EQ(WaveOutWrite(dev, &h), kMmSysErrNoError);
  ASSERT_TRUE(listener_.WaitForDone(muted_headers.size()));
  WaveOutMuteInstance(instance, false);
  ASSERT_EQ(WaveOutPause(dev), kMmSysErrNoError);
  for (auto& h : heard_headers) ASSERT_EQ(WaveOutWrite(dev, &h), kMmSysErrNoError);
  ASSERT_EQ(WaveOutRestart(dev), kMmSysErrNoError);
  ASSERT_TRUE(listener_.WaitForDone(muted_headers.size() + heard_headers.size()));
  ASSERT_EQ(WaveOutClose(dev), kMmSysErrNoError);
  std::vector<WaveHeader*> order = Pointers(muted_headers);
  for (auto& h : heard_headers) order.push_back(&h);
  ExpectDoneInOrder(order);
  // Only the buffers written after the unmute were played; the muted ones left silence.
  EXPECT_EQ(Trimmed(Played()), Concat(heard));
}

TEST_F(WaveOutTest, DummyDriverReportsBuffersDone) {
  env_.Set("SDL_AUDIODRIVER", "dummy");
  auto buffers = MakeBuffers({1000, 1500, 2000}, 4);
  WaveOut* dev = Open();
  ASSERT_NE(dev, nullptr);
  auto headers = Headers(dev, buffers);
  for (auto& h : headers) ASSERT_EQ(WaveOutWrite(dev, &h), kMmSysErrNoError);
  ASSERT_TRUE(listener_.WaitForDone(3));
  ASSERT_EQ(WaveOutClose(dev), kMmSysErrNoError);
  ExpectDoneInOrder(Pointers(headers));
  std::lock_guard<std::mutex> lock(listener_.mu);
  for (auto id : listener_.done_threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(WaveOutTest, HeaderMisuseIsRefused) {
  UseDisk(5);
  auto buffers = MakeBuffers({2000, 2000}, 5);
  WaveOut* dev = Open();
  ASSERT_NE(dev, nullptr);
  ASSERT_EQ(WaveOutPause(dev), kMmSysErrNoError);
  WaveHeader unprepared{};
  unprepared.data = buffers[0].data();
  unprepared.buffer_length = 2000;
  EXPECT_EQ(WaveOutWrite(dev, &unprepared), kWaveErrUnprepared);
  WaveHeader no_data{};
  no_data.buffer_length = 10;
  no_data.flags = kWhdrPrepared;
  EXPECT_EQ(WaveOutWrite(dev, &no_data), kMmSysErrInvalParam);

  auto headers = Headers(dev, buffers);
  ASSERT_EQ(WaveOutWrite(dev, &headers[0]), kMmSysErrNoError);
  EXPECT_EQ(WaveOutWrite(dev, &headers[0]), kWaveErrStillPlaying);
  EXPECT_EQ(WaveOutUnprepareHeader(dev, &headers[0]), kWaveErrStillPlaying);
  EXPECT_EQ(WaveOutClose(dev), kWaveErrStillPlaying);
  EXPECT_EQ(listener_.DoneCount(), 0u) << "paused: nothing played";
  ASSERT_EQ(WaveOutReset(dev), kMmSysErrNoError);
  EXPECT_EQ(listener_.DoneCount(), 1u);
  EXPECT_EQ(WaveOutUnprepareHeader(dev, &headers[0]), kMmSysErrNoError);
  EXPECT_EQ(headers[0].flags, kWhdrDone);
  EXPECT_EQ(WaveOutClose(dev), kMmSysErrNoError);
  EXPECT_EQ(Trimmed(Played()), std::vector<uint8_t>{});
}

TEST_F(WaveOutTest, RefusedOpenLeavesNothingOpen) {
  struct Case {
    const char* what;
    PcmFormat format;
    const char* driver;
    uint32_t result;
  };
  PcmFormat adpcm = MakePcmFormat(1, 11025, 16);
  adpcm.format_tag = 0x11;
  PcmFormat wrong_align = MakePcmFormat(1, 11025, 16);
  wrong_align.block_align = 4;
  const Case cases[] = {
      {"compressed format", adpcm, "disk", kWaveErrBadFormat},
      {"24-bit samples", MakePcmFormat(1, 11025, 24), "disk", kWaveErrBadFormat},
      {"three channels", MakePcmFormat(3, 11025, 16), "disk", kWaveErrBadFormat},
      {"inconsistent block align", wrong_align, "disk", kWaveErrBadFormat},
      {"no such driver", MakePcmFormat(1, 11025, 16), "ovix-no-such-driver", kMmSysErrNoDriver},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv env;
    env.Set("SDL_AUDIODRIVER", c.driver);
    env.Set("SDL_DISKAUDIOFILE", "/dev/null");
    WaveOut* dev = reinterpret_cast<WaveOut*>(uintptr_t{1});
    EXPECT_EQ(
        WaveOutOpen(&dev, c.format, &Listener::Callback, reinterpret_cast<uintptr_t>(&listener_)),
        c.result);
    EXPECT_EQ(dev, nullptr);
  }
  EXPECT_TRUE(listener_.messages.empty());

  // A refusal leaves the layer usable: the next open picks up the driver asked for now.
  env_.Set("SDL_AUDIODRIVER", "dummy");
  WaveOut* dev = Open();
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(WaveOutClose(dev), kMmSysErrNoError);
}

}  // namespace
}  // namespace ovix
