/*
 * Builds every request text with vsnprintf after refusing any value that holds a control byte.
 * Each public formatter checks its inputs first and returns an empty text on a hit. It then picks
 * the credential form when authorization is non-empty; other null values print as empty text. The
 * returned length is the bytes kept in out, not the length vsnprintf wanted.
 */
#include "link/request_texts.h"

#include <cstdarg>
#include <cstdio>
#include <initializer_list>

namespace ovix {

namespace {

// vsnprintf returns the untruncated length, so it is capped; e.g. out_size 8 and a 12-character
// text return 7. A negative result (encoding error) leaves an empty text, and a null or zero-size
// out writes nothing.
__attribute__((format(printf, 3, 4))) size_t Format(char* out, size_t out_size, const char* format,
                                                    ...) {
  if (out == nullptr || out_size == 0) return 0;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(out, out_size, format, args);
  va_end(args);
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(n) < out_size ? static_cast<size_t>(n) : out_size - 1;
}

const char* OrEmpty(const char* text) {
  return text == nullptr ? "" : text;
}

// Null and "" both select the form without a credential.
bool HasCredential(const char* authorization) {
  return authorization != nullptr && authorization[0] != '\0';
}

// An empty text in out, for a request refused for its values.
size_t Refused(char* out, size_t out_size) {
  if (out != nullptr && out_size > 0) out[0] = '\0';
  return 0;
}

// A null entry counts as clean, since HasControlByte returns false for it.
bool AnyControlByte(std::initializer_list<const char*> texts) {
  for (const char* text : texts) {
    if (HasControlByte(text)) return true;
  }
  return false;
}

}  // namespace

bool HasControlByte(const char* text) {
  if (text == nullptr) return false;
  // Reading through unsigned char keeps bytes 0x80 and above from comparing as negative, so they
  // pass; NUL ends the scan.
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p < 0x20 || *p == 0x7F) return true;
  }
  return false;
}

size_t FormatCommandRequest(char* out, size_t out_size, const char* path,
                            const char* authorization) {
  // With path "p" and no credential the text is "GET /cgi-bin/p\r\n\r\n".
  if (AnyControlByte({path, authorization})) return Refused(out, out_size);
  if (HasCredential(authorization)) {
    return Format(out, out_size, "GET /%s/%s Authorization: Basic %s \r\n\r\n", kCommandFolder,
                  OrEmpty(path), authorization);
  }
  return Format(out, out_size, "GET /%s/%s\r\n\r\n", kCommandFolder, OrEmpty(path));
}

size_t FormatStreamRequest(char* out, size_t out_size, const char* authorization,
                           const char* account, const char* password, const char* cookie) {
  if (AnyControlByte({authorization, account, password, cookie})) return Refused(out, out_size);
  if (HasCredential(authorization)) {
    return Format(out, out_size, "GET /%s Authorization: Basic %s?webcamPWD=%s\r\n\r\n",
                  kStreamPath, authorization, OrEmpty(cookie));
  }
  // Without a credential, account and password go in clear, each after a '?'.
  return Format(out, out_size, "GET /%s?Acc=%s?Pwd=%s?webcamPWD=%s\r\n\r\n", kStreamPath,
                OrEmpty(account), OrEmpty(password), OrEmpty(cookie));
}

size_t FormatStreamClosePath(char* out, size_t out_size, uint16_t stream_number) {
  return Format(out, out_size, "cgi-bin/StreamVideoClose%d", static_cast<int>(stream_number));
}

size_t FormatStreamCloseRequest(char* out, size_t out_size, uint16_t stream_number,
                                const char* authorization, const char* cookie) {
  if (AnyControlByte({authorization, cookie})) return Refused(out, out_size);
  // "cgi-bin/StreamVideoClose" is 24 bytes, and a uint16_t adds at most five digits (65535), so 64
  // bytes never cut the path.
  char path[64];
  FormatStreamClosePath(path, sizeof path, stream_number);
  if (HasCredential(authorization)) {
    return Format(out, out_size, "GET /%s Authorization: Basic %s?webcamPWD=%s\r\n\r\n", path,
                  authorization, OrEmpty(cookie));
  }
  return Format(out, out_size, "GET /%s webcamPWD=%s\r\n\r\n", path, OrEmpty(cookie));
}

size_t FormatSlotCommand(char* out, size_t out_size, const char* command,
                         const char* authorization) {
  if (AnyControlByte({command, authorization})) return Refused(out, out_size);
  if (HasCredential(authorization)) {
    // The credential is appended directly after the command, with no separator between them.
    return Format(out, out_size, "%sAuthorization: Basic %s \r\n\r\n", OrEmpty(command),
                  authorization);
  }
  return Format(out, out_size, "%s\r\n\r\n", OrEmpty(command));
}

}  // namespace ovix
