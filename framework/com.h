#pragma once
// The COM pieces the control relies on: result codes, BSTR text, the VARIANT subset of IOvix, a
// dispatch table with GetIDsOfNames/Invoke, the IObjectSafety option rule, a per-user registry
// file for self-registration, and a client site that hands over the containing page's address.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovix {

// ---- Result codes ----

using HRESULT = int32_t;
constexpr HRESULT MakeHresult(uint32_t code) {
  return static_cast<HRESULT>(code);
}
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002u);
constexpr HRESULT E_POINTER = MakeHresult(0x80004003u);
constexpr HRESULT E_FAIL = MakeHresult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHresult(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHresult(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHresult(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHresult(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = MakeHresult(0x80020007u);
constexpr HRESULT DISP_E_OVERFLOW = MakeHresult(0x8002000Au);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHresult(0x8002000Eu);

inline bool Succeeded(HRESULT hr) {
  return hr >= 0;
}
inline bool Failed(HRESULT hr) {
  return hr < 0;
}
// "S_OK", "DISP_E_UNKNOWNNAME", ... or "0x8xxxxxxx" for codes without a name here.
std::string HresultText(HRESULT hr);

// ---- BSTR ----

// UTF-16 text owned by value; a null BSTR reads as the empty text.
class Bstr {
 public:
  Bstr() = default;
  Bstr(const char16_t* text);  // NOLINT: up to its NUL; nullptr gives the empty text
  Bstr(const char16_t* text, size_t length);
  explicit Bstr(std::u16string text) : text_(std::move(text)) {}
  // Invalid UTF-8 sequences become U+FFFD.
  static Bstr FromUtf8(std::string_view utf8);

  const char16_t* c_str() const { return text_.c_str(); }
  size_t Length() const { return text_.size(); }
  const std::u16string& str() const { return text_; }
  // Unpaired surrogates become U+FFFD.
  std::string ToUtf8() const;

  bool operator==(const Bstr& other) const = default;

 private:
  std::u16string text_;
};

// ---- VARIANT subset ----

enum VarType : uint16_t {
  VT_EMPTY = 0,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_UI1 = 17,
  VT_UI2 = 18,
};
const char* VarTypeName(VarType vt);

struct Variant {
  VarType vt = VT_EMPTY;
  int64_t number = 0;  // VT_I4, VT_UI1, VT_UI2
  Bstr text;           // VT_BSTR

  static Variant I4(int32_t v) { return Variant{VT_I4, v, {}}; }
  static Variant Ui1(uint8_t v) { return Variant{VT_UI1, v, {}}; }
  static Variant Ui2(uint16_t v) { return Variant{VT_UI2, v, {}}; }
  static Variant String(Bstr v) { return Variant{VT_BSTR, 0, std::move(v)}; }
};

// Coerces as automation does for arguments: numbers to numbers with a range check
// (DISP_E_OVERFLOW), numbers to decimal text, decimal text to numbers (DISP_E_TYPEMISMATCH when
// it is not one), empty to 0 or the empty text.
HRESULT ChangeType(const Variant& in, VarType to, Variant* out);

// ---- Dispatch ----

using DISPID = int32_t;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr uint16_t DISPATCH_METHOD = 1;
constexpr uint16_t DISPATCH_PROPERTYGET = 2;
constexpr uint16_t DISPATCH_PROPERTYPUT = 4;

enum class MemberKind { kMethod, kPropertyGet, kPropertyPut };

// One member function of a dual interface, as its type library describes it.
struct DispatchMember {
  std::string name;
  DISPID dispid = 0;
  MemberKind kind = MemberKind::kMethod;
  VarType type = VT_EMPTY;  // property type, or a method's return value type (VT_EMPTY: none)
  std::string help;         // UTF-8
  std::string param;        // the value parameter's name; empty when there is none
};

// Arguments in COM order (last argument first); a property put names its value
// DISPID_PROPERTYPUT.
struct DispParams {
  std::vector<Variant> args;
  std::vector<DISPID> named_args;
};

class DispatchTable {
 public:
  // For a put the value holds the argument coerced to the member's type; for a get or a method
  // it starts empty and receives the result (a handler may leave it empty).
  using Handler = std::function<HRESULT(Variant& value)>;

  void Add(DispatchMember member, Handler handler);
  // In the order added, which is the interface's vtable order.
  const std::vector<DispatchMember>& Members() const { return members_; }
  const DispatchMember* Find(DISPID id, MemberKind kind) const;

  // names[0] is the member (compared case-insensitively, as automation does), the rest its
  // parameter names. Unknown names get DISPID_UNKNOWN and the call DISP_E_UNKNOWNNAME.
  HRESULT GetIDsOfNames(const std::vector<std::u16string>& names, std::vector<DISPID>* ids) const;
  HRESULT GetIDOfName(std::u16string_view name, DISPID* id) const;
  // result may be null when the caller wants none; arg_error (may be null) receives the index
  // of an argument that could not be coerced.
  HRESULT Invoke(DISPID id, uint16_t flags, const DispParams& params, Variant* result,
                 uint32_t* arg_error = nullptr) const;

 private:
  std::vector<DispatchMember> members_;
  std::vector<Handler> handlers_;
};

// ---- IObjectSafety ----

constexpr uint32_t INTERFACESAFE_FOR_UNTRUSTED_CALLER = 1;
constexpr uint32_t INTERFACESAFE_FOR_UNTRUSTED_DATA = 2;

// The option rule for an object whose only supported option is "safe for untrusted callers",
// for every interface it answers. Interfaces are named by their names ("IDispatch").
class ObjectSafety {
 public:
  // query answers S_OK for an interface the object has, else its failure code.
  explicit ObjectSafety(std::function<HRESULT(std::string_view iid)> query)
      : query_(std::move(query)) {}
  HRESULT GetInterfaceSafetyOptions(std::string_view iid, uint32_t* supported,
                                    uint32_t* enabled) const;
  HRESULT SetInterfaceSafetyOptions(std::string_view iid, uint32_t mask, uint32_t enabled);
  uint32_t current() const { return current_; }

 private:
  std::function<HRESULT(std::string_view)> query_;
  uint32_t current_ = 0;
};

// ---- Registry ----

// A per-user registry: keys (backslash paths, compared case-insensitively) holding named string
// values; the unnamed (default) value has the name "". Kept in a text file:
//   [HKEY_CLASSES_ROOT\brelix.Ovix]
//   @="COvix Object"
//   "ThreadingModel"="apartment"
// with '\' and '"' escaped by a backslash inside quotes; ';' starts a comment line.
class RegistryFile {
 public:
  explicit RegistryFile(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

  // A missing file is an empty registry. False when the file cannot be read or is malformed.
  bool Load();
  // Writes the whole file (through a temporary file and a rename), creating its folder.
  bool Save() const;

  // Creates the key and any missing parents.
  void CreateKey(std::string_view key);
  void SetValue(std::string_view key, std::string_view name, std::string_view value);
  bool GetValue(std::string_view key, std::string_view name, std::string* value) const;
  bool KeyExists(std::string_view key) const;
  // Removes the key with all its subkeys and values; nothing when it does not exist.
  void RemoveKey(std::string_view key);
  std::vector<std::string> Keys() const;

 private:
  struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  using Values = std::map<std::string, std::string, NoCaseLess>;
  std::string path_;
  std::map<std::string, Values, NoCaseLess> keys_;
};

// ${XDG_CONFIG_HOME:-$HOME/.config}/ovix/registry.txt
std::string DefaultRegistryPath();

// ---- Client site ----

constexpr uint32_t OLEGETMONIKER_ONLYIFTHERE = 1;
constexpr uint32_t OLEGETMONIKER_FORCEASSIGN = 2;
constexpr uint32_t OLEGETMONIKER_TEMPFORUSER = 4;
constexpr uint32_t OLEWHICHMK_CONTAINER = 1;
constexpr uint32_t OLEWHICHMK_OBJREL = 2;
constexpr uint32_t OLEWHICHMK_OBJFULL = 3;

class Moniker {
 public:
  virtual ~Moniker() = default;
  virtual HRESULT GetDisplayName(Bstr* name) = 0;
};

class ClientSite {
 public:
  virtual ~ClientSite() = default;
  virtual HRESULT GetMoniker(uint32_t assign, uint32_t which, std::shared_ptr<Moniker>* out) = 0;
};

// The site of a container whose document has the given address; without an address the
// container has no moniker (GetMoniker fails with E_FAIL).
class PageClientSite final : public ClientSite {
 public:
  explicit PageClientSite(std::optional<Bstr> address) : address_(std::move(address)) {}
  HRESULT GetMoniker(uint32_t assign, uint32_t which, std::shared_ptr<Moniker>* out) override;

 private:
  std::optional<Bstr> address_;
};

}  // namespace ovix
