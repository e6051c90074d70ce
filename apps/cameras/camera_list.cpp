/*
 * Reads and writes the TOML camera list and turns entries into the page addresses a control is
 * embedded with. Loading parses with toml++, refuses unknown keys and wrongly typed values with
 * PATH:LINE:COLUMN, fills entries over their defaults, and only then checks each entry with
 * CheckCameraEntry against the whole list. BuildPageAddress runs the same check, assembles the
 * address and reads it back through ParsePageAddress, refusing any field that would come back
 * different; CameraFromArgument feeds command-line cameras through it. CameraListFile remembers a
 * failed load so that Save will not write over the broken file.
 */
#include "apps/cameras/camera_list.h"

#include <toml++/toml.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "control/page_address.h"
#include "platform/file_io.h"
#include "state/viewer_state.h"

namespace ovix {

namespace {

// The control's own field widths, less the terminating NUL.
constexpr size_t kHostMax = 127;
constexpr size_t kAccountMax = 15;
constexpr size_t kCameraIdMax = 13;
constexpr size_t kNameMax = 64;

// Writes the reason only when the caller asked for one and always returns false, so callers can
// return its result directly.
bool Fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

// Formats the start of a toml++ region as PATH:LINE:COLUMN, for example cameras.toml:12:1.
std::string At(const std::string& path, const toml::source_region& where) {
  return path + ":" + std::to_string(where.begin.line) + ":" + std::to_string(where.begin.column);
}

// Bytes below 0x20 and DEL count as control bytes; bytes from 0x80 up pass, so UTF-8 text is
// allowed.
bool HasControlBytes(const std::string& s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Lets toml++ print the value as a TOML string, with quotes and escapes, so a name holding a quote
// or backslash loads back unchanged.
std::string Quoted(const std::string& s) {
  std::ostringstream out;
  out << toml::value<std::string>(s);
  return out.str();
}

// Reads one key of a camera or of the wall into *out; false with the reason in *error.
template <typename T>
bool Take(const toml::table& t, std::string_view key, T* out, const std::string& where,
          std::string* error) {
  const toml::node* node = t.get(key);
  // An absent key is not an error: *out keeps whatever the caller put there, which is how defaults
  // survive.
  if (node == nullptr) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (const auto v = node->value_exact<std::string>()) {
      *out = *v;
      return true;
    }
    return Fail(error, where + ": " + std::string(key) + " must be a quoted text");
  } else if constexpr (std::is_same_v<T, bool>) {
    if (const auto v = node->value_exact<bool>()) {
      *out = *v;
      return true;
    }
    return Fail(error, where + ": " + std::string(key) + " must be true or false");
  } else {
    const auto v = node->value_exact<int64_t>();
    // Only TOML integers within int32_t count; 80.0 and 4294967376 are both refused instead of
    // being rounded or cut.
    if (v && *v >= INT32_MIN && *v <= INT32_MAX) {
      *out = static_cast<int32_t>(*v);
      return true;
    }
    return Fail(error, where + ": " + std::string(key) + " must be a whole number");
  }
}

bool KnownKeys(const toml::table& t, std::initializer_list<std::string_view> keys,
               const std::string& path, std::string* error) {
  // Stops at the first key not in the allowed set, so a misspelt key such as "hots" is reported
  // with its position instead of being ignored.
  for (const auto& [key, node] : t) {
    bool known = false;
    for (std::string_view k : keys) known = known || key.str() == k;
    if (!known) {
      return Fail(error,
                  At(path, node.source()) + ": unknown key \"" + std::string(key.str()) + "\"");
    }
  }
  return true;
}

const char* FormatName(RecordingFormat format) {
  return format == RecordingFormat::kI420 ? "i420" : "mjpg";
}

// Each Take leaves its field as the caller's CameraEntry had it, so a missing key keeps the
// struct's default, e.g. port 80.
bool ReadCamera(const toml::table& t, const std::string& path, CameraEntry* c, std::string* error) {
  const std::string where = At(path, t.source());
  if (!KnownKeys(t,
                 {"name", "host", "port", "account", "password", "sound", "audio_port", "camera_id",
                  "extra", "record_format"},
                 path, error)) {
    return false;
  }
  // Seeded with the current format's name, so a missing key keeps it and the check below passes.
  std::string format = FormatName(c->record_format);
  if (!Take(t, "record_format", &format, where, error)) return false;
  if (format == "mjpg" || format == "i420") {
    c->record_format = format == "i420" ? RecordingFormat::kI420 : RecordingFormat::kCameraJpeg;
  } else {
    return Fail(error, where + ": record_format must be \"mjpg\" or \"i420\"");
  }
  // && stops at the first failing key, whose reason is then the one left in *error.
  return Take(t, "name", &c->name, where, error) && Take(t, "host", &c->host, where, error) &&
         Take(t, "port", &c->port, where, error) && Take(t, "account", &c->account, where, error) &&
         Take(t, "password", &c->password, where, error) &&
         Take(t, "sound", &c->sound, where, error) &&
         Take(t, "audio_port", &c->audio_port, where, error) &&
         Take(t, "camera_id", &c->camera_id, where, error) &&
         Take(t, "extra", &c->extra, where, error);
}

}  // namespace

std::string DefaultCameraListPath() {
  return ConfigHome() + "/ovix/cameras.toml";
}

// The checks run in a fixed order, and the first failure is the message returned.
std::string CheckCameraEntry(const CameraEntry& e, const std::vector<CameraEntry>& others) {
  if (e.name.empty()) return "the camera needs a name";
  if (e.name.size() > kNameMax) return "the name is longer than 64 characters";
  if (HasControlBytes(e.name)) return "the name holds a control character";
  for (const CameraEntry& o : others) {
    // Entries are compared by address, so the entry itself may sit in others; two distinct entries
    // with the same name are still caught.
    if (&o != &e && o.name == e.name) return "another camera is named \"" + e.name + "\"";
  }
  if (e.host.empty()) return "the camera needs a host (a name or an address such as 127.0.0.1)";
  if (e.host.size() > kHostMax) return "the host is longer than 127 characters";
  // These characters would end the host inside the address (':' starts the port, '/' the path,
  // '?', '&' and '#' the query), so the host must be bare.
  if (e.host.find_first_of(":/?&#[] ") != std::string::npos || HasControlBytes(e.host)) {
    return "the host must be a plain name or address, without a scheme, port or path";
  }
  if (e.port < 1 || e.port > 65535) return "the port must be from 1 to 65535";
  if (e.audio_port < 1 || e.audio_port > 65535) return "the audio port must be from 1 to 65535";
  if (e.account.size() > kAccountMax) return "the account is longer than 15 characters";
  if (e.password.size() > kAccountMax) return "the password is longer than 15 characters";
  if (e.camera_id.size() > kCameraIdMax) {
    return "the camera identifier is longer than 13 characters";
  }
  // The extra switches are checked only for control bytes, not for '&': they may hold several
  // switches joined by it, such as "A=1&B=2".
  for (const auto& [what, text] :
       {std::pair{"account", &e.account}, std::pair{"password", &e.password},
        std::pair{"camera identifier", &e.camera_id}, std::pair{"extra switches", &e.extra}}) {
    if (HasControlBytes(*text)) return std::string("the ") + what + " holds a control character";
  }
  for (const auto& [what, text] :
       {std::pair{"account", &e.account}, std::pair{"password", &e.password},
        std::pair{"camera identifier", &e.camera_id}}) {
    // '&' separates switches in the address, so inside these fields it would start a new one.
    if (text->find('&') != std::string::npos) return std::string("the ") + what + " holds '&'";
  }
  return "";
}

bool BuildPageAddress(const CameraEntry& e, std::string* address, std::string* error) {
  // Checked with no others, so name uniqueness is left to the caller here.
  if (const std::string why = CheckCameraEntry(e, {}); !why.empty()) return Fail(error, why);
  std::string a = "http://" + e.host + ":" + std::to_string(e.port) + "/view.htm?Video=y";
  if (e.sound) a += "&Audio=y";
  a += "&AudioPort=" + std::to_string(e.audio_port);
  if (!e.account.empty()) a += "&Acc=" + e.account;
  if (!e.password.empty()) a += "&Pwd=" + e.password;
  if (!e.extra.empty()) a += "&" + e.extra;
  // The identifier is read by count, so it goes last: nothing after it can join it.
  if (!e.camera_id.empty()) a += "&webcamID=" + e.camera_id;
  if (a.size() > kPageAddressMax) {
    return Fail(error, "the page address would be longer than 255 characters");
  }
  // The control finds its parameters by searching the address for their names, so a field that
  // holds another's name ("Acc" in a host, "Pwd" in an account) would be read wrongly: read the
  // address back as the control will, and refuse what differs.
  auto vs = std::make_unique<ViewerState>();
  if (const std::string why = ParsePageAddress(*vs, a.c_str()); !why.empty()) {
    return Fail(error, "the control refuses the page address: " + why);
  }
  const char* wrong = nullptr;
  // Video is always written as y, so a video flag read back as anything else is put down to the
  // extra switches; the extra switches themselves are not compared.
  if (vs->host.Str() != e.host)
    wrong = "host";
  else if (vs->port.load() != uint32_t(e.port))
    wrong = "port";
  else if (vs->video_on.load() != 1)
    wrong = "extra switches";
  else if (vs->audio_on.load() != (e.sound ? 1 : 0))
    wrong = "sound";
  else if (vs->audio_port.load() != uint32_t(e.audio_port))
    wrong = "audio port";
  else if (vs->account.Str() != e.account)
    wrong = "account";
  else if (vs->password.Str() != e.password)
    wrong = "password";
  else if (vs->camera_id.Str() != e.camera_id)
    wrong = "camera identifier";
  if (wrong != nullptr) {
    return Fail(error, std::string("the camera would read its ") + wrong +
                           " wrongly from this entry (a field holds the name of another, such as "
                           "Acc, Pwd, Audio or webcamID)");
  }
  *address = a;
  return true;
}

bool CameraFromArgument(const std::string& argument, CameraEntry* entry, std::string* address,
                        std::string* error) {
  // Any argument holding "://" counts as a page address; everything else is HOST or HOST:PORT.
  if (argument.find("://") != std::string::npos) {
    // A page address stands as given; the control reads it, and the entry only names the tile.
    auto vs = std::make_unique<ViewerState>();
    if (const std::string why = ParsePageAddress(*vs, argument.c_str()); !why.empty()) {
      return Fail(error, "\"" + argument + "\": the control refuses the page address: " + why);
    }
    *entry = CameraEntry{};
    entry->host = vs->host.Str();
    entry->port = static_cast<int32_t>(vs->port.load());
    entry->name = entry->host + ":" + std::to_string(entry->port);
    *address = argument;
    return true;
  }
  CameraEntry e;
  // The last colon splits host from port: "cam.local:8080" gives host cam.local and port 8080;
  // with no colon, substr takes the whole argument and the port stays 80, so the name is
  // "cam.local:80".
  const size_t colon = argument.rfind(':');
  e.host = argument.substr(0, colon);
  if (colon != std::string::npos) {
    const std::string port = argument.substr(colon + 1);
    char* end = nullptr;
    const long n = std::strtol(port.c_str(), &end, 10);
    // The whole remainder must be a number from 1 to 65535: "", "8080x" and "0" are refused.
    if (port.empty() || *end != '\0' || n < 1 || n > 65535) {
      return Fail(error, "\"" + argument + "\": the port must be from 1 to 65535");
    }
    e.port = static_cast<int32_t>(n);
  }
  e.name = e.host + ":" + std::to_string(e.port);
  if (!BuildPageAddress(e, address, error)) {
    // The argument goes before BuildPageAddress's reason, so the user sees which one failed.
    if (error != nullptr) *error = "\"" + argument + "\": " + *error;
    return false;
  }
  *entry = e;
  return true;
}

bool LoadCameraList(const std::string& path, CameraList* list, std::string* error) {
  *list = CameraList{};
  std::error_code missing;
  // Only a file that is certainly absent gives an empty list; when existence cannot be told,
  // parsing goes on and reports the failure.
  if (!std::filesystem::exists(path, missing) && !missing) return true;
  toml::table file;
  try {
    file = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    return Fail(error, At(path, e.source()) + ": " + std::string(e.description()));
  }
  if (!KnownKeys(file, {"wall", "camera"}, path, error)) return false;
  if (const toml::node* wall = file.get("wall")) {
    const toml::table* t = wall->as_table();
    if (t == nullptr) return Fail(error, At(path, wall->source()) + ": wall must be a table");
    const std::string where = At(path, t->source());
    if (!KnownKeys(*t, {"width", "height", "layout", "focused"}, path, error) ||
        !Take(*t, "width", &list->wall.width, where, error) ||
        !Take(*t, "height", &list->wall.height, where, error) ||
        !Take(*t, "layout", &list->wall.layout, where, error) ||
        !Take(*t, "focused", &list->wall.focused, where, error)) {
      return false;
    }
  }
  // [[camera]] blocks form an array of tables; a plain camera = ... value is refused here.
  if (const toml::node* cameras = file.get("camera")) {
    const toml::array* array = cameras->as_array();
    if (array == nullptr) {
      return Fail(error, At(path, cameras->source()) + ": camera must be an array of tables " +
                             "([[camera]])");
    }
    for (const toml::node& node : *array) {
      const toml::table* t = node.as_table();
      if (t == nullptr) return Fail(error, At(path, node.source()) + ": a camera must be a table");
      CameraEntry entry;
      if (!ReadCamera(*t, path, &entry, error)) return false;
      list->cameras.push_back(std::move(entry));
    }
  }
  // Entries are checked only after all are read, so the first of two same-named cameras is already
  // reported.
  for (const CameraEntry& entry : list->cameras) {
    if (const std::string why = CheckCameraEntry(entry, list->cameras); !why.empty()) {
      return Fail(error, path + ": camera \"" + entry.name + "\": " + why);
    }
  }
  return true;
}

bool SaveCameraList(const std::string& path, const CameraList& list, std::string* error) {
  std::ostringstream out;
  out << "# ovix-view's cameras: written by the program, whole, at every change. Keys per\n"
         "# camera: name, host, port, account, password, sound, audio_port, camera_id, extra,\n"
         "# record_format (\"mjpg\": the camera's own pictures, or \"i420\": as shown).\n";
  const WallSettings& w = list.wall;
  if (w != WallSettings{}) {
    out << "\n[wall]\n";
    // The size is written only when both parts are positive; a half-known size is dropped.
    if (w.width > 0 && w.height > 0)
      out << "width = " << w.width << "\nheight = " << w.height << "\n";
    if (!w.layout.empty()) out << "layout = " << Quoted(w.layout) << "\n";
    if (!w.focused.empty()) out << "focused = " << Quoted(w.focused) << "\n";
  }
  for (const CameraEntry& c : list.cameras) {
    // Name, host, port, sound, audio port and format are always written; the optional texts are
    // written only when non-empty, and an absent key reloads as the same empty default.
    out << "\n[[camera]]\nname = " << Quoted(c.name) << "\nhost = " << Quoted(c.host)
        << "\nport = " << c.port << "\n";
    if (!c.account.empty()) out << "account = " << Quoted(c.account) << "\n";
    if (!c.password.empty()) out << "password = " << Quoted(c.password) << "\n";
    out << "sound = " << (c.sound ? "true" : "false") << "\naudio_port = " << c.audio_port << "\n";
    if (!c.camera_id.empty()) out << "camera_id = " << Quoted(c.camera_id) << "\n";
    if (!c.extra.empty()) out << "extra = " << Quoted(c.extra) << "\n";
    out << "record_format = " << Quoted(FormatName(c.record_format)) << "\n";
  }
  return ReplaceFile(path, out.str(), 0600, error);
}

bool CameraListFile::Load(std::string* error) {
  std::string why;
  if (!LoadCameraList(path_, &list_, &why)) {
    // The reason is kept so Save can cite it; list_ now holds only what was read before the fault,
    // and saving that would lose the user's cameras.
    broken_ = why;
    return Fail(error, why);
  }
  broken_.clear();
  return true;
}

bool CameraListFile::Save(std::string* error) {
  if (!broken_.empty()) {
    return Fail(error,
                "not saving the camera list: " + broken_ + " (mend or remove " + path_ + " first)");
  }
  return SaveCameraList(path_, list_, error);
}

}  // namespace ovix
