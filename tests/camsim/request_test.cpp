// Request parsing, credential rules, log escaping and the program's flags.
#include "apps/camsim/request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "apps/camsim/args.h"

namespace ovix::camsim {
namespace {

// ParseRequest is expected to return kUnknown for malformed forms: a close with no number, a
// motion region with two of its six fields, or a sensitivity with two digits instead of four.
TEST(ParseRequestTest, RecognisesEveryRequestTheViewerSends) {
  // A close_number of -1 means no number is expected, and an empty values list means the numbers
  // are not checked.
  struct Case {
    std::string text;
    RequestKind kind;
    std::string argument;
    int close_number;
    std::vector<int> values;
  };
  // Leading zeros in the fixed-width fields are read as decimal, so "0015" gives 15, and "0705"
  // splits into the two values 7 and 5; trailing Authorization text does not stop the fields being
  // read.
  const Case cases[] = {
      {"GET /cgi-bin/Stream?Video?Acc=a?Pwd=p?webcamPWD=c\r\n\r\n",
       RequestKind::kStream,
       "",
       -1,
       {}},
      {"GET /cgi-bin/Stream?Video Authorization: Basic QQ==?webcamPWD=\r\n\r\n",
       RequestKind::kStream,
       "",
       -1,
       {}},
      {"GET /cgi-bin/StreamVideoClose3 webcamPWD=c\r\n\r\n", RequestKind::kStreamClose, "", 3, {}},
      {"GET /cgi-bin/StreamVideoClose65535 Authorization: Basic QQ==?webcamPWD=c\r\n\r\n",
       RequestKind::kStreamClose,
       "",
       65535,
       {}},
      {"GET /cgi-bin/StreamVideoClose webcamPWD=\r\n\r\n", RequestKind::kUnknown, "", -1, {}},
      {"GET /stream.mjpg HTTP/1.1\r\nHost: x\r\n\r\n", RequestKind::kMjpegStream, "", -1, {}},
      {"GET /cgi-bin/Motor-up\r\n\r\n", RequestKind::kMotor, "up", -1, {}},
      {"GET /cgi-bin/Motor-cruise Authorization: Basic QQ== \r\n\r\n",
       RequestKind::kMotor,
       "cruise",
       -1,
       {}},
      {"GET /cgi-bin/getTargetY.cgi\r\n\r\n", RequestKind::kGetTargetY, "", -1, {}},
      {"GET /cgi-bin/setTargetY.cgi?y=120\r\n\r\n", RequestKind::kSetTargetY, "120", -1, {}},
      {"GET /cgi-bin/setTargetY.cgi?y=reset Authorization: Basic QQ== \r\n\r\n",
       RequestKind::kSetTargetY,
       "reset",
       -1,
       {}},
      {"vz483-md 0000 0015 0010 0020 0100 0120 \r\n\r\n",
       RequestKind::kMotionRegion,
       "",
       -1,
       {0, 15, 10, 20, 100, 120}},
      {"vz483-md 0003 0000 0005 0010 0050 0060 Authorization: Basic QQ== \r\n\r\n",
       RequestKind::kMotionRegion,
       "",
       -1,
       {3, 0, 5, 10, 50, 60}},
      {"vz483-md 0001 0015 \r\n\r\n", RequestKind::kUnknown, "", -1, {}},
      {"vz483-md-sensitivity0705 \r\n\r\n", RequestKind::kMotionSensitivity, "", -1, {7, 5}},
      {"vz483-md-sensitivity99 \r\n\r\n", RequestKind::kUnknown, "", -1, {}},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", RequestKind::kUnknown, "", -1, {}},
      {"", RequestKind::kUnknown, "", -1, {}},
  };
  // SCOPED_TRACE adds the request text to any failure, so the failing row can be found in the
  // table.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParsedRequest r = ParseRequest(c.text);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.argument, c.argument);
    EXPECT_EQ(r.close_number, c.close_number);
    if (!c.values.empty()) {
      // ASSERT rather than EXPECT, so values past value_count are never read; a mismatch ends the
      // whole test and leaves the later rows unchecked.
      ASSERT_EQ(r.value_count, static_cast<int>(c.values.size()));
      for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(r.values[i], c.values[i]);
    }
  }
  // get_default is set only by the "?default" suffix on the target-Y query.
  EXPECT_TRUE(ParseRequest("GET /cgi-bin/getTargetY.cgi?default\r\n\r\n").get_default);
  EXPECT_FALSE(ParseRequest("GET /cgi-bin/getTargetY.cgi\r\n\r\n").get_default);
}

// Each has_ flag tells a field that is absent apart from one that is present but empty, as in the
// rows with an empty Acc, Pwd or Basic text.
TEST(ParseRequestTest, FindsCredentialsInEveryForm) {
  struct Case {
    std::string text;
    bool has_auth;
    std::string auth;
    bool has_account;
    std::string account, password;
    bool has_cookie;
    std::string cookie;
  };
  // In the stream and close forms the Basic text ends at "?webcamPWD="; in command forms the "a b"
  // row shows that an inner blank is kept and only the blank before the line end closes it. The
  // close row finds the cookie without a leading '?'.
  const Case cases[] = {
      // Stream and close forms: "?webcamPWD=" follows the Basic text directly.
      {"GET /cgi-bin/Stream?Video Authorization: Basic dXM6cHc=?webcamPWD=k1\r\n\r\n", true,
       "dXM6cHc=", false, "", "", true, "k1"},
      {"GET /cgi-bin/Stream?Video?Acc=admin?Pwd=secret?webcamPWD=k2\r\n\r\n", false, "", true,
       "admin", "secret", true, "k2"},
      // Empty account and password leave the names side by side.
      {"GET /cgi-bin/Stream?Video?Acc=?Pwd=?webcamPWD=\r\n\r\n", false, "", true, "", "", true, ""},
      {"GET /cgi-bin/StreamVideoClose2 webcamPWD=k3\r\n\r\n", false, "", false, "", "", true, "k3"},
      // Command forms: one blank ends the Basic text.
      {"GET /cgi-bin/Motor-up Authorization: Basic dXM6cHc= \r\n\r\n", true, "dXM6cHc=", false, "",
       "", false, ""},
      {"vz483-md-sensitivity1515 Authorization: Basic a b \r\n\r\n", true, "a b", false, "", "",
       false, ""},
      // A Basic text is taken exactly as sent, whatever it holds.
      {"GET /cgi-bin/Stream?Video Authorization: Basic ?webcamPWD=\r\n\r\n", true, "", false, "",
       "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParsedRequest r = ParseRequest(c.text);
    EXPECT_EQ(r.has_auth, c.has_auth);
    EXPECT_EQ(r.auth, c.auth);
    EXPECT_EQ(r.has_account, c.has_account);
    EXPECT_EQ(r.account, c.account);
    EXPECT_EQ(r.password, c.password);
    EXPECT_EQ(r.has_cookie, c.has_cookie);
    EXPECT_EQ(r.cookie, c.cookie);
  }
}

// Credentials are built in the order account, password, Basic text and cookie; a configuration
// left all empty accepts any request.
TEST(CredentialsTest, RequestsWithOtherCredentialsAreRefused) {
  const Credentials none{};
  const Credentials basic{"", "", "dXM6cHc=", ""};
  const Credentials account{"admin", "secret", "", ""};
  const Credentials basic_cookie{"", "", "dXM6cHc=", "k1"};
  const Credentials both{"admin", "secret", "dXM6cHc=", ""};
  struct Case {
    const char* name;
    const Credentials* configured;
    std::string text;
    bool accepted;
  };
  // Both prefixes are shared by the rows below, which append the credential text and the end of
  // the request.
  const std::string stream_basic = "GET /cgi-bin/Stream?Video Authorization: Basic ";
  const std::string stream_acc = "GET /cgi-bin/Stream?Video?Acc=";
  // The rows show these rules. A configured Basic text must match exactly, and a truncated one is
  // refused. An account camera refuses a Basic-only request, yet passes a command that carries no
  // credentials at all. A configured cookie must match on both stream and close requests. When
  // both forms are set, either one is enough. The multipart stream is refused whenever anything is
  // configured, even with a matching Authorization header on its own line.
  const Case cases[] = {
      {"open camera, any stream", &none, stream_acc + "x?Pwd=y?webcamPWD=z\r\n\r\n", true},
      {"open camera, any command", &none, "GET /cgi-bin/Motor-up Authorization: Basic q \r\n\r\n",
       true},
      {"basic matches", &basic, stream_basic + "dXM6cHc=?webcamPWD=\r\n\r\n", true},
      {"basic differs", &basic, stream_basic + "dXM6cHc?webcamPWD=\r\n\r\n", false},
      {"basic wanted, account sent", &basic, stream_acc + "admin?Pwd=secret?webcamPWD=\r\n\r\n",
       false},
      {"basic command matches", &basic,
       "GET /cgi-bin/Motor-up Authorization: Basic dXM6cHc= \r\n\r\n", true},
      {"basic command missing", &basic, "GET /cgi-bin/Motor-up\r\n\r\n", false},
      {"basic motion command differs", &basic,
       "vz483-md-sensitivity1515 Authorization: Basic other \r\n\r\n", false},
      {"account matches", &account, stream_acc + "admin?Pwd=secret?webcamPWD=\r\n\r\n", true},
      {"password differs", &account, stream_acc + "admin?Pwd=secreT?webcamPWD=\r\n\r\n", false},
      {"account wanted, nothing sent", &account, "GET /cgi-bin/Stream?Video\r\n\r\n", false},
      {"account camera, plain command", &account, "GET /cgi-bin/getTargetY.cgi\r\n\r\n", true},
      {"account camera, unknown basic", &account,
       "GET /cgi-bin/Motor-up Authorization: Basic dXM6cHc= \r\n\r\n", false},
      {"cookie matches", &basic_cookie, stream_basic + "dXM6cHc=?webcamPWD=k1\r\n\r\n", true},
      {"cookie differs", &basic_cookie, stream_basic + "dXM6cHc=?webcamPWD=k2\r\n\r\n", false},
      {"close cookie differs", &basic_cookie,
       "GET /cgi-bin/StreamVideoClose1 Authorization: Basic dXM6cHc=?webcamPWD=k2\r\n\r\n", false},
      {"close cookie matches", &basic_cookie,
       "GET /cgi-bin/StreamVideoClose1 Authorization: Basic dXM6cHc=?webcamPWD=k1\r\n\r\n", true},
      {"either form, account", &both, stream_acc + "admin?Pwd=secret?webcamPWD=\r\n\r\n", true},
      {"either form, basic", &both, stream_basic + "dXM6cHc=?webcamPWD=\r\n\r\n", true},
      {"multipart, open camera", &none, "GET /stream.mjpg HTTP/1.1\r\n\r\n", true},
      {"multipart, account camera", &account, "GET /stream.mjpg HTTP/1.1\r\n\r\n", false},
      {"multipart, basic camera", &basic,
       "GET /stream.mjpg HTTP/1.1\r\nAuthorization: Basic dXM6cHc=\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row parses its text first, so this checks the parser and CredentialsAccepted together.
    EXPECT_EQ(CredentialsAccepted(*c.configured, ParseRequest(c.text)), c.accepted);
  }
}

// CR, LF, tab and backslash take C-style escapes. NUL, 0x7F and 0xFF become \x with two uppercase
// hex digits, and empty input gives empty output.
TEST(EscapeRequestTest, ShowsControlBytesEscaped) {
  struct Case {
    std::string raw, escaped;
  };
  // The length argument of 5 keeps the embedded NUL, which a plain literal would end at.
  const Case cases[] = {
      {"GET /cgi-bin/Motor-up\r\n\r\n", "GET /cgi-bin/Motor-up\\r\\n\\r\\n"},
      {"a\tb\\c", "a\\tb\\\\c"},
      {std::string("x\0y\x7f\xff", 5), "x\\x00y\\x7F\\xFF"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeRequest(c.raw), c.escaped);
}

// The flags' parse as the program runs it: the exit status it would end with (none: it serves)
// and what it would print.
struct Parsed {
  // Holds nullopt when parsing succeeds and the program would go on to serve, or the exit status
  // it would return.
  std::optional<int> status;
  std::string out, err;
};
// ParseArgs writes to string streams in place of standard output and error, so a test can check
// exactly what would be printed.
Parsed Parse(const std::vector<std::string>& args, ProgramOptions* options) {
  std::ostringstream out, err;
  const std::optional<int> status = ParseArgs(args, options, out, err);
  return {status, out.str(), err.str()};
}

// Every flag gets a value that differs from its default, in both the "--flag value" and
// "--flag=value" forms.
TEST(ParseArgsTest, FlagsSetTheirOptions) {
  ProgramOptions p;
  // --size is split at 'x' into width and height, and --seconds lands on ProgramOptions rather
  // than on its camsim options.
  const Parsed parsed = Parse({"--port",
                               "0",
                               "--size=704x240",
                               "--layout",
                               "422",
                               "--fps",
                               "10",
                               "--format",
                               "8",
                               "--account",
                               "a",
                               "--password",
                               "p",
                               "--auth",
                               "QQ==",
                               "--cookie",
                               "c",
                               "--log",
                               "/tmp/x.log",
                               "--target-y",
                               "96",
                               "--stall-after",
                               "3",
                               "--stall-ms",
                               "500",
                               "--drop-after",
                               "0",
                               "--bad-marker-at",
                               "4",
                               "--oversize-at",
                               "5",
                               "--trickle",
                               "64",
                               "--fault-streams",
                               "1",
                               "--audio-port",
                               "0",
                               "--audio",
                               "a.wav",
                               "--audio-stop-after",
                               "2",
                               "--audio-silent-after",
                               "7",
                               "--seconds",
                               "9",
                               "--bind",
                               "127.0.0.7"},
                              &p);
  // The error text is streamed into the failure message, so a refusal shows why.
  ASSERT_EQ(parsed.status, std::nullopt) << parsed.err;
  const CamsimOptions& o = p.camsim;
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.width, 704);
  EXPECT_EQ(o.height, 240);
  EXPECT_EQ(o.layout, 422);
  EXPECT_EQ(o.fps, 10);
  EXPECT_EQ(o.picture_format, 8);
  EXPECT_EQ(o.account, "a");
  EXPECT_EQ(o.password, "p");
  EXPECT_EQ(o.auth, "QQ==");
  EXPECT_EQ(o.cookie, "c");
  EXPECT_EQ(o.log_path, "/tmp/x.log");
  EXPECT_EQ(o.target_y, 96);
  EXPECT_EQ(o.stall_after, 3);
  EXPECT_EQ(o.stall_ms, 500);
  EXPECT_EQ(o.drop_after, 0);
  EXPECT_EQ(o.bad_marker_at, 4);
  EXPECT_EQ(o.oversize_at, 5);
  EXPECT_EQ(o.trickle_bytes, 64);
  EXPECT_EQ(o.fault_streams, 1);
  EXPECT_EQ(o.audio_port, 0);
  EXPECT_EQ(o.audio_wav, "a.wav");
  EXPECT_EQ(o.audio_stop_after, 2);
  EXPECT_EQ(o.audio_silent_after, 7);
  EXPECT_EQ(p.seconds, 9);
  EXPECT_EQ(o.bind_address, "127.0.0.7");
  // A non-default loopback bind address leaves allow_non_loopback false, since no flag here sets
  // it.
  EXPECT_FALSE(o.allow_non_loopback);

  // An empty argument list must parse; the -1 defaults are distinct from the explicit 0 values set
  // above.
  ProgramOptions defaults;
  ASSERT_EQ(Parse({}, &defaults).status, std::nullopt);
  EXPECT_EQ(defaults.camsim.audio_port, -1);  // no audio service unless asked for
  EXPECT_EQ(defaults.camsim.drop_after, -1);
  EXPECT_EQ(defaults.camsim.bind_address, "127.0.0.1");
}

// A wrong flag or value ends the program with status 2 and one line naming the flag.
TEST(ParseArgsTest, MalformedFlagsAreRefused) {
  // The rows cover a missing value, a port past 65535, a size without a height, an unsupported
  // layout, zero fps, a target Y of 256, text where a number belongs, an unknown flag, a zero
  // trickle, a unit suffix, a hex prefix, a minus or plus sign, and a stray positional word.
  const std::vector<std::vector<std::string>> cases = {
      {"--port"},
      {"--port", "65536"},
      {"--size", "640"},
      {"--size", "640x"},
      {"--layout", "444"},
      {"--fps", "0"},
      {"--target-y", "256"},
      {"--format", "x"},
      {"--bogus", "1"},
      {"--trickle", "0"},
      {"--fps", "25fps"},
      {"--fps", "0x10"},
      {"--fps", "-5"},
      {"--fps=+5"},
      {"stray"},
  };
  for (const auto& args : cases) {
    // The trace names the flag and, when there is one, its value.
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    ProgramOptions p;
    const Parsed parsed = Parse(args, &p);
    EXPECT_EQ(parsed.status, 2);
    EXPECT_EQ(parsed.out, "");
    // rfind at position 0 is 0 only when the error text starts with the program's prefix.
    EXPECT_EQ(parsed.err.rfind("ovix-camsim: ", 0), 0u) << parsed.err;
    // Exactly one newline means the refusal is a single line.
    EXPECT_EQ(std::count(parsed.err.begin(), parsed.err.end(), '\n'), 1) << parsed.err;
    // The flag is the text before any '=', so "--fps=+5" is looked for as "--fps" and "stray" as
    // itself.
    const std::string flag = args[0].substr(0, args[0].find('='));
    EXPECT_NE(parsed.err.find(flag), std::string::npos) << parsed.err;
  }
}

// Numbers are decimal whatever their leading zeros, a value may follow '=', and a flag given
// twice takes its last value.
TEST(ParseArgsTest, NumbersAreDecimalAndTheLastValueCounts) {
  ProgramOptions p;
  const Parsed parsed =
      Parse({"--fps", "010", "--quality=050", "--seconds", "3", "--seconds", "4"}, &p);
  ASSERT_EQ(parsed.status, std::nullopt) << parsed.err;
  EXPECT_EQ(p.camsim.fps, 10);
  EXPECT_EQ(p.camsim.quality, 50);
  EXPECT_EQ(p.seconds, 4);
}

TEST(ParseArgsTest, HelpGoesToStandardOutputAndEndsTheProgramWell) {
  for (const char* help : {"--help", "-h"}) {
    ProgramOptions p;
    // Help comes after a valid flag, so it still wins once parsing has already begun.
    const Parsed parsed = Parse({"--port", "1", help}, &p);
    EXPECT_EQ(parsed.status, 0);
    EXPECT_EQ(parsed.err, "");
    EXPECT_EQ(parsed.out.rfind("usage: ovix-camsim [flags]\n", 0), 0u) << parsed.out;
    // The usage text must list --port with its placeholder.
    EXPECT_NE(parsed.out.find("--port P "), std::string::npos) << parsed.out;
  }
}

}  // namespace
}  // namespace ovix::camsim
