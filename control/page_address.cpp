#include "control/page_address.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "link/request_texts.h"

namespace ovix {

namespace {

// The fixed skips below step up to ten characters past a name without looking; the zero
// padding makes anything past the end of the address read as its terminator.
constexpr size_t kPadding = 16;

constexpr char kScheme[] = "http://";
constexpr size_t kSchemeLength = sizeof kScheme - 1;

// A value as the address gives it: from `from`, at most count characters, cut to a field of
// N bytes (its width less the NUL).
template <size_t N>
struct Cut {
  char text[N] = {};
  Cut(const char* from, size_t count) {
    std::memcpy(text, from, strnlen(from, count < N - 1 ? count : N - 1));
  }
};

// From start up to the next '&' or the end of the address.
template <size_t N>
Cut<N> CutToAmpersand(const char* start) {
  const char* amp = std::strchr(start, '&');
  return Cut<N>(start, amp != nullptr ? static_cast<size_t>(amp - start) : std::strlen(start));
}

// The number atoi reads at text, without atoi's overflow: far too large reads as too large.
long PortNumber(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (value < 1000000) value = value * 10 + (*text - '0');
  }
  return negative ? -value : value;
}

// The characters a port was read from, for the message: up to the next '/', '?' or '&'.
std::string PortText(const char* text) {
  std::string shown;
  for (; *text != 0 && std::strchr("/?&", *text) == nullptr && shown.size() < 12; ++text) {
    shown.push_back(*text);
  }
  return shown;
}

bool PortInRange(long port) {
  return port >= 1 && port <= 65535;
}

bool StartsWithScheme(const char* a) {
  for (size_t i = 0; i < kSchemeLength; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != kScheme[i]) return false;
  }
  return true;
}

}  // namespace

std::string PageAddressFromDisplayName(const Bstr& display_name) {
  std::string address;
  for (char16_t unit : display_name.str()) {
    const char byte = static_cast<char>(unit & 0xFF);
    if (byte == 0 || address.size() == kPageAddressMax) break;
    address.push_back(byte);
  }
  return address;
}

std::string ParsePageAddress(ViewerState& vs, const char* address) {
  char a[kPageAddressMax + 1 + kPadding] = {};
  if (address != nullptr) std::memcpy(a, address, strnlen(address, kPageAddressMax));

  // The host is taken from the 8th character on, where the camera's "http://" ends. Any other
  // beginning would put the host elsewhere ("ftp://10.0.0.7/" gave "0.0.0.7") and the account
  // would go to it.
  if (!StartsWithScheme(a)) {
    return "it does not begin with \"http://\" (the control reaches cameras over plain http only)";
  }
  const char* after_prefix = a + kSchemeLength;
  if (after_prefix[0] == '[') {
    return "its host is an IPv6 address in brackets, and the control connects over IPv4 only: "
           "give the camera's IPv4 address or host name";
  }
  const char* colon = std::strchr(after_prefix, ':');
  const long port = colon != nullptr ? PortNumber(colon + 1) : 80;
  if (!PortInRange(port)) {
    return "its port \"" + PortText(colon + 1) + "\" is not a number from 1 to 65535";
  }

  const char* host_end = colon;
  if (host_end == nullptr) host_end = std::strchr(after_prefix, '/');
  if (host_end == nullptr) host_end = after_prefix + std::strlen(after_prefix);
  const Cut<decltype(vs.host)::kSize> host(after_prefix,
                                           static_cast<size_t>(host_end - after_prefix));

  // Cookie and webcamID are taken by count, not up to the next '&'.
  const char* cookie_at = std::strstr(a, "Cookie");
  const Cut<decltype(vs.cookie)::kSize> cookie(cookie_at != nullptr ? cookie_at + 7 : "", 15);
  const char* camera_id_at = std::strstr(a, "webcamID");
  const Cut<decltype(vs.camera_id)::kSize> camera_id(
      camera_id_at != nullptr ? camera_id_at + 9 : "", 13);

  const char* audio_port_at = std::strstr(a, "AudioPort");
  const long audio_port = audio_port_at != nullptr ? PortNumber(audio_port_at + 10) : 1500;
  if (!PortInRange(audio_port)) {
    return "its AudioPort \"" + PortText(audio_port_at + 10) + "\" is not a number from 1 to 65535";
  }

  const char* account_at = std::strstr(a, "Acc");
  const auto account =
      CutToAmpersand<decltype(vs.account)::kSize>(account_at != nullptr ? account_at + 4 : "");
  const char* password_at = std::strstr(a, "Pwd");
  const auto password =
      CutToAmpersand<decltype(vs.password)::kSize>(password_at != nullptr ? password_at + 4 : "");
  const char* auth_at = std::strstr(a, "Auth");
  const auto authorization =
      CutToAmpersand<decltype(vs.authorization)::kSize>(auth_at != nullptr ? auth_at + 5 : "");

  // These values go into request lines to the camera (the camera identifier into file names):
  // a line break in one would add lines of the page's making to a request.
  const struct {
    const char* name;
    const char* value;
  } sent[] = {{"account (Acc)", account.text},
              {"password (Pwd)", password.text},
              {"credential (Auth)", authorization.text},
              {"access text (Cookie)", cookie.text},
              {"camera identifier (webcamID)", camera_id.text}};
  for (const auto& field : sent) {
    if (HasControlByte(field.value)) {
      return std::string("its ") + field.name + " holds a line break or another control character";
    }
  }

  vs.port.store(static_cast<uint32_t>(port));
  vs.video_on.store(std::strstr(a, "Video=y") != nullptr ? 1 : 0);
  vs.audio_on.store(std::strstr(a, "Audio=y") != nullptr ? 1 : 0);
  vs.host.Assign(host.text);
  vs.cookie.Assign(cookie.text);
  vs.camera_id.Assign(camera_id.text);
  if (const char* mdpc = std::strstr(a, "MDPC"); mdpc != nullptr) vs.mdpc.store(mdpc[5]);
  vs.audio_port.store(static_cast<uint32_t>(audio_port));
  vs.account.Assign(account.text);
  vs.password.Assign(password.text);
  if (auth_at != nullptr) vs.authorization.Assign(authorization.text);
  return {};
}

std::string ReadPageAddress(ViewerState& vs, ClientSite* site) {
  if (site == nullptr) return {};
  std::shared_ptr<Moniker> moniker;
  if (Failed(site->GetMoniker(OLEGETMONIKER_TEMPFORUSER, OLEWHICHMK_CONTAINER, &moniker)) ||
      moniker == nullptr) {
    return {};
  }
  Bstr display_name;
  if (Failed(moniker->GetDisplayName(&display_name))) return {};
  const std::string address = PageAddressFromDisplayName(display_name);
  return ParsePageAddress(vs, address.c_str());
}

}  // namespace ovix
