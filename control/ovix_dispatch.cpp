/*
 * Describes each IOvix member once, as a row of kRows, and derives both the type-library
 * description and a control's dispatch table from those rows. Each row holds a thunk, generated by
 * a template over a COvix member pointer, that moves a Variant into or out of that member's own
 * argument type. OvixMembers and MakeOvixDispatch walk the same rows in the same order.
 */
#include "control/ovix_dispatch.h"

#include <string_view>

namespace ovix {

namespace {

using Call = HRESULT (*)(COvix&, Variant&);

// Numeric members: the value type comes from the member's own signature.
template <class M>
struct ValueOf;
// A getter takes a pointer to its out value; T is taken from that pointer parameter, so GetNumber
// needs no type argument.
template <class T>
struct ValueOf<HRESULT (COvix::*)(T*)> {
  using type = T;
};
// A putter takes its value directly; T is the type PutNumber casts to.
template <class T>
struct ValueOf<HRESULT (COvix::*)(T)> {
  using type = T;
};
// Overload resolution on the member's value type picks the Variant tag: uint8_t gives Ui1,
// uint16_t Ui2, int32_t I4. Any other type does not compile.
Variant Wrap(uint8_t x) {
  return Variant::Ui1(x);
}
Variant Wrap(uint16_t x) {
  return Variant::Ui2(x);
}
Variant Wrap(int32_t x) {
  return Variant::I4(x);
}

template <auto F>
HRESULT GetNumber(COvix& c, Variant& v) {
  // Value-initialized, so a getter that fails without writing leaves 0 in the result; the Variant
  // is set before the HRESULT is returned, whatever that HRESULT is.
  typename ValueOf<decltype(F)>::type x{};
  const HRESULT hr = (c.*F)(&x);
  v = Wrap(x);
  return hr;
}
template <auto F>
HRESULT PutNumber(COvix& c, Variant& v) {
  // The number is narrowed by static_cast with no range check: 70000 put to the uint16_t Port
  // arrives as 4464.
  return (c.*F)(static_cast<typename ValueOf<decltype(F)>::type>(v.number));
}
template <auto F>
HRESULT GetText(COvix& c, Variant& v) {
  Bstr x;
  const HRESULT hr = (c.*F)(&x);
  v = Variant::String(std::move(x));
  return hr;
}
template <auto F>
HRESULT PutText(COvix& c, Variant& v) {
  return (c.*F)(v.text);
}
// The getter stores nothing, so the caller's result stays empty.
template <auto F, class T>
HRESULT GetNothing(COvix& c, Variant&) {
  // T is named per row because it cannot be derived from the Variant; whatever the getter writes
  // here is dropped.
  T unused{};
  return (c.*F)(&unused);
}
template <auto F>
HRESULT Method(COvix& c, Variant&) {
  return (c.*F)();
}

// One member as both the type library and the dispatch table see it; call runs it against a
// control.
struct Row {
  const char* name;
  DISPID dispid;
  MemberKind kind;
  VarType type;
  Call call;
};

constexpr MemberKind kM = MemberKind::kMethod;
constexpr MemberKind kGet = MemberKind::kPropertyGet;
constexpr MemberKind kPut = MemberKind::kPropertyPut;

// Vtable order.
constexpr Row kRows[] = {
    {"snapshot", 1, kM, VT_EMPTY, Method<&COvix::snapshot>},
    {"GetImgWidth", 3, kM, VT_I4, GetNumber<&COvix::GetImgWidth>},
    {"Port", 4, kGet, VT_UI2, GetNumber<&COvix::get_Port>},
    {"Port", 4, kPut, VT_UI2, PutNumber<&COvix::put_Port>},
    {"IP", 5, kGet, VT_BSTR, GetText<&COvix::get_IP>},
    {"IP", 5, kPut, VT_BSTR, PutText<&COvix::put_IP>},
    {"video_on", 6, kGet, VT_UI1, GetNumber<&COvix::get_video_on>},
    {"video_on", 6, kPut, VT_UI1, PutNumber<&COvix::put_video_on>},
    {"mdpc", 7, kGet, VT_UI1, GetNumber<&COvix::get_mdpc>},
    {"mdpc", 7, kPut, VT_UI1, PutNumber<&COvix::put_mdpc>},
    {"cookies", 8, kGet, VT_BSTR, GetText<&COvix::get_cookies>},
    {"cookies", 8, kPut, VT_BSTR, PutText<&COvix::put_cookies>},
    {"webcamID", 9, kGet, VT_BSTR, GetText<&COvix::get_webcamID>},
    {"webcamID", 9, kPut, VT_BSTR, PutText<&COvix::put_webcamID>},
    {"audio_on", 10, kGet, VT_UI1, GetNumber<&COvix::get_audio_on>},
    {"audio_on", 10, kPut, VT_UI1, PutNumber<&COvix::put_audio_on>},
    {"ShowText", 11, kGet, VT_UI1, GetNothing<&COvix::get_ShowText, uint8_t>},
    {"ShowText", 11, kPut, VT_UI1, PutNumber<&COvix::put_ShowText>},
    {"account", 12, kGet, VT_BSTR, GetNothing<&COvix::get_account, Bstr>},
    {"account", 12, kPut, VT_BSTR, PutText<&COvix::put_account>},
    {"password", 13, kGet, VT_BSTR, GetNothing<&COvix::get_password, Bstr>},
    {"password", 13, kPut, VT_BSTR, PutText<&COvix::put_password>},
    {"img_width", 14, kGet, VT_I4, GetNumber<&COvix::get_img_width>},
    {"img_width", 14, kPut, VT_I4, PutNumber<&COvix::put_img_width>},
    {"img_height", 15, kGet, VT_I4, GetNumber<&COvix::get_img_height>},
    {"img_height", 15, kPut, VT_I4, PutNumber<&COvix::put_img_height>},
    {"Authorization", 16, kGet, VT_BSTR, GetNothing<&COvix::get_Authorization, Bstr>},
    {"Authorization", 16, kPut, VT_BSTR, PutText<&COvix::put_Authorization>},
    {"AudioPort", 17, kGet, VT_UI2, GetNumber<&COvix::get_AudioPort>},
    {"AudioPort", 17, kPut, VT_UI2, PutNumber<&COvix::put_AudioPort>},
    {"UserOnLine", 18, kGet, VT_UI1, GetNumber<&COvix::get_UserOnLine>},
    {"UserOnLine", 18, kPut, VT_UI1, PutNumber<&COvix::put_UserOnLine>},
    {"back_ground_img", 19, kPut, VT_BSTR, PutText<&COvix::put_back_ground_img>},
    {"Start", 20, kM, VT_EMPTY, Method<&COvix::Start>},
    {"Stop", 21, kM, VT_EMPTY, Method<&COvix::Stop>},
    {"Image_html", 22, kM, VT_EMPTY, Method<&COvix::Image_html>},
    {"zoom_html", 23, kM, VT_EMPTY, Method<&COvix::zoom_html>},
    {"Record_html", 24, kM, VT_EMPTY, Method<&COvix::Record_html>},
    {"MD1_html", 25, kM, VT_EMPTY, Method<&COvix::MD1_html>},
    {"MD2_html", 26, kM, VT_EMPTY, Method<&COvix::MD2_html>},
    {"MDset_html", 27, kM, VT_EMPTY, Method<&COvix::MDset_html>},
    {"Motor_up", 28, kM, VT_EMPTY, Method<&COvix::Motor_up>},
    {"Motor_down", 29, kM, VT_EMPTY, Method<&COvix::Motor_down>},
    {"Motor_left", 30, kM, VT_EMPTY, Method<&COvix::Motor_left>},
    {"Motor_right", 31, kM, VT_EMPTY, Method<&COvix::Motor_right>},
    {"Motor_center", 32, kM, VT_EMPTY, Method<&COvix::Motor_center>},
    {"Motor_cruise", 33, kM, VT_EMPTY, Method<&COvix::Motor_cruise>},
};

// Help texts: a property is "屬性 <name>"; Start and Stop "方法 <name>"; the two first methods
// have their own texts; every other method "method <name>".
std::string HelpText(const Row& row) {
  const std::string_view name = row.name;
  if (name == "snapshot") return "snap shut function.";
  if (name == "GetImgWidth") return "Get Image width.";
  // The two named methods are tested first, so only they get their own texts. Every get or put row
  // then takes the property form, including the put-only back_ground_img.
  if (row.kind != MemberKind::kMethod) return std::string("屬性 ") + row.name;
  if (name == "Start" || name == "Stop") return std::string("方法 ") + row.name;
  return std::string("method ") + row.name;
}

std::string ParamName(const Row& row) {
  // GetImgWidth is a method that still has an out parameter, so it is tested before the kind
  // checks that leave methods with no name.
  if (std::string_view(row.name) == "GetImgWidth") return "out_width";
  if (row.kind == MemberKind::kPropertyGet) return "pVal";
  if (row.kind == MemberKind::kPropertyPut) return "newVal";
  return "";
}

DispatchMember MemberOf(const Row& row) {
  return DispatchMember{row.name, row.dispid, row.kind, row.type, HelpText(row), ParamName(row)};
}

}  // namespace

const TypeLibraryInfo& OvixTypeLibrary() {
  // Built once, on the first call.
  static const TypeLibraryInfo kInfo{
      "brelix", 1, 0, "brelix 1.0 型別程式庫", "Ovix", "Ovix Class", "IOvix", "IOvix 介面",
  };
  return kInfo;
}

const std::vector<DispatchMember>& OvixMembers() {
  // Built once from kRows in the same order, so entry i describes kRows[i].
  static const std::vector<DispatchMember> kMembers = [] {
    std::vector<DispatchMember> members;
    for (const Row& row : kRows) members.push_back(MemberOf(row));
    return members;
  }();
  return kMembers;
}

std::string VtableName(const DispatchMember& member) {
  // Only accessors get a prefix: the Port get row gives "get_Port", the put row "put_Port", and
  // snapshot stays "snapshot".
  switch (member.kind) {
    case MemberKind::kPropertyGet:
      return "get_" + member.name;
    case MemberKind::kPropertyPut:
      return "put_" + member.name;
    case MemberKind::kMethod:
      break;
  }
  return member.name;
}

DispatchTable MakeOvixDispatch(COvix& control) {
  DispatchTable table;
  for (const Row& row : kRows) {
    const Call call = row.call;
    // The lambda holds the control by reference and its own copy of the row's function pointer.
    table.Add(MemberOf(row), [&control, call](Variant& value) { return call(control, value); });
  }
  return table;
}

}  // namespace ovix
