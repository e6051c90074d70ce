#include "control/page_address.h"

#include <cstdlib>
#include <cstring>

namespace ovix {

namespace {

// The fixed skips below step up to ten characters past a name without looking; the zero
// padding makes anything past the end of the address read as its terminator.
constexpr size_t kPadding = 16;

template <size_t N>
void AssignCut(SharedText<N>& field, const char* from, size_t count) {
  char value[N] = {};
  const size_t n = strnlen(from, count < N - 1 ? count : N - 1);
  std::memcpy(value, from, n);
  field.Assign(value);
}

// From start up to the next '&' or the end of the address.
template <size_t N>
void AssignToAmpersand(SharedText<N>& field, const char* start) {
  const char* amp = std::strchr(start, '&');
  AssignCut(field, start, amp != nullptr ? static_cast<size_t>(amp - start) : std::strlen(start));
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

void ParsePageAddress(ViewerState& vs, const char* address) {
  char a[kPageAddressMax + 1 + kPadding] = {};
  if (address != nullptr) std::memcpy(a, address, strnlen(address, kPageAddressMax));

  // Seven characters of scheme prefix ("http://") come before the host.
  const char* after_prefix = a + 7;
  const char* colon = std::strchr(after_prefix, ':');
  vs.port.store(colon != nullptr ? static_cast<uint32_t>(std::atoi(colon + 1)) : 80u);
  vs.video_on.store(std::strstr(a, "Video=y") != nullptr ? 1 : 0);
  vs.audio_on.store(std::strstr(a, "Audio=y") != nullptr ? 1 : 0);

  const char* host_end = colon;
  if (host_end == nullptr) host_end = std::strchr(after_prefix, '/');
  if (host_end == nullptr) host_end = after_prefix + std::strlen(after_prefix);
  AssignCut(vs.host, after_prefix, static_cast<size_t>(host_end - after_prefix));

  // Cookie and webcamID are taken by count, not up to the next '&'.
  const char* cookie = std::strstr(a, "Cookie");
  AssignCut(vs.cookie, cookie != nullptr ? cookie + 7 : "", 15);
  const char* camera_id = std::strstr(a, "webcamID");
  AssignCut(vs.camera_id, camera_id != nullptr ? camera_id + 9 : "", 13);

  if (const char* mdpc = std::strstr(a, "MDPC"); mdpc != nullptr) vs.mdpc.store(mdpc[5]);

  const char* audio_port = std::strstr(a, "AudioPort");
  vs.audio_port.store(audio_port != nullptr ? static_cast<uint32_t>(std::atoi(audio_port + 10))
                                            : 1500u);

  const char* account = std::strstr(a, "Acc");
  AssignToAmpersand(vs.account, account != nullptr ? account + 4 : "");
  const char* password = std::strstr(a, "Pwd");
  AssignToAmpersand(vs.password, password != nullptr ? password + 4 : "");
  if (const char* auth = std::strstr(a, "Auth"); auth != nullptr) {
    AssignToAmpersand(vs.authorization, auth + 5);
  }
}

void ReadPageAddress(ViewerState& vs, ClientSite* site) {
  if (site == nullptr) return;
  std::shared_ptr<Moniker> moniker;
  if (Failed(site->GetMoniker(OLEGETMONIKER_TEMPFORUSER, OLEWHICHMK_CONTAINER, &moniker)) ||
      moniker == nullptr) {
    return;
  }
  Bstr display_name;
  if (Failed(moniker->GetDisplayName(&display_name))) return;
  const std::string address = PageAddressFromDisplayName(display_name);
  ParsePageAddress(vs, address.c_str());
}

}  // namespace ovix
