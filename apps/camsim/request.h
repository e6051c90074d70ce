#pragma once
// Parsing of the camera's one-line requests. Lenient: the fields are found wherever they stand in
// the first line, so a request with blanks or question marks moved still gets its answer; the
// exact bytes are kept separately for the log.
#include <array>
#include <string>
#include <string_view>

namespace ovix::camsim {

enum class RequestKind {
  kUnknown,
  kStream,             // GET /cgi-bin/Stream?Video...
  kMjpegStream,        // GET /stream.mjpg: the same pictures as HTTP multipart, for other players
  kStreamClose,        // GET /cgi-bin/StreamVideoClose<n>...
  kMotor,              // GET /cgi-bin/Motor-<name>
  kGetTargetY,         // GET /cgi-bin/getTargetY.cgi[?default]
  kSetTargetY,         // GET /cgi-bin/setTargetY.cgi?y=<n|reset|default>
  kMotionRegion,       // vz483-md r s x1 y1 x2 y2
  kMotionSensitivity,  // vz483-md-sensitivity<s1:2><s2:2>
};

struct ParsedRequest {
  RequestKind kind = RequestKind::kUnknown;
  std::string argument;  // motor name, or the setTargetY value text
  bool get_default = false;
  int close_number = -1;
  std::array<int, 6> values{};  // region: r, s, x1, y1, x2, y2; sensitivity: s1, s2
  int value_count = 0;

  bool has_auth = false;
  std::string auth;
  bool has_account = false;  // "Acc=" present (password then read from "Pwd=")
  std::string account;
  std::string password;
  bool has_cookie = false;
  std::string cookie;
};

ParsedRequest ParseRequest(std::string_view text);

// The log form of a request: CR, LF, tab and backslash as \r \n \t \\, other bytes outside
// printable ASCII as \xHH.
std::string EscapeRequest(std::string_view raw);

struct Credentials {
  std::string account;
  std::string password;
  std::string auth;
  std::string cookie;
};

// Nothing configured: everything passes. A stream request passes with the configured Basic text
// or the configured account and password. Other requests carry a credential only in the Basic
// form: a Basic text must be the configured one; no credential passes when an account or password
// is configured (the viewer then sends none) or no Basic text is. A configured cookie must arrive
// as webcamPWD in stream and close requests. The HTTP multipart stream is served only by a camera
// with no credentials configured.
bool CredentialsAccepted(const Credentials& configured, const ParsedRequest& request);

}  // namespace ovix::camsim
