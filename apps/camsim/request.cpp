/*
 * Turns the first line of a camera request into a ParsedRequest, escapes raw requests for the log,
 * and decides whether a parsed request's credentials match the configured ones. ParseRequest reads
 * credentials from the whole first line before it looks at the kind, so a request of unknown kind
 * still carries them; CredentialsAccepted then works only from the parsed fields.
 */
#include "apps/camsim/request.h"

#include <cstdio>
#include <cstdlib>

namespace ovix::camsim {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string_view FirstLine(std::string_view text) {
  size_t end = text.find_first_of("\r\n");
  return end == std::string_view::npos ? text : text.substr(0, end);
}

std::string_view TrimTrailingBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Reads up to `count` blank-separated decimal numbers.
int ReadNumbers(std::string_view s, std::array<int, 6>* out, int count) {
  int n = 0;
  size_t i = 0;
  while (n < count && i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t start = i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t digits = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // A sign or blank with no digits after it ends the reading, so the count tells how many
    // numbers came before it: "1 2 x" gives 2.
    if (i == digits) break;
    (*out)[n++] = std::atoi(std::string(s.substr(start, i - start)).c_str());
  }
  return n;
}

void ParseCredentials(std::string_view line, ParsedRequest* r) {
  constexpr std::string_view kBasic = "Authorization: Basic ";
  constexpr std::string_view kCookie = "webcamPWD=";
  size_t cookie_at = line.find(kCookie);
  if (cookie_at != std::string_view::npos) {
    r->has_cookie = true;
    // The cookie is the whole rest of the first line, blanks included.
    r->cookie = std::string(line.substr(cookie_at + kCookie.size()));
  }
  size_t basic_at = line.find(kBasic);
  if (basic_at != std::string_view::npos) {
    r->has_auth = true;
    std::string_view rest = line.substr(basic_at + kBasic.size());
    // In the stream and close forms "?webcamPWD=" follows the text directly; in the command
    // forms a blank ends it.
    size_t end = rest.find("?webcamPWD=");
    if (end != std::string_view::npos) {
      rest = rest.substr(0, end);
    } else {
      rest = TrimTrailingBlanks(rest);
    }
    r->auth = std::string(rest);
  }
  size_t acc_at = line.find("?Acc=");
  if (acc_at != std::string_view::npos) {
    r->has_account = true;
    std::string_view rest = line.substr(acc_at + 5);
    r->account = std::string(rest.substr(0, rest.find('?')));
    // Pwd= is looked for only after Acc=; without it the password stays empty.
    size_t pwd_at = line.find("?Pwd=", acc_at);
    if (pwd_at != std::string_view::npos) {
      rest = line.substr(pwd_at + 5);
      r->password = std::string(rest.substr(0, rest.find('?')));
    }
  }
}

}  // namespace

ParsedRequest ParseRequest(std::string_view text) {
  ParsedRequest r;
  std::string_view line = FirstLine(text);
  ParseCredentials(line, &r);

  if (StartsWith(line, "vz483-md-sensitivity")) {
    // The prefix is 20 characters and exactly four digits must follow: "...sensitivity0512" gives
    // 5 and 12.
    std::string_view digits = line.substr(20);
    size_t n = 0;
    while (n < digits.size() && n < 4 && digits[n] >= '0' && digits[n] <= '9') ++n;
    if (n == 4) {
      r.kind = RequestKind::kMotionSensitivity;
      r.values[0] = (digits[0] - '0') * 10 + (digits[1] - '0');
      r.values[1] = (digits[2] - '0') * 10 + (digits[3] - '0');
      r.value_count = 2;
    }
    return r;
  }
  if (StartsWith(line, "vz483-md ")) {
    r.value_count = ReadNumbers(line.substr(9), &r.values, 6);
    // Fewer than six numbers leave the kind unknown, though value_count and the values read stay
    // set.
    if (r.value_count == 6) r.kind = RequestKind::kMotionRegion;
    return r;
  }
  if (!StartsWith(line, "GET /")) return r;

  std::string_view path = line.substr(5);
  // Both /Stream?Video... and /cgi-bin/Stream?Video... are taken.
  if (StartsWith(path, "cgi-bin/")) path.remove_prefix(8);
  auto word_end = [](std::string_view s) {
    size_t e = s.find_first_of(" ?");
    return e == std::string_view::npos ? s.size() : e;
  };
  if (StartsWith(path, "StreamVideoClose")) {
    std::string_view digits = path.substr(16);
    size_t n = 0;
    while (n < digits.size() && n < 9 && digits[n] >= '0' && digits[n] <= '9') ++n;
    if (n > 0) {
      r.kind = RequestKind::kStreamClose;
      r.close_number = std::atoi(std::string(digits.substr(0, n)).c_str());
    }
  } else if (StartsWith(path, "Stream?Video")) {
    r.kind = RequestKind::kStream;
  } else if (StartsWith(path, "stream.mjpg")) {
    r.kind = RequestKind::kMjpegStream;
  } else if (StartsWith(path, "Motor-")) {
    std::string_view name = path.substr(6);
    // The name ends at a blank or '?': "Motor-Up HTTP/1.0" gives "Up"; an empty name leaves the
    // kind unknown.
    r.argument = std::string(name.substr(0, word_end(name)));
    if (!r.argument.empty()) r.kind = RequestKind::kMotor;
  } else if (StartsWith(path, "getTargetY.cgi")) {
    r.kind = RequestKind::kGetTargetY;
    r.get_default = StartsWith(path.substr(14), "?default");
  } else if (StartsWith(path, "setTargetY.cgi?y=")) {
    std::string_view value = path.substr(17);
    r.argument = std::string(value.substr(0, word_end(value)));
    if (!r.argument.empty()) r.kind = RequestKind::kSetTargetY;
  }
  return r;
}

std::string EscapeRequest(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() + 8);
  for (char ch : raw) {
    // Unsigned, so bytes from 0x80 up fall into the hex case (0x80 gives \x80).
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

bool CredentialsAccepted(const Credentials& cfg, const ParsedRequest& r) {
  bool want_auth = !cfg.auth.empty();
  bool want_account = !cfg.account.empty() || !cfg.password.empty();
  bool carries_cookie = r.kind == RequestKind::kStream || r.kind == RequestKind::kStreamClose;
  // A configured cookie is checked first and refuses a stream or close request even when the Basic
  // text or account would pass.
  if (carries_cookie && !cfg.cookie.empty() && (!r.has_cookie || r.cookie != cfg.cookie)) {
    return false;
  }
  // Any configured credential, cookie included, refuses the multipart stream.
  if (r.kind == RequestKind::kMjpegStream) return !want_auth && !want_account && cfg.cookie.empty();
  if (!want_auth && !want_account) return true;
  bool auth_ok = want_auth && r.has_auth && r.auth == cfg.auth;
  if (r.kind == RequestKind::kStream) {
    // The account form counts only when no Basic text was sent.
    bool account_ok = want_account && !r.has_auth && r.has_account && r.account == cfg.account &&
                      r.password == cfg.password;
    return auth_ok || account_ok;
  }
  // For other requests a Basic text must match the configured one; a request with none passes only
  // when an account or password is configured, so with only a Basic text configured it is refused.
  if (r.has_auth) return auth_ok;
  return want_account;
}

}  // namespace ovix::camsim
