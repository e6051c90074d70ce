#include "apps/bridge/access_token.h"

#include <nettle/base64.h>
#include <nettle/sha2.h>

#include <cstdint>
#include <random>
#include <vector>

namespace ovix {

namespace {

constexpr size_t kSaltBytes = 16;

std::string Hex(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::string Digest(const std::string& salt_hex, const std::string& token) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, salt_hex.size(), reinterpret_cast<const uint8_t*>(salt_hex.data()));
  sha256_update(&ctx, token.size(), reinterpret_cast<const uint8_t*>(token.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  return Hex(digest, sizeof digest);
}

bool IsHex(const std::string& s, size_t length) {
  if (s.size() != length) return false;
  for (const char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The token a header carries, "" for none.
std::string TokenOf(const std::string& authorization) {
  if (authorization.rfind("Bearer ", 0) == 0) return authorization.substr(7);
  if (authorization.rfind("Basic ", 0) != 0) return "";
  const std::string coded = authorization.substr(6);
  if (coded.size() > 1024) return "";
  std::vector<uint8_t> plain(BASE64_DECODE_LENGTH(coded.size()) + 1);
  base64_decode_ctx ctx;
  base64_decode_init(&ctx);
  size_t length = plain.size();
  if (base64_decode_update(&ctx, &length, plain.data(), coded.size(), coded.c_str()) != 1 ||
      base64_decode_final(&ctx) != 1) {
    return "";
  }
  const std::string user_password(plain.begin(), plain.begin() + static_cast<long>(length));
  const size_t colon = user_password.find(':');
  return colon == std::string::npos ? "" : user_password.substr(colon + 1);
}

}  // namespace

std::string HashToken(const std::string& token) {
  std::random_device random;
  uint8_t salt[kSaltBytes];
  for (uint8_t& b : salt) b = static_cast<uint8_t>(random());
  const std::string salt_hex = Hex(salt, sizeof salt);
  return "sha256:" + salt_hex + ":" + Digest(salt_hex, token);
}

bool IsTokenHash(const std::string& stored) {
  if (stored.rfind("sha256:", 0) != 0) return false;
  const size_t colon = stored.find(':', 7);
  if (colon == std::string::npos) return false;
  return IsHex(stored.substr(7, colon - 7), 2 * kSaltBytes) &&
         IsHex(stored.substr(colon + 1), 2 * SHA256_DIGEST_SIZE);
}

bool AuthorizationMatches(const std::string& authorization, const std::string& stored) {
  if (!IsTokenHash(stored)) return false;
  const std::string token = TokenOf(authorization);
  if (token.empty()) return false;
  const size_t colon = stored.find(':', 7);
  return SameText(Digest(stored.substr(7, colon - 7), token), stored.substr(colon + 1));
}

}  // namespace ovix
