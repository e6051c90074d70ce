/*
 * Tests parse single script lines into ScriptStatement, format values the way scripts print them,
 * and run whole scripts through ScriptRunner against the control's dispatch table from
 * MakeOvixDispatch. A runner takes the table, an output and an error stream, and a wait callback
 * that is given milliseconds and answers false to interrupt; Run takes the script and a name that
 * prefixes each error and returns the error count. Time passes only through that callback, so the
 * tests count it or change the control from inside it.
 */
#include "apps/view/script_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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
      // A backslash that starts no escape is the text's own; the escapes stay.
      {"IP = \"a\\qb\\\\\\tc\"", Kind::kPut, "IP", VT_BSTR, 0, u"a\\qb\\\tc", 0},
      // A Windows path is taken as typed, and as the script prints it.
      {"back_ground_img = \"c:\\tmp\\webcam\\a.avi\"", Kind::kPut, "back_ground_img", VT_BSTR, 0,
       u"c:\\tmp\\webcam\\a.avi", 0},
      {"back_ground_img = \"D:\\users\\new\\\"", Kind::kPut, "back_ground_img", VT_BSTR, 0,
       u"D:\\users\\new\\", 0},
      {"back_ground_img = \"c:\\\\tmp\\\\a.avi\"", Kind::kPut, "back_ground_img", VT_BSTR, 0,
       u"c:\\tmp\\a.avi", 0},
  };
  // For kNone lines only the kind is checked.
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

// The form is wait NAME OP VALUE MS, with or without spaces around OP; the time is kept in
// sleep_ms, and 0x50 reads as 80.
TEST(ScriptLine, WaitLines) {
  using C = ScriptStatement::Compare;
  const struct {
    const char* line;
    std::string name;
    C compare;
    VarType vt;
    int64_t number;
    std::u16string text;
    uint32_t timeout_ms;
  } good[] = {
      {"wait img_width > 0 5000", "img_width", C::kGreater, VT_I4, 0, u"", 5000},
      {"  wait Port>=80 0", "Port", C::kGreaterEqual, VT_I4, 80, u"", 0},
      {"wait Port != 0x50 7", "Port", C::kNotEqual, VT_I4, 80, u"", 7},
      {"wait img_height<=-1\t1", "img_height", C::kLessEqual, VT_I4, -1, u"", 1},
      {"wait Port < 3 4", "Port", C::kLess, VT_I4, 3, u"", 4},
      {"wait IP == \"1 2\" 100", "IP", C::kEqual, VT_BSTR, 0, u"1 2", 100},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.line);
    ScriptStatement s;
    std::string error;
    ASSERT_TRUE(ParseScriptLine(c.line, &s, &error)) << error;
    EXPECT_EQ(s.kind, Kind::kWait);
    EXPECT_EQ(s.name, c.name);
    EXPECT_EQ(s.compare, c.compare);
    EXPECT_EQ(s.value.vt, c.vt);
    EXPECT_EQ(s.value.number, c.number);
    EXPECT_EQ(s.value.text.str(), c.text);
    EXPECT_EQ(s.sleep_ms, c.timeout_ms);
  }
  // Rejected are missing parts, => and a single =, an extra field, a non-number value, a negative
  // or too large time and unterminated text.
  for (const char* line : {"wait", "wait Port", "wait Port >", "wait Port > 1", "wait Port => 1 5",
                           "wait Port = 1 5", "wait Port > 1 5 6", "wait Port > abc 5",
                           "wait Port > 1 -5", "wait Port > 1 99999999999", "wait Port > \"a 5"}) {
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
  // What the script prints, it reads back.
  for (const char16_t* text : {u"c:\\tmp\\a.avi", u"a\"b\\c\n\t\u00e9", u"c:\\new\\"}) {
    ScriptStatement s;
    std::string error;
    const std::string line = "IP = " + FormatScriptValue(Variant::String(Bstr(text)));
    ASSERT_TRUE(ParseScriptLine(line, &s, &error)) << line << ": " << error;
    EXPECT_EQ(s.value.text.str(), text) << line;
  }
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
  // Records every wait asked for and answers false only to a request for exactly interrupt_at_ms.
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
  // A put prints nothing and a read prints "Name = value"; ip sets IP, so interface names match
  // whatever their case.
  EXPECT_EQ(run.out,
            "ShowText = (empty)\n"
            "mdpc = 1\n"
            "IP = \"cam\"\n"
            "img_width = 0\n"
            "GetImgWidth() = 0\n"
            "Port = 80\n");
  // Each bad line is reported and counted, and the script goes on; Port keeps 80 after both failed
  // puts.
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
  // The 5 ms of sleep 5 reached the callback as one request.
  EXPECT_NE(std::find(run.waits.begin(), run.waits.end(), 5u), run.waits.end());
}

// wait looks at the property while time passes, goes on as soon as it compares, and is an error
// of the script once its time is over; the time it counts is the time it let pass.
TEST(ScriptRunner, WaitGoesOnOnceThePropertyComparesAndFailsWhenItsTimeIsOver) {
  COvix control;
  DispatchTable dispatch = MakeOvixDispatch(control);
  std::ostringstream out, err;
  uint32_t waited = 0;
  ScriptRunner runner(dispatch, out, err, [&](uint32_t ms) {
    waited += ms;
    // The callback is the only clock, so Port turns 81 once 30 ms have been asked for in all.
    if (waited >= 30) control.put_Port(81);  // something else changes the property meanwhile
    return true;
  });
  std::istringstream script(
      "wait Port == 81 1000\n"
      "Port\n"
      "wait Port > 81 50\n"
      "wait IP == \"\" 0\n"
      "wait Port == \"eighty\" 10\n"
      "wait Start > 0 10\n"
      "wait Nope > 0 10\n"
      "wait Port <= 81 0\n");
  const auto waited_at = [&] { return waited; };
  EXPECT_EQ(runner.Run(script, "t"), 4);
  EXPECT_EQ(out.str(), "Port = 81\n");
  EXPECT_EQ(err.str(),
            "t:3: wait Port > 81: still Port = 81 after 50 ms\n"
            "t:5: cannot compare Port with \"eighty\": DISP_E_TYPEMISMATCH\n"
            "t:6: wait needs a property that can be read; Start is not one\n"
            "t:7: unknown name 'Nope'\n");
  // 30 ms until the port changed and 50 for the wait that timed out; the others did not wait.
  EXPECT_EQ(waited_at(), 80u);
  EXPECT_FALSE(runner.interrupted());
}

// The host's values read and wait like properties, only by their own names, and cannot be set.
TEST(ScriptRunner, HostValuesAreReadAndWaitedFor) {
  COvix control;
  DispatchTable dispatch = MakeOvixDispatch(control);
  std::ostringstream out, err;
  // Each wait request adds ms / 10 pictures, so the failing 20 ms wait takes shown from 3 to 5.
  int64_t shown = 0;  // a picture every 10 ms of waiting
  ScriptRunner runner(dispatch, out, err, [&](uint32_t ms) {
    shown += ms / 10;
    return true;
  });
  // Each host value has a name, a help text and a reader; help lists it and set rejects it.
  runner.SetHostValues({{"pictures", "pictures shown", [&] { return shown; }}});
  std::istringstream script(
      "wait pictures >= 3 1000\n"
      "pictures\n"
      "pictures = 1\n"
      "Pictures\n"
      "wait pictures > 100 20\n"
      "help\n");
  EXPECT_EQ(runner.Run(script, "t"), 3);
  EXPECT_EQ(err.str(),
            "t:3: pictures is the host's, and can only be read\n"
            "t:4: unknown name 'Pictures'\n"
            "t:5: wait pictures > 100: still pictures = 5 after 20 ms\n");
  // The first wait stopped at 3 pictures, which the next line printed.
  EXPECT_EQ(out.str().rfind("pictures = 3\n", 0), 0u) << out.str();
  EXPECT_NE(out.str().find("\n  pictures         pictures shown\n"), std::string::npos)
      << out.str();
}

TEST(ScriptRunner, AnInterruptEndsAWait) {
  // The runner asks the callback for 10 ms during this wait, so it is interrupted before Port
  // prints.
  const ScriptRun run = RunScript("wait Port > 80 5000\nPort\n", 10);
  EXPECT_TRUE(run.interrupted);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.errors, 0);
}

TEST(ScriptRunner, AnInterruptEndsTheScript) {
  // Port = 81 runs but prints nothing; sleep 1000 is interrupted, and the last two lines never
  // run.
  const ScriptRun run = RunScript("Port = 81\nsleep 1000\nPort\nPort = 82\n", 1000);
  EXPECT_TRUE(run.interrupted);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.errors, 0);
}

// help lists every name of the interface once, with what the script can do with it, so a
// user never has to guess between Name, Name = value and Name().
TEST(ScriptHelp, ListsEachNameOnceWithItsKindAndHelp) {
  ScriptStatement statement;
  std::string error;
  // Surrounding spaces still make help, but help = 1 is a put to a name help.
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
  // The names, then the statements that are not names.
  EXPECT_EQ(out.str(), DescribeMembers(dispatch) + DescribeStatements());
  EXPECT_NE(out.str().find("\n  wait NAME OP VALUE MS\n"), std::string::npos) << out.str();

  const std::string text = DescribeMembers(dispatch);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // A heading, then one line per DISPID: a property's get and put share it.
  std::set<DISPID> ids;
  for (const DispatchMember& m : dispatch.Members()) ids.insert(m.dispid);
  // One heading line plus one line per distinct DISPID.
  ASSERT_EQ(lines.size(), 1 + ids.size()) << text;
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
  // The matched line must start with the name, contain the kind and end with the help text.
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
