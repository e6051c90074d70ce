// The page address parser over arbitrary display names: it must stay inside the address, leave
// every text field terminated within its width and never take a value that would split a request
// line to the camera.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "control/page_address.h"
#include "link/request_texts.h"

namespace {

template <size_t N>
void CheckTerminated(const ovix::SharedText<N>& field) {
  if (field.Get(N - 1) != 0) __builtin_trap();
}

template <size_t N>
void CheckClean(const ovix::SharedText<N>& field) {
  CheckTerminated(field);
  if (ovix::HasControlByte(field.Str().c_str())) __builtin_trap();
}

void Check(const ovix::ViewerState& vs) {
  CheckTerminated(vs.host);
  CheckClean(vs.cookie);
  CheckClean(vs.camera_id);
  CheckClean(vs.account);
  CheckClean(vs.password);
  CheckClean(vs.authorization);
  const uint32_t port = vs.port.load();
  const uint32_t audio_port = vs.audio_port.load();
  if (port < 1 || port > 65535 || audio_port < 1 || audio_port > 65535) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One state for every input: a fresh 5 MB record per input would only slow the search.
  // Starts from the construction defaults' ports, which a refused address leaves in place.
  static const std::shared_ptr<ovix::ViewerState> vs = [] {
    auto state = std::make_shared<ovix::ViewerState>();
    state->port.store(80);
    state->audio_port.store(1500);
    return state;
  }();

  // The bytes as an 8-bit address (the parser sees them up to the first NUL).
  const std::string address(reinterpret_cast<const char*>(data), size);
  ovix::ParsePageAddress(*vs, address.c_str());
  Check(*vs);

  // The bytes as the UTF-16 display name the container's moniker would give.
  std::u16string name;
  for (size_t i = 0; i + 1 < size; i += 2) {
    name.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  const std::string converted = ovix::PageAddressFromDisplayName(ovix::Bstr(name));
  if (converted.size() > ovix::kPageAddressMax) __builtin_trap();
  ovix::ParsePageAddress(*vs, converted.c_str());
  Check(*vs);
  return 0;
}
