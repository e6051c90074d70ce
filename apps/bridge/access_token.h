#pragma once
// The bridge's password (a token): kept only as a salted SHA-256 hash, "sha256:SALT:HASH" in
// hex, and checked against what a client sends: "Authorization: Basic" (any user name, the token
// as the password, which browsers, FFmpeg and VLC send from a user:token@ address) or
// "Authorization: Bearer TOKEN". The one file that calls the hashing library.
#include <string>

namespace ovix {

// A new salted hash of token, with a salt from the system's random source.
std::string HashToken(const std::string& token);
// Whether stored has the form HashToken makes.
bool IsTokenHash(const std::string& stored);
// Whether the request's Authorization header carries the token whose hash is stored; the
// comparison takes the same time wherever the first difference is.
bool AuthorizationMatches(const std::string& authorization, const std::string& stored);

}  // namespace ovix
