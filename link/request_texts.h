#pragma once
// Every text the viewer sends to the camera over TCP. Each function writes a NUL-terminated text
// into out (at most out_size - 1 bytes, cut like snprintf) and returns the length written. An
// empty authorization means "no Basic credential": the forms without it are used.
//
// A request is one line ended by an empty line, so a value holding a line break (or any other
// control character) would let the page or a script add lines of its own to it. Such a value
// makes the text empty (length 0), which SendAll refuses: nothing of it is ever sent.
#include <cstddef>
#include <cstdint>

namespace ovix {

// The folder every camera command lives under.
inline constexpr const char kCommandFolder[] = "cgi-bin";
// Path of the video stream request.
inline constexpr const char kStreamPath[] = "cgi-bin/Stream?Video";

// One-shot camera command (motor, target luminance): "GET /cgi-bin/<path>", the credential with a
// blank before the closing empty line when there is one.
size_t FormatCommandRequest(char* out, size_t out_size, const char* path,
                            const char* authorization);

// Video stream request: the Basic credential, or else account and password in clear; the access
// text always goes as webcamPWD.
size_t FormatStreamRequest(char* out, size_t out_size, const char* authorization,
                           const char* account, const char* password, const char* cookie);

// Whether text holds a byte below 0x20 or 0x7F (none is allowed in a request); none is clean.
bool HasControlByte(const char* text);

// Stream close path "cgi-bin/StreamVideoClose<n>".
size_t FormatStreamClosePath(char* out, size_t out_size, uint16_t stream_number);

// Stream close request for the stream numbered stream_number.
size_t FormatStreamCloseRequest(char* out, size_t out_size, uint16_t stream_number,
                                const char* authorization, const char* cookie);

// Text of a queued command (motion regions and sensitivities): the command as given, the
// credential with its trailing blank when there is one, then the empty line.
size_t FormatSlotCommand(char* out, size_t out_size, const char* command,
                         const char* authorization);

}  // namespace ovix
