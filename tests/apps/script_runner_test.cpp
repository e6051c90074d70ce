#include "apps/view/script_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "apps/view/headless_host.h"
#include "control/ovix_control.h"
#include "control/ovix_dispatch.h"

namespace ovix {
namespace {

using Kind = ScriptStatement::Kind;

TEST(ScriptLine, GoodLines) {
  struct Case {
    const char* line;
    Kind kind;
    std::string name;
    VarType vt;
    int64_t number;
    std::u16string text;
    uint32_t sleep_ms;
  } cases[] = {
      {"", Kind::kNone, "", VT_EMPTY, 0, u"", 0},
      {"   # a comment = 3", Kind::kNone, "", VT_EMPTY, 0, u"", 0},
      {"IP", Kind::kGet, "IP", VT_EMPTY, 0, u"", 0},
      {"  Port \t\r", Kind::kGet, "Port", VT_EMPTY, 0, u"", 0},
      {"Start()", Kind::kCall, "Start", VT_EMPTY, 0, u"", 0},
      {"Motor_up ( )", Kind::kCall, "Motor_up", VT_EMPTY, 0, u"", 0},
      {"sleep 250", Kind::kSleep, "sleep", VT_EMPTY, 0, u"", 250},
      {"ShowText = 65", Kind::kPut, "ShowText", VT_I4, 65, u"", 0},
      {"ShowText=0x41", Kind::kPut, "ShowText", VT_I4, 65, u"", 0},
      {"Port = -1", Kind::kPut, "Port", VT_I4, -1, u"", 0},
      {"IP = \"127.0.0.1\"", Kind::kPut, "IP", VT_BSTR, 0, u"127.0.0.1", 0},
      {"IP = \"a\\\"b\\\\c\"", Kind::kPut, "IP", VT_BSTR, 0, u"a\"b\\c", 0},
      {"IP = \"x\\u4E2Dy\"", Kind::kPut, "IP", VT_BSTR, 0, u"x\u4e2dy", 0},
      {"IP = \"caf\xc3\xa9\"", Kind::kPut, "IP", VT_BSTR, 0, u"caf\u00e9", 0},
      {"IP = \"\"", Kind::kPut, "IP", VT_BSTR, 0, u"", 0},
      {"IP = \"# not a comment\"", Kind::kPut, "IP", VT_BSTR, 0, u"# not a comment", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ScriptStatement s;
    std::string error;
    ASSERT_TRUE(ParseScriptLine(c.line, &s, &error)) << error;
    EXPECT_EQ(s.kind, c.kind);
    if (c.kind == Kind::kNone) continue;
    EXPECT_EQ(s.name, c.name);
    EXPECT_EQ(s.value.vt, c.vt);
    EXPECT_EQ(s.value.number, c.number);
    EXPECT_EQ(s.value.text.str(), c.text);
    EXPECT_EQ(s.sleep_ms, c.sleep_ms);
  }
}

TEST(ScriptLine, MalformedLines) {
  const char* lines[] = {
      "= 3",
      "1abc",
      "IP =",
      "IP = abc",
      "IP = \"abc",
      "IP = \"\\q\"",
      "IP = \"\\u12\"",
      "Start(1)",
      "Start(",
      "IP extra",
      "sleep",
      "sleep 10 20",
      "sleep 99999999999",
      "Port = 99999999999",
      "IP = 3 4",
      "IP = \"a\" b",
      "Start() x",
      "Port = 0x",
  };
  for (const char* line : lines) {
    ScriptStatement s;
    std::string error;
    EXPECT_FALSE(ParseScriptLine(line, &s, &error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

TEST(ScriptValue, Formatting) {
  EXPECT_EQ(FormatScriptValue(Variant{}), "(empty)");
  EXPECT_EQ(FormatScriptValue(Variant::Ui2(8080)), "8080");
  EXPECT_EQ(FormatScriptValue(Variant::I4(-3)), "-3");
  EXPECT_EQ(FormatScriptValue(Variant::String(Bstr(u"a\"b\\c\n\u00e9"))),
            "\"a\\\"b\\\\c\\u000A\xc3\xa9\"");
}

struct ScriptRun {
  std::string out, err;
  int errors;
  std::vector<uint32_t> waits;
  bool interrupted;
};

// Runs a script against a fresh control; wait answers false once `interrupt_at_ms` is asked for.
ScriptRun RunScript(const std::string& script, uint32_t interrupt_at_ms = 0) {
  COvix control;
  DispatchTable dispatch = MakeOvixDispatch(control);
  std::ostringstream out, err;
  ScriptRun run;
  ScriptRunner runner(dispatch, out, err, [&](uint32_t ms) {
    run.waits.push_back(ms);
    return interrupt_at_ms == 0 || ms != interrupt_at_ms;
  });
  std::istringstream in(script);
  run.errors = runner.Run(in, "test.ovs");
  run.out = out.str();
  run.err = err.str();
  run.interrupted = runner.interrupted();
  return run;
}

TEST(ScriptRunner, RunsByNameAndReportsErrorsWithLineNumbers) {
  const ScriptRun run = RunScript(
      "# properties\n"
      "ShowText = 65\n"
      "ShowText\n"
      "mdpc = 1\n"
      "mdpc = 2\n"
      "mdpc\n"
      "IP = \"camera.example\"\n"
      "ip = \"cam\"\n"
      "IP\n"
      "img_width\n"
      "GetImgWidth()\n"
      "sleep 5\n"
      "Foo = 1\n"
      "Port = 70000\n"
      "Start\n"
      "IP()\n"
      "back_ground_img\n"
      "IP = \n"
      "Port = \"eighty\"\n"
      "Port\n");
  EXPECT_EQ(run.out,
            "ShowText = (empty)\n"
            "mdpc = 1\n"
            "IP = \"cam\"\n"
            "img_width = 0\n"
            "GetImgWidth() = 0\n"
            "Port = 80\n");
  EXPECT_EQ(run.err,
            "test.ovs:13: unknown name 'Foo'\n"
            "test.ovs:14: cannot set Port to 70000: value out of range for VT_UI2\n"
            "test.ovs:15: Start is a method; call it as Start()\n"
            "test.ovs:16: IP is a property, not a method\n"
            "test.ovs:17: back_ground_img cannot be read\n"
            "test.ovs:18: malformed line: missing value after '='\n"
            "test.ovs:19: cannot set Port to \"eighty\": DISP_E_TYPEMISMATCH\n");
  EXPECT_EQ(run.errors, 7);
  EXPECT_FALSE(run.interrupted);
  EXPECT_NE(std::find(run.waits.begin(), run.waits.end(), 5u), run.waits.end());
}

TEST(ScriptRunner, AnInterruptEndsTheScript) {
  const ScriptRun run = RunScript("Port = 81\nsleep 1000\nPort\nPort = 82\n", 1000);
  EXPECT_TRUE(run.interrupted);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.errors, 0);
}

TEST(HostArguments, Table) {
  using Action = HostOptions::Action;
  struct Case {
    std::vector<std::string> args;
    bool ok;
    Action action;
    bool headless, demo;
    int seconds;
    std::string script, address;
  } cases[] = {
      {{}, true, Action::kRun, false, false, -1, "", ""},
      {{"--headless", "--seconds", "3", "http://127.0.0.1:8080/view.htm?Video=y"},
       true,
       Action::kRun,
       true,
       false,
       3,
       "",
       "http://127.0.0.1:8080/view.htm?Video=y"},
      {{"--script", "-", "--demo"}, true, Action::kRun, false, true, -1, "-", ""},
      {{"--register"}, true, Action::kRegister, false, false, -1, "", ""},
      {{"--unregister"}, true, Action::kUnregister, false, false, -1, "", ""},
      {{"--help"}, true, Action::kHelp, false, false, -1, "", ""},
      {{"--seconds"}, false, Action::kRun, false, false, -1, "", ""},
      {{"--seconds", "x"}, false, Action::kRun, false, false, -1, "", ""},
      {{"--seconds", "-1"}, false, Action::kRun, false, false, -1, "", ""},
      {{"--script"}, false, Action::kRun, false, false, -1, "", ""},
      {{"--bogus"}, false, Action::kRun, false, false, -1, "", ""},
      {{"a", "b"}, false, Action::kRun, false, false, -1, "", ""},
      {{"--demo", "http://127.0.0.1/"}, false, Action::kRun, false, false, -1, "", ""},
  };
  for (const Case& c : cases) {
    HostOptions o;
    std::string error;
    const bool ok = ParseHostArguments(c.args, &o, &error);
    ASSERT_EQ(ok, c.ok) << (c.args.empty() ? "" : c.args[0]) << ": " << error;
    if (!ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(o.action, c.action);
    EXPECT_EQ(o.headless, c.headless);
    EXPECT_EQ(o.demo, c.demo);
    EXPECT_EQ(o.seconds, c.seconds);
    EXPECT_EQ(o.script, c.script);
    EXPECT_EQ(o.page_address, c.address);
  }
}

// The viewer shows the camera live unless asked for the control's own pacing.
TEST(HostArguments, PacedAsksForTheControlsOwnPacing) {
  HostOptions o;
  std::string error;
  ASSERT_TRUE(ParseHostArguments({"--demo"}, &o, &error)) << error;
  EXPECT_FALSE(o.paced);
  ASSERT_TRUE(ParseHostArguments({"--paced", "--demo"}, &o, &error)) << error;
  EXPECT_TRUE(o.paced);
}

TEST(HostArguments, ScreenshotTakesAFileName) {
  HostOptions o;
  std::string error;
  ASSERT_TRUE(ParseHostArguments({"--screenshot", "shot.png", "--demo"}, &o, &error)) << error;
  EXPECT_EQ(o.screenshot, "shot.png");
  EXPECT_TRUE(o.demo);
  EXPECT_FALSE(ParseHostArguments({"--screenshot"}, &o, &error));
  EXPECT_FALSE(ParseHostArguments({"--screenshot", ""}, &o, &error));
}

// ovix-view records the camera's JPEG pictures unless asked for I420.
TEST(HostArguments, RecordFormatIsCompactUnlessI420IsAsked) {
  HostOptions o;
  std::string error;
  ASSERT_TRUE(ParseHostArguments({"--demo"}, &o, &error)) << error;
  EXPECT_EQ(o.record_format, RecordingFormat::kCameraJpeg);
  ASSERT_TRUE(ParseHostArguments({"--record-format", "i420", "--demo"}, &o, &error)) << error;
  EXPECT_EQ(o.record_format, RecordingFormat::kI420);
  ASSERT_TRUE(ParseHostArguments({"--record-format", "mjpg"}, &o, &error)) << error;
  EXPECT_EQ(o.record_format, RecordingFormat::kCameraJpeg);
  EXPECT_FALSE(ParseHostArguments({"--record-format"}, &o, &error));
  EXPECT_FALSE(ParseHostArguments({"--record-format", "dib"}, &o, &error));
  EXPECT_NE(error.find("mjpg or i420"), std::string::npos) << error;
}

// help lists every name of the interface once, with what the script can do with it, so a
// user never has to guess between Name, Name = value and Name().
TEST(ScriptHelp, ListsEachNameOnceWithItsKindAndHelp) {
  ScriptStatement statement;
  std::string error;
  ASSERT_TRUE(ParseScriptLine("  help ", &statement, &error)) << error;
  EXPECT_EQ(statement.kind, Kind::kHelp);
  ASSERT_TRUE(ParseScriptLine("help = 1", &statement, &error)) << error;
  EXPECT_EQ(statement.kind, Kind::kPut) << "only the bare word asks for help";

  COvix control;
  const DispatchTable dispatch = MakeOvixDispatch(control);
  std::ostringstream out, err;
  ScriptRunner runner(dispatch, out, err, [](uint32_t) { return true; });
  std::istringstream script("help\n");
  EXPECT_EQ(runner.Run(script, "t"), 0) << err.str();
  const std::string text = out.str();
  EXPECT_EQ(text, DescribeMembers(dispatch));

  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // A heading, then 16 properties and 16 methods.
  ASSERT_EQ(lines.size(), 33u) << text;
  const struct {
    const char* start;
    const char* kind;
    const char* help;
  } expected[] = {
      {"  snapshot()", "method", "snap shut function."},
      {"  GetImgWidth()", "method returning VT_I4", "Get Image width."},
      {"  Port ", "property VT_UI2, read/set", "Port"},
      {"  IP ", "property VT_BSTR, read/set", "IP"},
      {"  back_ground_img ", "property VT_BSTR, set only", "back_ground_img"},
      {"  Start()", "method", "Start"},
      {"  Motor_cruise()", "method", "method Motor_cruise"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.start);
    const auto it = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.rfind(e.start, 0) == 0; });
    ASSERT_NE(it, lines.end()) << text;
    EXPECT_NE(it->find(e.kind), std::string::npos) << *it;
    EXPECT_EQ(it->substr(it->size() - std::string(e.help).size()), e.help) << *it;
  }
}

}  // namespace
}  // namespace ovix
