// ovix-view's command line as the program reads it: what each line sets, and the exit status and
// text of the lines it does not run.
#include "apps/view/view_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace ovix {
namespace {

struct Parsed {
  std::optional<int> status;
  std::string out, err;
  HostOptions host;
  DesktopOptions desktop;
};
Parsed Parse(const std::vector<std::string>& args) {
  Parsed p;
  std::ostringstream out, err;
  p.status = ParseViewArguments(args, &p.host, &p.desktop, out, err);
  p.out = out.str();
  p.err = err.str();
  return p;
}

TEST(ViewArguments, WhatEachLineSets) {
  using Action = HostOptions::Action;
  using Addresses = std::vector<std::string>;
  const struct Case {
    std::vector<std::string> args;
    Action action;
    bool headless;
    int demo;
    int seconds;
    std::string script;
    Addresses addresses;
    std::string screenshot;
    int fps, width, height;  // 0x0: the window chooses (640x480, or the wall as it was left)
    bool fullscreen;
  } cases[] = {
      {{"--headless", "--seconds", "3", "http://127.0.0.1:8080/view.htm?Video=y"},
       Action::kRun,
       true,
       0,
       3,
       "",
       {"http://127.0.0.1:8080/view.htm?Video=y"},
       "",
       60,
       0,
       0,
       false},
      // Several cameras, in order (parsed only: nothing here connects or looks a host up).
      {{"a:81", "http://b/view.htm?Video=y", "c"},
       Action::kRun,
       false,
       0,
       -1,
       "",
       {"a:81", "http://b/view.htm?Video=y", "c"},
       "",
       60,
       0,
       0,
       false},
      {{"--script", "-", "--demo"}, Action::kRun, false, 1, -1, "-", {}, "", 60, 0, 0, false},
      // --demo takes an optional number of cameras.
      {{"--demo", "16", "--fullscreen"}, Action::kRun, false, 16, -1, "", {}, "", 60, 0, 0, true},
      {{"--register"}, Action::kRegister, false, 0, -1, "", {}, "", 60, 0, 0, false},
      {{"--unregister"}, Action::kUnregister, false, 0, -1, "", {}, "", 60, 0, 0, false},
      // Leading zeros are decimal; a value may follow '='; the last of two counts.
      {{"--seconds=010", "--fps", "30", "--fps", "0120", "--size", "800x0600", "--fullscreen",
        "--screenshot", "shot.png", "--demo"},
       Action::kRun,
       false,
       1,
       10,
       "",
       {},
       "shot.png",
       120,
       800,
       600,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Parsed p = Parse(c.args);
    ASSERT_EQ(p.status, std::nullopt) << p.err;
    EXPECT_EQ(p.out + p.err, "");
    EXPECT_EQ(p.host.action, c.action);
    EXPECT_EQ(p.host.headless, c.headless);
    EXPECT_EQ(p.host.demo, c.demo);
    EXPECT_EQ(p.host.seconds, c.seconds);
    EXPECT_EQ(p.host.script, c.script);
    EXPECT_EQ(p.host.page_addresses, c.addresses);
    // One screenshot file, whichever host writes it.
    EXPECT_EQ(p.host.screenshot, c.screenshot);
    EXPECT_EQ(p.desktop.screenshot, c.screenshot);
    EXPECT_EQ(p.desktop.fps, c.fps);
    EXPECT_EQ(p.desktop.width, c.width);
    EXPECT_EQ(p.desktop.height, c.height);
    EXPECT_EQ(p.desktop.fullscreen, c.fullscreen);
  }
}

// An unknown flag or a bad value: status 2, one line on standard error naming it, nothing else.
TEST(ViewArguments, WrongLinesEndWithOneLine) {
  const struct Case {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"-x", "http://127.0.0.1/"}, "-x"},
      {{"--seconds"}, "--seconds"},
      {{"--seconds", "x"}, "--seconds"},
      {{"--seconds", "-1"}, "--seconds"},
      {{"--seconds", "0x10"}, "--seconds"},
      {{"--script"}, "--script"},
      {{"--script", ""}, "--script"},
      {{"--screenshot", "", "--demo"}, "--screenshot"},
      {{"--fps", "0"}, "--fps"},
      {{"--fps", "241"}, "--fps"},
      {{"--size", "640"}, "--size"},
      {{"--size", "63x48"}, "--size"},
      {{"--size", "640x480x2"}, "--size"},
      {{"--demo", "0"}, "--demo"},
      {{"--demo", "65"}, "--demo"},
      {{"--demo", "cam:80"}, "--demo"},
      {{"--demo", "http://127.0.0.1/"}, "--demo"},
      {{"--demo", "2", "cam:80"}, "--demo"},
      {{"--register", "--unregister"}, "--register"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Parsed p = Parse(c.args);
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
    EXPECT_EQ(p.err.rfind("ovix-view: ", 0), 0u) << p.err;
    EXPECT_NE(p.err.find(c.named), std::string::npos) << p.err;
  }
}

TEST(ViewArguments, HelpOnStandardOutputAndNoArgumentsRunTheSavedWall) {
  const Parsed help = Parse({"--demo", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("usage: ovix-view ", 0), 0u) << help.out;
  // The window's flags, the keys and the files come with it.
  for (const char* part : {"--size WxH", "keys:", "files ("}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }

  // Without arguments there is no address and no demo: the saved cameras are viewed.
  const Parsed bare = Parse({});
  EXPECT_EQ(bare.status, std::nullopt);
  EXPECT_EQ(bare.out + bare.err, "");
  EXPECT_TRUE(bare.host.page_addresses.empty());
  EXPECT_EQ(bare.host.demo, 0);
}

// The viewer shows the camera live unless asked for the control's own pacing.
TEST(ViewArguments, PacedAsksForTheControlsOwnPacing) {
  EXPECT_FALSE(Parse({"--demo"}).host.paced);
  const Parsed paced = Parse({"--paced", "--demo"});
  EXPECT_FALSE(paced.status.has_value()) << paced.err;
  EXPECT_TRUE(paced.host.paced);
}

// Without --record-format each camera records as its list entry says (compact unless it asks
// for I420); with it every camera records so for the run.
TEST(ViewArguments, RecordFormatIsEachCamerasUnlessTheRunAsks) {
  EXPECT_EQ(Parse({"--demo"}).host.record_format, std::nullopt);
  EXPECT_EQ(Parse({"--record-format", "i420", "--demo"}).host.record_format,
            RecordingFormat::kI420);
  EXPECT_EQ(Parse({"--record-format", "mjpg", "--demo"}).host.record_format,
            RecordingFormat::kCameraJpeg);
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--record-format"}, {"--record-format", "dib", "--demo"}}) {
    const Parsed p = Parse(wrong);
    EXPECT_EQ(p.status, 2) << wrong.back();
    EXPECT_NE(p.err.find("--record-format"), std::string::npos) << p.err;
  }
}

}  // namespace
}  // namespace ovix
