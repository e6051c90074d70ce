/*
 * Gives the control its COM plumbing: readable result codes, UTF-8 and UTF-16 conversion for Bstr,
 * argument coercion, a dispatch table, the safety-option rule, a text-file registry and a page
 * client site. Invoke ties several of these together: it resolves a dispid and call kind to the
 * member added with it, coerces a put's argument through ChangeType to that member's type, then
 * runs the handler stored at the same index. Name lookups and registry keys both compare ASCII
 * case-insensitively. RegistryFile keeps its keys in a sorted map; Load rebuilds that map from the
 * file and Save writes all of it back.
 */
#include "framework/com.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/file_io.h"

namespace ovix {

// ---- Result codes ----

std::string HresultText(HRESULT hr) {
  struct Named {
    HRESULT hr;
    const char* name;
  };
  // The table is scanned in order and the first match wins; any code not listed, such as
  // 0x80070002, falls through to hex text.
  static constexpr Named kNames[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {E_NOTIMPL, "E_NOTIMPL"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_POINTER, "E_POINTER"},
      {E_FAIL, "E_FAIL"},
      {E_UNEXPECTED, "E_UNEXPECTED"},
      {E_ACCESSDENIED, "E_ACCESSDENIED"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
      {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND"},
      {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
      {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
      {DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS"},
      {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
      {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
  };
  for (const Named& n : kNames) {
    if (n.hr == hr) return n.name;
  }
  // "0x" plus eight hex digits plus the NUL needs 11 characters, so 16 always holds the text.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hr));
  return text;
}

// ---- BSTR ----

Bstr::Bstr(const char16_t* text) {
  if (text != nullptr) text_ = text;
}

// With null text the result is still `length` units long, all NUL, so Length() reports the size
// that was asked for.
Bstr::Bstr(const char16_t* text, size_t length) {
  if (text != nullptr) {
    text_.assign(text, length);
  } else {
    text_.assign(length, u'\0');
  }
}

Bstr Bstr::FromUtf8(std::string_view utf8) {
  std::u16string out;
  size_t i = 0;
  const size_t n = utf8.size();
  // Checks the bounds and the 10xxxxxx pattern together, so a sequence cut off by the end of the
  // input fails here instead of reading past it.
  auto cont = [&](size_t k) { return k < n && (static_cast<uint8_t>(utf8[k]) & 0xC0) == 0x80; };
  while (i < n) {
    const uint8_t b = static_cast<uint8_t>(utf8[i]);
    // U+FFFD with a length of 1 is the fallback: a stray continuation byte, a lead byte of
    // 0x80–0xC1 or 0xF5–0xFF, or a lead missing its continuations is replaced, and only that one
    // byte is skipped.
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
      cp = ((b & 0x1Fu) << 6) | (utf8[i + 1] & 0x3Fu);
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
      cp = ((b & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3Fu);
      len = 3;
      // Overlong forms and encoded surrogates become U+FFFD, but len stays 3, so all three bytes
      // are consumed as one replacement.
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = ((b & 0x07u) << 18) | ((utf8[i + 1] & 0x3Fu) << 12) | ((utf8[i + 2] & 0x3Fu) << 6) |
           (utf8[i + 3] & 0x3Fu);
      len = 4;
      // The sequence F4 90 80 80 would give 0x110000, which is above the Unicode range and is
      // replaced here.
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    // For example, U+1F600 minus 0x10000 is 0xF600; the high unit is 0xD800 + 0x3D = 0xD83D and
    // the low unit is 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return Bstr(std::move(out));
}

std::string Bstr::ToUtf8() const {
  std::string out;
  for (size_t i = 0; i < text_.size(); ++i) {
    uint32_t cp = text_[i];
    // A high surrogate followed by a low one joins into one code point, and the low unit is
    // skipped. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text_.size() && text_[i + 1] >= 0xDC00 &&
        text_[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text_[i + 1] - 0xDC00u);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// ---- VARIANT subset ----

const char* VarTypeName(VarType vt) {
  switch (vt) {
    case VT_EMPTY:
      return "VT_EMPTY";
    case VT_I4:
      return "VT_I4";
    case VT_BSTR:
      return "VT_BSTR";
    case VT_UI1:
      return "VT_UI1";
    case VT_UI2:
      return "VT_UI2";
  }
  // The enum is uint16_t, so any other value cast to VarType lands here.
  return "VT_?";
}

namespace {

bool IsNumberType(VarType vt) {
  return vt == VT_I4 || vt == VT_UI1 || vt == VT_UI2;
}

// Only the three number types can pass; VT_EMPTY and VT_BSTR always give false.
bool InRange(int64_t v, VarType vt) {
  switch (vt) {
    case VT_I4:
      return v >= INT32_MIN && v <= INT32_MAX;
    case VT_UI1:
      return v >= 0 && v <= 0xFF;
    case VT_UI2:
      return v >= 0 && v <= 0xFFFF;
    default:
      return false;
  }
}

// Decimal text with optional blanks and sign; false when it is not a number.
bool ParseDecimal(const std::u16string& s, int64_t* value) {
  size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  bool negative = false;
  // A sign with no digits after it is caught by the digits_start check below.
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  const size_t digits_start = i;
  int64_t v = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    // Saturates far beyond every type here, so a long number reads as out of range.
    if (v < (INT64_C(1) << 40)) v = v * 10 + (s[i] - u'0');
  }
  // "", "  " and "-" are refused here. Trailing blanks are allowed, but any other trailing text,
  // as in "12a", is refused below.
  if (i == digits_start) return false;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  if (i != s.size()) return false;
  *value = negative ? -v : v;
  return true;
}

}  // namespace

HRESULT ChangeType(const Variant& in, VarType to, Variant* out) {
  if (out == nullptr) return E_POINTER;
  // Coercing to VT_EMPTY discards the input whatever its type.
  if (to == VT_EMPTY) {
    *out = Variant{};
    return S_OK;
  }
  // A number becomes its decimal text, so VT_I4 -5 gives "-5", and an empty input gives the empty
  // text.
  if (to == VT_BSTR) {
    if (in.vt == VT_BSTR) {
      *out = in;
    } else if (in.vt == VT_EMPTY) {
      *out = Variant::String(Bstr());
    } else {
      *out = Variant::String(Bstr::FromUtf8(std::to_string(in.number)));
    }
    return S_OK;
  }
  // The target is checked before the input, so an unsupported target fails even when the input is
  // empty.
  if (!IsNumberType(to)) return DISP_E_TYPEMISMATCH;
  int64_t v = 0;
  if (IsNumberType(in.vt)) {
    v = in.number;
  } else if (in.vt == VT_BSTR) {
    if (!ParseDecimal(in.text.str(), &v)) return DISP_E_TYPEMISMATCH;
  } else if (in.vt != VT_EMPTY) {
    return DISP_E_TYPEMISMATCH;
  }
  // For example, VT_I4 300 to VT_UI1, or the text "-1" to VT_UI2, both give DISP_E_OVERFLOW.
  if (!InRange(v, to)) return DISP_E_OVERFLOW;
  *out = Variant{to, v, {}};
  return S_OK;
}

// ---- Dispatch ----

namespace {

// Only ASCII letters are folded; every other unit must match exactly.
char16_t FoldCase(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool SameName(std::u16string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Each byte of b is compared as a single UTF-16 unit, after the length check counted b in
    // bytes.
    if (FoldCase(a[i]) != FoldCase(static_cast<char16_t>(static_cast<uint8_t>(b[i])))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The two vectors grow in step, so a member's index is also its handler's index; Invoke relies on
// this through index_of.
void DispatchTable::Add(DispatchMember member, Handler handler) {
  members_.push_back(std::move(member));
  handlers_.push_back(std::move(handler));
}

// A get and a put can share a dispid; the kind tells them apart, and the first member added with
// both values wins.
const DispatchMember* DispatchTable::Find(DISPID id, MemberKind kind) const {
  for (const DispatchMember& m : members_) {
    if (m.dispid == id && m.kind == kind) return &m;
  }
  return nullptr;
}

HRESULT DispatchTable::GetIDsOfNames(const std::vector<std::u16string>& names,
                                     std::vector<DISPID>* ids) const {
  if (ids == nullptr) return E_POINTER;
  // Every slot starts as DISPID_UNKNOWN, so any name that is not matched keeps that value.
  ids->assign(names.size(), DISPID_UNKNOWN);
  if (names.empty()) return S_OK;
  const DispatchMember* found = nullptr;
  // The first member with this name is taken, whatever its kind, and its dispid is the answer.
  for (const DispatchMember& m : members_) {
    if (SameName(names[0], m.name)) {
      found = &m;
      break;
    }
  }
  if (found == nullptr) return DISP_E_UNKNOWNNAME;
  (*ids)[0] = found->dispid;
  HRESULT hr = S_OK;
  // Each parameter name is checked against every member sharing the found dispid. A match gets 0;
  // a miss keeps DISPID_UNKNOWN and makes the whole call return DISP_E_UNKNOWNNAME, while the
  // other names are still filled in.
  for (size_t i = 1; i < names.size(); ++i) {
    // A parameter name belongs to one of the member's functions (get, put or method).
    bool known = false;
    for (const DispatchMember& m : members_) {
      if (m.dispid == found->dispid && !m.param.empty() && SameName(names[i], m.param)) {
        known = true;
      }
    }
    if (known) {
      (*ids)[i] = 0;
    } else {
      hr = DISP_E_UNKNOWNNAME;
    }
  }
  return hr;
}

HRESULT DispatchTable::GetIDOfName(std::u16string_view name, DISPID* id) const {
  if (id == nullptr) return E_POINTER;
  std::vector<DISPID> ids;
  const HRESULT hr = GetIDsOfNames({std::u16string(name)}, &ids);
  *id = ids.empty() ? DISPID_UNKNOWN : ids[0];
  return hr;
}

HRESULT DispatchTable::Invoke(DISPID id, uint16_t flags, const DispParams& params, Variant* result,
                              uint32_t* arg_error) const {
  // The result is cleared first, so every failing path leaves it empty.
  if (result != nullptr) *result = Variant{};
  bool known_id = false;
  // A dispid that no member has fails before the flags are looked at.
  for (const DispatchMember& m : members_) known_id = known_id || m.dispid == id;
  if (!known_id) return DISP_E_MEMBERNOTFOUND;

  // Turns the pointer Find returned into an index, which picks the matching handler.
  auto index_of = [&](const DispatchMember* m) { return static_cast<size_t>(m - members_.data()); };

  // A put is handled first, whatever other flag bits are also set.
  if ((flags & DISPATCH_PROPERTYPUT) != 0) {
    const DispatchMember* m = Find(id, MemberKind::kPropertyPut);
    if (m == nullptr) return DISP_E_MEMBERNOTFOUND;
    if (params.args.size() != 1) return DISP_E_BADPARAMCOUNT;
    // The only named argument allowed is DISPID_PROPERTYPUT, and leaving it out is also accepted.
    if (params.named_args.size() > 1 ||
        (params.named_args.size() == 1 && params.named_args[0] != DISPID_PROPERTYPUT)) {
      return DISP_E_PARAMNOTFOUND;
    }
    Variant value;
    const HRESULT hr = ChangeType(params.args[0], m->type, &value);
    if (Failed(hr)) {
      // Index 0 is reported because a put has exactly one argument.
      if (arg_error != nullptr) *arg_error = 0;
      return hr;
    }
    return handlers_[index_of(m)](value);
  }

  const DispatchMember* m = nullptr;
  // A method is preferred, with a get as the fallback. For example, flags 3 on a dispid that has
  // only a get runs the get handler.
  if ((flags & DISPATCH_METHOD) != 0) m = Find(id, MemberKind::kMethod);
  if (m == nullptr && (flags & DISPATCH_PROPERTYGET) != 0) m = Find(id, MemberKind::kPropertyGet);
  if (m == nullptr) return DISP_E_MEMBERNOTFOUND;
  // Gets and methods here take no arguments at all.
  if (!params.named_args.empty()) return DISP_E_NONAMEDARGS;
  if (!params.args.empty()) return DISP_E_BADPARAMCOUNT;
  Variant value;
  const HRESULT hr = handlers_[index_of(m)](value);
  if (result != nullptr) *result = std::move(value);
  return hr;
}

// ---- IObjectSafety ----

HRESULT ObjectSafety::GetInterfaceSafetyOptions(std::string_view iid, uint32_t* supported,
                                                uint32_t* enabled) const {
  if (supported == nullptr || enabled == nullptr) return E_POINTER;
  // The query decides which interfaces count. On failure both outputs are zeroed and the query's
  // own code is returned.
  const HRESULT hr = query_(iid);
  if (Failed(hr)) {
    *supported = 0;
    *enabled = 0;
    return hr;
  }
  *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
  *enabled = current_;
  return S_OK;
}

HRESULT ObjectSafety::SetInterfaceSafetyOptions(std::string_view iid, uint32_t mask,
                                                uint32_t enabled) {
  if (Failed(query_(iid))) return E_NOINTERFACE;
  // Any bit beyond untrusted-caller in the mask fails; mask 3 (caller and data) gives E_FAIL.
  if ((mask & ~INTERFACESAFE_FOR_UNTRUSTED_CALLER) != 0) return E_FAIL;
  // Only the bits in the mask change, and one value serves every interface. For example, current 1
  // with mask 1 and enabled 0 gives 0.
  current_ = (current_ & ~mask) | (enabled & mask);
  return S_OK;
}

// ---- Registry ----

bool RegistryFile::NoCaseLess::operator()(std::string_view a, std::string_view b) const {
  // Compares ASCII-uppercased bytes, and a shorter prefix sorts first, so "ab" < "ABC", while
  // "Key" and "KEY" count as the same key.
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    const int fa = (ca >= 'a' && ca <= 'z') ? ca - 32 : ca;
    const int fb = (cb >= 'a' && cb <= 'z') ? cb - 32 : cb;
    if (fa != fb) return fa < fb;
  }
  return a.size() < b.size();
}

namespace {

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    // A backslash or quote gets a backslash in front and a newline is written as \n, so every
    // value fits on one line; Unquote reverses this.
    if (c == '\\' || c == '"') out.push_back('\\');
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Reads a quoted string starting at s[*i] == '"'; advances past the closing quote.
bool Unquote(const std::string& s, size_t* i, std::string* out) {
  if (*i >= s.size() || s[*i] != '"') return false;
  out->clear();
  for (size_t k = *i + 1; k < s.size(); ++k) {
    if (s[k] == '\\') {
      // A backslash at the very end is malformed. Otherwise the next character is taken literally,
      // except n, which becomes a newline.
      if (++k >= s.size()) return false;
      out->push_back(s[k] == 'n' ? '\n' : s[k]);
    } else if (s[k] == '"') {
      *i = k + 1;
      return true;
    } else {
      out->push_back(s[k]);
    }
  }
  // The closing quote was never found.
  return false;
}

}  // namespace

bool RegistryFile::Load() {
  // The map is cleared before reading, so a failed load keeps only what was read before the
  // failure.
  keys_.clear();
  std::error_code missing;
  // A file that does not exist, with no error from the check, is an empty registry. If the check
  // itself errs, the open below decides.
  if (!std::filesystem::exists(path_, missing) && !missing) return true;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return false;
  std::string line;
  std::string current;
  bool have_key = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // A header needs at least one character between the brackets and must end with ']'.
      if (line.size() < 3 || line.back() != ']') return false;
      current = line.substr(1, line.size() - 2);
      CreateKey(current);
      have_key = true;
      continue;
    }
    // A value line before any header is malformed.
    if (!have_key) return false;
    std::string name;
    size_t i = 0;
    // '@' names the default value, whose name is the empty string.
    if (line[0] == '@') {
      i = 1;
    } else if (!Unquote(line, &i, &name)) {
      return false;
    }
    if (i >= line.size() || line[i] != '=') return false;
    ++i;
    std::string value;
    // The value must end the line; any text after its closing quote is malformed.
    if (!Unquote(line, &i, &value) || i != line.size()) return false;
    // A name repeated later in the file replaces the earlier value.
    SetValue(current, name, value);
  }
  return !in.bad();
}

bool RegistryFile::Save() const {
  std::ostringstream out;
  out << "; ovix per-user registry\n";
  // Keys come out in the map's case-insensitive order, and a parent sorts before its subkeys
  // because it is their shorter prefix.
  for (const auto& [key, values] : keys_) {
    out << "\n[" << key << "]\n";
    for (const auto& [name, value] : values) {
      // The empty name is written as @, which is the form Load reads back.
      out << (name.empty() ? std::string("@") : Quote(name)) << "=" << Quote(value) << "\n";
    }
  }
  return ReplaceFile(path_, out.str(), 0644, nullptr);
}

void RegistryFile::CreateKey(std::string_view key) {
  // The loop runs to i == size so the full key is added last. "A\B\C" adds "A", then "A\B", then
  // "A\B\C"; empty prefixes such as the one before a leading backslash are skipped.
  for (size_t i = 0; i <= key.size(); ++i) {
    if (i == key.size() || key[i] == '\\') {
      const std::string_view part = key.substr(0, i);
      // A key that already exists keeps its values and its first spelling.
      if (!part.empty() && keys_.find(part) == keys_.end()) keys_.emplace(part, Values{});
    }
  }
}

void RegistryFile::SetValue(std::string_view key, std::string_view name, std::string_view value) {
  CreateKey(key);
  auto it = keys_.find(key);
  // Names compare case-insensitively, so "threadingmodel" replaces the value of "ThreadingModel"
  // and keeps the stored spelling.
  it->second.insert_or_assign(std::string(name), std::string(value));
}

bool RegistryFile::GetValue(std::string_view key, std::string_view name, std::string* value) const {
  const auto it = keys_.find(key);
  if (it == keys_.end()) return false;
  const auto v = it->second.find(name);
  if (v == it->second.end()) return false;
  // A null value pointer only tests whether the value exists.
  if (value != nullptr) *value = v->second;
  return true;
}

bool RegistryFile::KeyExists(std::string_view key) const {
  return keys_.find(key) != keys_.end();
}

void RegistryFile::RemoveKey(std::string_view key) {
  NoCaseLess less;
  for (auto it = keys_.begin(); it != keys_.end();) {
    const std::string_view k = it->first;
    // Two less calls test equivalence. A subkey must have a backslash right after the prefix, so
    // "A\B" removes "a\b\c" but not "A\BC".
    const bool same = !less(k, key) && !less(key, k);
    const bool below = k.size() > key.size() && k[key.size()] == '\\' &&
                       !less(k.substr(0, key.size()), key) && !less(key, k.substr(0, key.size()));
    // erase returns the next iterator, so the loop goes on safely after a removal.
    it = (same || below) ? keys_.erase(it) : std::next(it);
  }
}

std::vector<std::string> RegistryFile::Keys() const {
  std::vector<std::string> out;
  for (const auto& entry : keys_) out.push_back(entry.first);
  return out;
}

std::string DefaultRegistryPath() {
  return ConfigHome() + "/ovix/registry.txt";
}

// ---- Client site ----

namespace {

class AddressMoniker final : public Moniker {
 public:
  explicit AddressMoniker(Bstr address) : address_(std::move(address)) {}
  HRESULT GetDisplayName(Bstr* name) override {
    if (name == nullptr) return E_POINTER;
    *name = address_;
    return S_OK;
  }

 private:
  Bstr address_;
};

}  // namespace

HRESULT PageClientSite::GetMoniker(uint32_t, uint32_t which, std::shared_ptr<Moniker>* out) {
  if (out == nullptr) return E_POINTER;
  // Out is cleared first, so a failing call leaves it empty.
  out->reset();
  // Only the container moniker is given, whatever the assign flags say; without an address every
  // request fails.
  if (!address_.has_value() || which != OLEWHICHMK_CONTAINER) return E_FAIL;
  *out = std::make_shared<AddressMoniker>(*address_);
  return S_OK;
}

}  // namespace ovix
