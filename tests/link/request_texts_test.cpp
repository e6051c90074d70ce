/*
 * Checks the request formatters byte for byte. Each writes its text into a caller's buffer, ends
 * it with a NUL and returns its length without the NUL. One-shot commands get a GET line under
 * /cgi-bin/, the stream and its close carry a credential or an account and an access text, and
 * queued slot commands have no request line. Values with control characters produce an empty text,
 * and texts longer than the buffer are cut to fit.
 */
#include "link/request_texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/common/case_name.h"

namespace ovix {
namespace {

using test::PrintTo;  // cases show as their names

struct TextCase {
  const char* name;
  // Takes the output buffer and its size and returns the length written.
  std::function<size_t(char*, size_t)> format;
  const char* want;
};

class RequestTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(RequestTexts, ByteForByte) {
  const TextCase& c = GetParam();
  char out[512];
  // The buffer is filled with 'x' first, so the NUL checked below can only have come from the
  // formatter.
  std::memset(out, 'x', sizeof out);
  const size_t n = c.format(out, sizeof out);
  EXPECT_EQ(std::string(out, n), c.want);
  EXPECT_EQ(out[n], '\0');
}

const char kAuth[] = "dXNlcjpwYXNz";

INSTANTIATE_TEST_SUITE_P(
    AllForms, RequestTexts,
    ::testing::Values(
        // One-shot commands: a blank stands between the credential and the empty line.
        TextCase{"MotorUpWithCredential",
                 [](char* o, size_t n) { return FormatCommandRequest(o, n, "Motor-up", kAuth); },
                 "GET /cgi-bin/Motor-up Authorization: Basic dXNlcjpwYXNz \r\n\r\n"},
        TextCase{"MotorUpWithout",
                 [](char* o, size_t n) { return FormatCommandRequest(o, n, "Motor-up", ""); },
                 "GET /cgi-bin/Motor-up\r\n\r\n"},
        TextCase{"NullCredentialIsNone",
                 [](char* o, size_t n) {
                   // A null credential formats like an empty one, with no Authorization part.
                   return FormatCommandRequest(o, n, "getTargetY.cgi?default", nullptr);
                 },
                 "GET /cgi-bin/getTargetY.cgi?default\r\n\r\n"},
        TextCase{"SetTargetYWithCredential",
                 [](char* o, size_t n) {
                   // Blanks inside a credential are copied as they are.
                   return FormatCommandRequest(o, n, "setTargetY.cgi?y=120", "a b");
                 },
                 "GET /cgi-bin/setTargetY.cgi?y=120 Authorization: Basic a b \r\n\r\n"},
        // Stream: the access text follows the credential directly.
        TextCase{"StreamWithCredential",
                 [](char* o, size_t n) {
                   // With a credential, the account and password are left out of the text.
                   return FormatStreamRequest(o, n, kAuth, "user", "pw", "c00kie");
                 },
                 "GET /cgi-bin/Stream?Video Authorization: Basic dXNlcjpwYXNz?webcamPWD=c00kie"
                 "\r\n\r\n"},
        TextCase{
            "StreamWithAccount",
            [](char* o, size_t n) { return FormatStreamRequest(o, n, "", "user", "pw", "c00kie"); },
            "GET /cgi-bin/Stream?Video?Acc=user?Pwd=pw?webcamPWD=c00kie\r\n\r\n"},
        TextCase{"StreamEmptyAccountAndPassword",
                 [](char* o, size_t n) { return FormatStreamRequest(o, n, "", "", "", ""); },
                 "GET /cgi-bin/Stream?Video?Acc=?Pwd=?webcamPWD=\r\n\r\n"},
        // Close: with the credential like the stream; without it a blank and webcamPWD.
        TextCase{
            "CloseWithCredential",
            [](char* o, size_t n) { return FormatStreamCloseRequest(o, n, 7, kAuth, "c00kie"); },
            "GET /cgi-bin/StreamVideoClose7 Authorization: Basic dXNlcjpwYXNz?webcamPWD="
            "c00kie\r\n\r\n"},
        TextCase{"CloseWithoutStreamThree",
                 [](char* o, size_t n) { return FormatStreamCloseRequest(o, n, 3, "", "c00kie"); },
                 "GET /cgi-bin/StreamVideoClose3 webcamPWD=c00kie\r\n\r\n"},
        TextCase{"CloseBeforeAnyFrameLargestNumber",
                 [](char* o, size_t n) {
                   // A null credential and a null access text both count as empty, and the largest
                   // 16-bit stream number is printed in full.
                   return FormatStreamCloseRequest(o, n, 65535, nullptr, nullptr);
                 },
                 "GET /cgi-bin/StreamVideoClose65535 webcamPWD=\r\n\r\n"},
        TextCase{"ClosePath", [](char* o, size_t n) { return FormatStreamClosePath(o, n, 0); },
                 "cgi-bin/StreamVideoClose0"},
        // Queued commands: no request line; credential and its blank, then the empty line.
        TextCase{"SlotCommandWithCredential",
                 [](char* o, size_t n) {
                   // The formatter adds no blank before Authorization; the command's own trailing
                   // blank is the only separator.
                   return FormatSlotCommand(o, n, "vz483-md-sensitivity1540 ", kAuth);
                 },
                 "vz483-md-sensitivity1540 Authorization: Basic dXNlcjpwYXNz \r\n\r\n"},
        TextCase{"SlotCommandWithout",
                 [](char* o, size_t n) {
                   return FormatSlotCommand(o, n, "vz483-md 0000 0015 0010 0020 0100 0120 ", "");
                 },
                 "vz483-md 0000 0015 0010 0020 0100 0120 \r\n\r\n"}),
    test::CaseName());

// A value with a line break would add lines to the request: the text comes out empty (length 0,
// which SendAll refuses), whichever value holds it and whatever control character it is.
TEST(RequestTextsRefused, ControlCharactersInAnyValueLeaveNothingToSend) {
  using Format = std::function<size_t(char*, size_t, const char*)>;
  // Each case routes the test value into exactly one argument while the others hold plain text, so
  // a refusal traces back to that argument.
  const struct Case {
    const char* name;
    Format format;
  } cases[] = {
      {"command path",
       [](char* o, size_t n, const char* v) { return FormatCommandRequest(o, n, v, ""); }},
      {"command credential",
       [](char* o, size_t n, const char* v) { return FormatCommandRequest(o, n, "Motor-up", v); }},
      {"stream credential",
       [](char* o, size_t n, const char* v) {
         return FormatStreamRequest(o, n, v, "a", "p", "c");
       }},
      {"stream account",
       [](char* o, size_t n, const char* v) { return FormatStreamRequest(o, n, "", v, "p", "c"); }},
      {"stream password",
       [](char* o, size_t n, const char* v) { return FormatStreamRequest(o, n, "", "a", v, "c"); }},
      {"stream access text",
       [](char* o, size_t n, const char* v) { return FormatStreamRequest(o, n, "", "a", "p", v); }},
      {"close credential",
       [](char* o, size_t n, const char* v) { return FormatStreamCloseRequest(o, n, 1, v, "c"); }},
      {"close access text",
       [](char* o, size_t n, const char* v) { return FormatStreamCloseRequest(o, n, 1, "", v); }},
      {"slot command",
       [](char* o, size_t n, const char* v) { return FormatSlotCommand(o, n, v, ""); }},
      {"slot credential",
       [](char* o, size_t n, const char* v) { return FormatSlotCommand(o, n, "vz483-md ", v); }},
  };
  // Carriage return and line feed together and alone, tab, byte 0x01 and 0x7F are all refused.
  for (const char* value : {"a\r\nX-Injected: 1", "a\nb", "a\rb", "\tab", "a\x01", "a\x7f"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " with a control character");
      char out[512];
      std::memset(out, 'x', sizeof out);
      EXPECT_EQ(c.format(out, sizeof out, value), 0u);
      // Even when refusing, the formatter writes a NUL at the start, so the buffer reads as an
      // empty string.
      EXPECT_EQ(out[0], '\0');
    }
  }
  // Bytes above 0x7F and blanks are not control characters.
  for (const Case& c : cases) {
    char out[512];
    // Byte 0xE9 and the blanks around it pass, so the output is not empty.
    EXPECT_GT(c.format(out, sizeof out, "caf\xe9 au lait"), 0u) << c.name;
  }
}

TEST(RequestTextsCut, LongTextsAreCutToTheBuffer) {
  // A slot holds 255 characters and a NUL: a command that long loses its tail, never overruns.
  const std::string command(300, 'c');
  char slot[256];
  // The 300-character command leaves room for only 255 characters and the NUL, so the closing
  // empty line is cut off as well.
  const size_t n = FormatSlotCommand(slot, sizeof slot, command.c_str(), "");
  EXPECT_EQ(n, 255u);
  EXPECT_EQ(std::string(slot), std::string(255, 'c'));

  char tiny[1] = {'x'};
  // A one-byte buffer holds only the NUL, so the length is 0.
  EXPECT_EQ(FormatCommandRequest(tiny, sizeof tiny, "Motor-up", ""), 0u);
  EXPECT_EQ(tiny[0], '\0');
  // A null buffer of size 0 also yields length 0.
  EXPECT_EQ(FormatCommandRequest(nullptr, 0, "Motor-up", ""), 0u);
}

}  // namespace
}  // namespace ovix
