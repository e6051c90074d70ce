// The bridge's page in a real browser (Debian's chromium, headless): the pictures move, and a
// camera that goes away reads "no signal".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/bridge/bridge_rig.h"
#include "tests/common/ffprobe.h"

namespace ovix {
namespace {

using test::BridgeRun;
using test::SimCamera;

constexpr int kWaitMs = 30000;
constexpr int kWidth = 900;
constexpr int kHeight = 700;

// One headless run of the browser on the page; what --screenshot or --dump-dom gives. The
// page reads its list while it loads and asks for the first pictures then, so the browser
// looks once they are in; the time-out only bounds a run that hangs.
std::string Browse(const BridgeRun& bridge, const std::string& what) {
  // A profile per run: a browser that has not quite ended yet still holds its own.
  static int runs = 0;
  const std::string profile = bridge.dir() + "/browser" + std::to_string(++runs);
  // Its crash reports and caches go to the test's folder too, never to the home.
  const std::string home = bridge.dir() + "/browser-home";
  std::filesystem::create_directories(home);
  std::string out;
  test::RunCapture(
      "env HOME=" + home + " XDG_CONFIG_HOME=" + home + " XDG_CACHE_HOME=" + home +
          " chromium --headless --disable-breakpad --no-sandbox --disable-gpu --disable-quic "
          "--no-first-run --disable-background-networking --disable-component-update "
          "--disable-sync --user-data-dir=" +
          profile + " --window-size=" + std::to_string(kWidth) + "," + std::to_string(kHeight) +
          " --timeout=20000 " + what + " http://127.0.0.1:" + std::to_string(bridge.port()) +
          "/ 2>/dev/null",
      &out);
  return out;
}

struct Area {
  int x, y, w, h;
};
// At 900x700 the page shows two tiles side by side: the first one's picture, and the second
// one's status words at its top right.
constexpr Area kDoorPicture = {30, 90, 380, 260};
constexpr Area kGateStatus = {760, 60, 130, 26};

// An area of a screenshot as raw RGB, cut by ffmpeg.
std::string Crop(const std::string& png, const Area& a) {
  std::string rgb;
  test::RunCapture("ffmpeg -v error -i " + png + " -vf crop=" + std::to_string(a.w) + ":" +
                       std::to_string(a.h) + ":" + std::to_string(a.x) + ":" + std::to_string(a.y) +
                       " -f rawvideo -pix_fmt rgb24 -",
                   &rgb);
  return rgb;
}

// Pixels of the page's red status text.
size_t RedPixels(const std::string& rgb) {
  size_t n = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const auto r = static_cast<uint8_t>(rgb[i]), g = static_cast<uint8_t>(rgb[i + 1]),
               b = static_cast<uint8_t>(rgb[i + 2]);
    n += r > 180 && g < 150 && b < 150;
  }
  return n;
}

TEST(BridgePage, ShowsMovingPicturesAndTheStatusOfACameraThatWentAway) {
  if (!test::HaveProgram("chromium")) GTEST_SKIP() << "chromium is not installed";
  SimCamera door, gate;
  ASSERT_TRUE(door.Start(0));
  ASSERT_TRUE(gate.Start(3));
  BridgeRun bridge({"door=" + door.Address(), "gate=" + gate.Address()});
  ASSERT_NE(bridge.port(), 0);
  auto state = [&](const std::string& camera) {
    return test::CameraField(test::Get(bridge.port(), "/cameras").body, camera, "state");
  };
  ASSERT_TRUE(
      test::WaitFor([&] { return state("door") == "live" && state("gate") == "live"; }, kWaitMs));

  const std::string first = bridge.dir() + "/first.png";
  const std::string second = bridge.dir() + "/second.png";
  Browse(bridge, "--screenshot=" + first);
  gate.sim.Stop();
  ASSERT_TRUE(test::WaitFor([&] { return state("gate") == "no_signal"; }, kWaitMs));
  const std::string dom = Browse(bridge, "--dump-dom --screenshot=" + second);

  const std::string a = Crop(first, kDoorPicture);
  const std::string b = Crop(second, kDoorPicture);
  ASSERT_EQ(a.size(), static_cast<size_t>(kDoorPicture.w * kDoorPicture.h * 3));
  ASSERT_EQ(b.size(), a.size());
  // The camera's picture, not the page's black: many bright pixels, and they changed.
  size_t lit = 0, changed = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    lit += static_cast<uint8_t>(a[i]) > 60;
    changed +=
        std::abs(static_cast<int>(static_cast<uint8_t>(a[i])) - static_cast<uint8_t>(b[i])) > 24;
  }
  EXPECT_GT(lit, a.size() / 4);
  EXPECT_GT(changed, a.size() / 100) << "the pictures should move between the two looks";

  // The gone camera's words, in the page and on the screen: green before, red after.
  EXPECT_NE(dom.find("<span class=\"status no_signal\">no signal</span>"), std::string::npos)
      << dom;
  EXPECT_LT(RedPixels(Crop(first, kGateStatus)), 20u);
  EXPECT_GT(RedPixels(Crop(second, kGateStatus)), 100u);
}

}  // namespace
}  // namespace ovix
