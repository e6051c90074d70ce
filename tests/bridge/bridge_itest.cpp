// ovix-bridge as its clients use it: simulated cameras on loopback, the bridge as a program, and
// clients that read its streams, its list and its sound, send its commands, or misbehave.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "apps/cameras/camera_list.h"
#include "tests/bridge/bridge_rig.h"
#include "tests/common/ffprobe.h"

namespace ovix {
namespace {

using test::BridgeRun;
using test::CameraField;
using test::Get;
using test::MjpegReader;
using test::SimCamera;
using test::WaitFor;

// Bounds every wait on the running bridge and its cameras, so a test that hangs fails instead of
// blocking.
constexpr int kWaitMs = 30000;

// Polls with a fresh GET /cameras on each try until the camera's key reads value. Returns false
// once kWaitMs pass.
bool CameraReads(BridgeRun& bridge, const std::string& camera, const std::string& key,
                 const std::string& value) {
  return WaitFor(
      [&] { return CameraField(Get(bridge.port(), "/cameras").body, camera, key) == value; },
      kWaitMs);
}

// The camera's picture count as the list reports it. A missing camera or field gives "", which
// atoll turns into 0.
int64_t Pictures(BridgeRun& bridge, const std::string& camera) {
  return std::atoll(CameraField(Get(bridge.port(), "/cameras").body, camera, "pictures").c_str());
}

TEST(Bridge, ServesTheCamerasOwnPicturesItsSoundAndTheList) {
  SimCamera camera;
  ASSERT_TRUE(camera.Start());
  BridgeRun bridge({"door=" + camera.Address()});
  ASSERT_NE(bridge.port(), 0) << bridge.run().out() << bridge.run().err();
  // Waits for the live state, because the list fields checked below are only filled once pictures
  // arrive.
  ASSERT_TRUE(CameraReads(bridge, "door", "state", "live")) << Get(bridge.port(), "/cameras").body;
  // The rate is known after a few pictures.
  ASSERT_TRUE(WaitFor([&] { return Pictures(bridge, "door") > 10; }, kWaitMs));

  const test::Reply list = Get(bridge.port(), "/cameras");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.Header("Content-Type"), "application/json");
  EXPECT_EQ(CameraField(list.body, "door", "status"), "live");
  EXPECT_EQ(CameraField(list.body, "door", "width"), "640");
  EXPECT_EQ(CameraField(list.body, "door", "height"), "480");
  EXPECT_GT(std::atof(CameraField(list.body, "door", "fps").c_str()), 5.0) << list.body;
  EXPECT_NE(CameraField(list.body, "door", "last_picture_ms"), "null");
  EXPECT_EQ(CameraField(list.body, "door", "sound"), "true");

  // The snapshot is the camera's JPEG as it came: a whole file that ffprobe reads at its size.
  const test::Reply snapshot = Get(bridge.port(), "/cameras/door/snapshot.jpg");
  ASSERT_EQ(snapshot.status, 200);
  EXPECT_EQ(snapshot.Header("Content-Type"), "image/jpeg");
  const std::string shot = bridge.dir() + "/snapshot.jpg";
  // The body is written to a file because ffprobe reads it from disk.
  std::ofstream(shot, std::ios::binary) << snapshot.body;
  const test::Probe still = test::ProbeFile(shot);
  ASSERT_TRUE(still.ok && !still.streams.empty()) << still.output;
  EXPECT_EQ(still.streams[0].codec_name, "mjpeg");
  EXPECT_EQ(still.streams[0].width, 640);

  // The stream: every part a whole JPEG, and ffprobe reads pictures from it.
  {
    MjpegReader reader(bridge.port(), "/cameras/door/stream.mjpg");
    // Waits for 25 parts that the reader found whole, then checks that none were malformed.
    ASSERT_TRUE(WaitFor([&] { return reader.pictures() >= 25; }, kWaitMs)) << reader.pictures();
    EXPECT_EQ(reader.bad(), 0);
    EXPECT_NE(reader.head().find("multipart/x-mixed-replace; boundary=ovixframe"),
              std::string::npos)
        << reader.head();
  }
  std::string out;
  const std::string url =
      "http://127.0.0.1:" + std::to_string(bridge.port()) + "/cameras/door/stream.mjpg";
  // read_intervals %+#10 has ffprobe decode the first 10 frames of the endless stream and stop.
  // nb_read_frames=10 shows all ten decoded as MJPEG.
  ASSERT_EQ(test::RunCapture("ffprobe -v error -select_streams v:0 -count_frames -read_intervals "
                             "%+#10 -show_entries stream=codec_name,width,height,nb_read_frames "
                             "-of default=nw=1 '" +
                                 url + "' 2>&1",
                             &out),
            0)
      << out;
  EXPECT_NE(out.find("codec_name=mjpeg"), std::string::npos) << out;
  EXPECT_NE(out.find("width=640"), std::string::npos) << out;
  EXPECT_NE(out.find("nb_read_frames=10"), std::string::npos) << out;

  // The sound: a 16-bit mono WAV at the camera's rate, whose samples keep coming.
  const int fd = test::Connect(bridge.port());
  ASSERT_GE(fd, 0);
  test::SendText(fd, "GET /cameras/door/audio.wav HTTP/1.0\r\n\r\n");
  std::string wav;
  char buffer[8192];
  // Non-blocking reads until the reply holds more than the 44-byte header plus one second of
  // 16-bit samples (11025 * 2 = 22050 bytes), with 2000 more bytes for the HTTP head: 24094 bytes
  // in all.
  ASSERT_TRUE(WaitFor(
      [&] {
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) wav.append(buffer, static_cast<size_t>(n));
        return wav.size() > 2000 + 44 + 11025 * 2;
      },
      kWaitMs))
      << wav.size();
  close(fd);
  const test::Reply sound = test::ParseReply(wav);
  EXPECT_EQ(sound.status, 200);
  EXPECT_EQ(sound.Header("Content-Type"), "audio/wav");
  const std::string& b = sound.body;
  ASSERT_GT(b.size(), 44u + 11025 * 2);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  // Each byte is cast to uint8_t before combining, so a char above 0x7F does not sign-extend into
  // the high bits.
  auto le16 = [&](size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
  };
  // These offsets belong to the 44-byte PCM header. Offset 24 holds only the low half of the
  // 32-bit rate, which is enough because 11025 fits in 16 bits.
  EXPECT_EQ(le16(20), 1);  // PCM
  EXPECT_EQ(le16(22), 1);  // mono
  EXPECT_EQ(le16(24), 11025);
  EXPECT_EQ(le16(34), 16);  // bits
  EXPECT_EQ(b.substr(36, 4), "data");
  int loud = 0;
  // Counts samples louder than 500 in magnitude. Silence or a stalled feed would leave the count
  // at or near zero.
  for (size_t at = 44; at + 1 < b.size(); at += 2)
    loud += std::abs(static_cast<int16_t>(le16(at))) > 500;
  EXPECT_GT(loud, 1000) << "the camera's tone should be heard";
}

TEST(Bridge, TellsEachCamerasStatusInTheWindowsWords) {
  SimCamera door, locked;
  ASSERT_TRUE(door.Start());
  // The locked camera requires the account admin with its password, and the bridge is given no
  // credentials for it.
  ASSERT_TRUE(locked.Start(1, "admin"));
  // Nothing listens on port 9 of loopback.
  BridgeRun bridge({"door=" + door.Address(), "locked=" + locked.Address(), "nothing=127.0.0.1:9"});
  ASSERT_NE(bridge.port(), 0) << bridge.run().out();
  EXPECT_TRUE(CameraReads(bridge, "door", "status", "live"));
  EXPECT_TRUE(CameraReads(bridge, "locked", "status", "refused account"));
  EXPECT_TRUE(CameraReads(bridge, "nothing", "status", "no signal"));
  // A camera that goes away reads "no signal", and the log says so once.
  door.sim.Stop();
  EXPECT_TRUE(CameraReads(bridge, "door", "status", "no signal"));
  EXPECT_TRUE(bridge.WaitForLog("door: no signal"));
  // The list keeps two spellings: status holds the window's words ("no signal") and state holds
  // the key form ("no_signal").
  EXPECT_EQ(CameraField(Get(bridge.port(), "/cameras").body, "door", "state"), "no_signal");
}

TEST(Bridge, RefusesWhatIsNotItsOwnWithTheRightStatusAndOneLogLine) {
  SimCamera camera;
  ASSERT_TRUE(camera.Start());
  BridgeRun bridge({"door=" + camera.Address()});
  ASSERT_NE(bridge.port(), 0);
  std::string many_headers;
  // Sixty header lines and one 64 KiB header line are built so each breaks a different limit.
  for (int i = 0; i < 60; ++i) many_headers += "X-Header-" + std::to_string(i) + ": x\r\n";
  const std::string huge_header = "X-Big: " + std::string(64 * 1024, 'a') + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"dot-dot path", "GET /cameras/../../etc/passwd HTTP/1.0\r\n\r\n", 400},
      {"escaped dot-dot", "GET /cameras/door/%2e%2e/%2e%2e/x HTTP/1.0\r\n\r\n", 400},
      {"empty segment", "GET //cameras HTTP/1.0\r\n\r\n", 400},
      {"unknown route", "GET /etc/passwd HTTP/1.0\r\n\r\n", 404},
      {"unknown camera", "GET /cameras/gate/snapshot.jpg HTTP/1.0\r\n\r\n", 404},
      {"unknown file", "GET /cameras/door/index.html HTTP/1.0\r\n\r\n", 404},
      {"method", "DELETE /cameras HTTP/1.0\r\n\r\n", 405},
      {"turn without direction", "POST /cameras/door/turn HTTP/1.0\r\n\r\n", 400},
      {"unknown command", "POST /cameras/door/explode HTTP/1.0\r\n\r\n", 404},
      {"body too large", "POST /cameras/door/snapshot HTTP/1.0\r\nContent-Length: 100000\r\n\r\n",
       413},
      {"too many headers", "GET /cameras HTTP/1.0\r\n" + many_headers + "\r\n", 431},
      {"header too large", "GET /cameras HTTP/1.0\r\n" + huge_header + "\r\n", 431},
  };
  for (const Case& c : cases) {
    // The log is captured before each request so the check below can see that exactly this request
    // added a line.
    const std::string before = bridge.run().out();
    const test::Reply reply = test::Exchange(bridge.port(), c.request);
    EXPECT_EQ(reply.status, c.status) << c.what << "\n" << bridge.run().out();
    // Ours are logged in one line; the library's own refusals (the header too large) too.
    EXPECT_TRUE(
        WaitFor([&] { return test::Lines(bridge.run().out()) > test::Lines(before); }, 5000))
        << c.what;
  }
  // After every refusal, the bridge must still answer a normal request.
  EXPECT_EQ(Get(bridge.port(), "/cameras").status, 200);
}

TEST(Bridge, ClientsThatMisbehaveLeaveTheOthersStreamsWhole) {
  // A thousand idle connections need more descriptors than the usual first limit.
  rlimit old{};
  getrlimit(RLIMIT_NOFILE, &old);
  rlimit more = old;
  more.rlim_cur = std::min<rlim_t>(old.rlim_max, 4096);
  setrlimit(RLIMIT_NOFILE, &more);
  struct Restore {
    rlimit limit;
    ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{old};
  if (more.rlim_cur < 1200) GTEST_SKIP() << "needs 1200 open files; the hard limit is lower";

  SimCamera camera;
  ASSERT_TRUE(camera.Start());
  // --connections 2000 leaves room for the 1000 idle sockets and the misbehaving clients, so the
  // reader below is still admitted.
  BridgeRun bridge({"--connections", "2000", "door=" + camera.Address()});
  ASSERT_NE(bridge.port(), 0);
  ASSERT_TRUE(CameraReads(bridge, "door", "state", "live"));

  std::vector<int> idle;
  for (int i = 0; i < 1000; ++i) {
    const int fd = test::Connect(bridge.port());
    if (fd >= 0) idle.push_back(fd);
  }
  struct CloseAll {
    std::vector<int>& fds;
    ~CloseAll() {
      for (int fd : fds) close(fd);
    }
  } close_all{idle};
  EXPECT_EQ(idle.size(), 1000u);
  // A client that asks for the stream and never reads, with the smallest receive buffer.
  const int stuck = test::Connect(bridge.port());
  ASSERT_GE(stuck, 0);
  idle.push_back(stuck);
  test::SendText(stuck, "GET /cameras/door/stream.mjpg HTTP/1.0\r\n\r\n");
  // A slow-loris: a header line now and then, never the end of the request.
  const int loris = test::Connect(bridge.port());
  ASSERT_GE(loris, 0);
  idle.push_back(loris);
  test::SendText(loris, "GET /cameras HTTP/1.1\r\nHost: x\r\n");

  MjpegReader reader(bridge.port(), "/cameras/door/stream.mjpg");
  ASSERT_TRUE(WaitFor([&] { return reader.pictures() >= 5; }, kWaitMs));
  const int64_t feed_before = Pictures(bridge, "door");
  const int read_before = reader.pictures();
  for (int i = 0; i < 30; ++i) {
    test::SendText(loris, "X-Slow-" + std::to_string(i) + ": 1\r\n");
    test::WaitFor([] { return false; }, 100);
  }
  // Compares what the bridge took from the camera with what the reader got over the same window.
  // With a feed of 30, the reader must get at least 24.
  const int64_t feed_got = Pictures(bridge, "door") - feed_before;
  const int read_got = reader.pictures() - read_before;
  // The reading client gets the camera's pictures (a loaded machine may cost it a few).
  EXPECT_GT(feed_got, 20);
  EXPECT_GE(read_got, feed_got * 8 / 10) << "feed " << feed_got << ", read " << read_got;
  EXPECT_EQ(reader.bad(), 0);
  EXPECT_EQ(Get(bridge.port(), "/cameras").status, 200);
}

TEST(Bridge, ReloadsTheCameraListOnHangupAndKeepsTheStreamsOfUnchangedCameras) {
  SimCamera a, b, c;
  // Different scene numbers give the three cameras distinct pictures.
  ASSERT_TRUE(a.Start(0));
  ASSERT_TRUE(b.Start(1));
  ASSERT_TRUE(c.Start(2));
  // Builds a list entry pointing at the simulated camera's picture and sound ports on loopback.
  auto entry = [](const std::string& name, const SimCamera& cam) {
    CameraEntry e;
    e.name = name;
    e.host = "127.0.0.1";
    e.port = cam.sim.port();
    e.sound = true;
    e.audio_port = cam.sim.audio_port();
    return e;
  };
  test::TempDriveC holder;  // the configuration folder before the bridge's own
  const std::string list_path = holder.root() + "/cameras.toml";
  std::string error;
  CameraList list;
  list.cameras = {entry("a", a), entry("b", b)};
  ASSERT_TRUE(SaveCameraList(list_path, list, &error)) << error;

  BridgeRun bridge({"--cameras", list_path});
  ASSERT_NE(bridge.port(), 0) << bridge.run().out();
  ASSERT_TRUE(CameraReads(bridge, "a", "state", "live"));
  ASSERT_TRUE(CameraReads(bridge, "b", "state", "live"));
  MjpegReader on_a(bridge.port(), "/cameras/a/stream.mjpg");
  MjpegReader on_b(bridge.port(), "/cameras/b/stream.mjpg");
  ASSERT_TRUE(WaitFor([&] { return on_a.pictures() > 5 && on_b.pictures() > 5; }, kWaitMs));

  // b is swapped for c while a stays unchanged, then SIGHUP makes the bridge reread the file.
  list.cameras = {entry("a", a), entry("c", c)};
  ASSERT_TRUE(SaveCameraList(list_path, list, &error)) << error;
  bridge.run().Signal(SIGHUP);
  ASSERT_TRUE(bridge.WaitForLog("reload: 2 camera(s)"));
  EXPECT_TRUE(bridge.WaitForLog("b: removed"));
  EXPECT_TRUE(bridge.WaitForLog("c: added"));
  // An unchanged camera must be neither removed nor re-added, so no "a: removed" line may appear.
  EXPECT_EQ(bridge.run().out().find("a: removed"), std::string::npos);
  // a's stream goes on in the same connection; b's ends.
  const int after = on_a.pictures();
  EXPECT_TRUE(WaitFor([&] { return on_a.pictures() > after + 25; }, kWaitMs));
  EXPECT_FALSE(on_a.ended());
  EXPECT_TRUE(WaitFor([&] { return on_b.ended(); }, kWaitMs));
  EXPECT_EQ(on_a.bad(), 0);
  EXPECT_TRUE(CameraReads(bridge, "c", "state", "live"));
  // A removed camera no longer has routes.
  EXPECT_EQ(Get(bridge.port(), "/cameras/b/snapshot.jpg").status, 404);

  // SIGTERM must end the bridge with code 0, close the open streams and log its last line.
  bridge.run().Signal(SIGTERM);
  ASSERT_TRUE(bridge.run().Wait(kWaitMs));
  EXPECT_EQ(bridge.run().exit_code(), 0);
  EXPECT_TRUE(on_a.ended() || WaitFor([&] { return on_a.ended(); }, kWaitMs));
  EXPECT_NE(bridge.run().out().find("ovix-bridge: ended"), std::string::npos);
}

TEST(Bridge, AsksForTheTokenWhoseHashItKeeps) {
  const std::string token = "correct-horse-battery";
  BridgeRun setter({"--set-token"}, token + "\n");
  ASSERT_TRUE(setter.run().Wait(kWaitMs));
  ASSERT_EQ(setter.run().exit_code(), 0) << setter.run().err();
  const std::string config_file = setter.config() + "/ovix/bridge.toml";
  const std::string config = test::ReadAll(config_file);
  EXPECT_NE(config.find("token_sha256 = 'sha256:"), std::string::npos) << config;
  // The file keeps only a sha256 hash, never the token itself, and is readable by its owner alone
  // (0600).
  EXPECT_EQ(config.find(token), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(config_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  SimCamera camera;
  ASSERT_TRUE(camera.Start());
  const std::string args_config = "--config=" + config_file;
  BridgeRun bridge({"--require-token", args_config, "door=" + camera.Address()});
  ASSERT_NE(bridge.port(), 0) << bridge.run().out();
  // Builds a Basic header by piping user:password through base64. -w0 keeps the output on one
  // line.
  auto basic = [](const std::string& user_password) {
    std::string out;
    test::RunCapture("printf %s '" + user_password + "' | base64 -w0", &out);
    return "Authorization: Basic " + out + "\r\n";
  };
  const test::Reply none = Get(bridge.port(), "/cameras");
  EXPECT_EQ(none.status, 401);
  EXPECT_EQ(none.Header("WWW-Authenticate"), "Basic realm=\"ovix-bridge\"");
  // The user name is not checked: any user with a wrong token gets 401, and the viewer user with
  // the right token gets 200. A Bearer token works too.
  EXPECT_EQ(Get(bridge.port(), "/", basic("any:wrong-token-here")).status, 401);
  EXPECT_EQ(Get(bridge.port(), "/", basic("viewer:" + token)).status, 200);
  EXPECT_EQ(Get(bridge.port(), "/cameras", "Authorization: Bearer " + token + "\r\n").status, 200);
  const test::Reply page = Get(bridge.port(), "/", basic("viewer:" + token));
  // The served page must not reveal the token or its hash.
  EXPECT_EQ(page.body.find(token), std::string::npos);
  EXPECT_EQ(page.body.find("sha256"), std::string::npos);

  // Off the loopback net without a token the bridge does not start.
  test::ProgramRun open_run(OVIX_BRIDGE_EXE, bridge.dir(), {"--listen", "0.0.0.0:0"},
                            {{"XDG_CONFIG_HOME", bridge.dir() + "/empty"}});
  ASSERT_TRUE(open_run.Wait(kWaitMs));
  EXPECT_EQ(open_run.exit_code(), 1);
  EXPECT_NE(open_run.out().find("needs a token"), std::string::npos) << open_run.out();
}

TEST(Bridge, PostedCommandsReachTheCameraAsTheWindowsKeysDo) {
  SimCamera camera;
  ASSERT_TRUE(camera.Start());
  BridgeRun bridge({"door=" + camera.Address()});
  ASSERT_NE(bridge.port(), 0);
  ASSERT_TRUE(CameraReads(bridge, "door", "state", "live"));

  // Commands are accepted with 202. The simulated camera records its motor commands in the order
  // they arrive.
  EXPECT_EQ(test::Post(bridge.port(), "/cameras/door/turn?to=left").status, 202);
  EXPECT_EQ(test::Post(bridge.port(), "/cameras/door/turn?to=up").status, 202);
  EXPECT_TRUE(camera.sim.WaitUntil(
      [](const CamsimStatus& s) { return s.motor_commands.size() >= 2; }, kWaitMs));
  const std::vector<std::string> expected = {"left", "up"};
  EXPECT_EQ(camera.sim.Status().motor_commands, expected);

  // The snapshot goes where the window's would: over one of drive c's numbered pictures.
  auto pictures = [&] {
    std::map<std::string, std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(bridge.drive().Path("tmp/webcam"))) {
      if (f.path().extension() == ".jpg") files[f.path().string()] = test::ReadAll(f.path());
    }
    return files;
  };
  const auto before = pictures();
  EXPECT_EQ(test::Post(bridge.port(), "/cameras/door/snapshot").status, 202);
  EXPECT_TRUE(WaitFor([&] { return pictures() != before; }, kWaitMs));

  // Recording stays on for more than 30 new pictures so the AVI has frames. The file is checked
  // only after recording is switched off.
  EXPECT_EQ(test::Post(bridge.port(), "/cameras/door/recording?on=1").status, 202);
  EXPECT_TRUE(CameraReads(bridge, "door", "recording", "true"));
  const int64_t start = Pictures(bridge, "door");
  ASSERT_TRUE(WaitFor([&] { return Pictures(bridge, "door") > start + 30; }, kWaitMs));
  EXPECT_EQ(test::Post(bridge.port(), "/cameras/door/recording?on=0").status, 202);
  EXPECT_TRUE(CameraReads(bridge, "door", "recording", "false"));
  const std::string avi = bridge.drive().Path("tmp/webcam/bridge_door.avi");
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(avi); }, kWaitMs));
  const test::Probe probe = test::ProbeFile(avi);
  ASSERT_TRUE(probe.ok) << probe.output;
  EXPECT_EQ(probe.streams[0].codec_name, "mjpeg");
  EXPECT_GT(probe.streams[0].frames, 5);
}

}  // namespace
}  // namespace ovix
