/*
 * Tests a COvix on its own, with no camera: the properties and methods a page's script reaches
 * through the dispatch table, the interface map and object-safety options, the saved extent, and
 * the start and stop that window creation and destruction trigger. Scripted pairs a control with a
 * dispatch table bound to it, so a test can set a value by name and then read it back by name or
 * straight from the control's ViewerState. Tests that create a window also hold a TempDriveC, so
 * anything the started viewer writes under drive c goes to a temporary folder.
 */
#include "control/ovix_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "control/ovix_dispatch.h"
#include "framework/menu.h"
#include "media/byte_order.h"
#include "resources/menus.h"
#include "tests/common/temp_drive.h"

namespace ovix {
namespace {

// Drives a control by name through its dispatch layer, as a page's script does.
class Scripted {
 public:
  // control is declared before dispatch_, so it is constructed first and the table is bound to a
  // live control.
  Scripted() : dispatch_(MakeOvixDispatch(control)) {}
  // A failed lookup is reported and still returns DISPID_UNKNOWN, so the Invoke that follows fails
  // with member not found instead of reaching another member.
  DISPID Id(const std::string& name) const {
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(dispatch_.GetIDOfName(Bstr::FromUtf8(name).str(), &id), S_OK) << name;
    return id;
  }
  // A property put passes one argument named DISPID_PROPERTYPUT; the HRESULT is returned so tests
  // can expect refusals.
  HRESULT Put(const std::string& name, const Variant& v) {
    return dispatch_.Invoke(Id(name), DISPATCH_PROPERTYPUT, DispParams{{v}, {DISPID_PROPERTYPUT}},
                            nullptr);
  }
  // A failed get is reported and an empty Variant is returned.
  Variant Get(const std::string& name) {
    Variant result;
    EXPECT_EQ(dispatch_.Invoke(Id(name), DISPATCH_PROPERTYGET, DispParams{}, &result), S_OK)
        << name;
    return result;
  }
  Variant Call(const std::string& name) {
    Variant result;
    EXPECT_EQ(dispatch_.Invoke(Id(name), DISPATCH_METHOD, DispParams{}, &result), S_OK) << name;
    return result;
  }
  const DispatchTable& dispatch() const { return dispatch_; }
  // The control's ViewerState, for reading fields that dispatch does not expose.
  ViewerState& vs() { return control.state(); }

  COvix control;

 private:
  DispatchTable dispatch_;
};

Variant Text(const char16_t* s) {
  return Variant::String(Bstr(s));
}

// Compares the type, then the text as UTF-8 for a BSTR or the number otherwise; other fields are
// ignored.
void ExpectVariant(const Variant& got, const Variant& want) {
  EXPECT_EQ(got.vt, want.vt);
  if (want.vt == VT_BSTR) {
    EXPECT_EQ(got.text.ToUtf8(), want.text.ToUtf8());
  } else {
    EXPECT_EQ(got.number, want.number);
  }
}

TEST(Ovix, ConstructionDefaults) {
  Scripted s;
  ExpectVariant(s.Get("Port"), Variant::Ui2(80));
  ExpectVariant(s.Get("AudioPort"), Variant::Ui2(1500));
  ExpectVariant(s.Get("video_on"), Variant::Ui1(0));
  ExpectVariant(s.Get("audio_on"), Variant::Ui1(0));
  ExpectVariant(s.Get("mdpc"), Variant::Ui1(0));
  ExpectVariant(s.Get("cookies"), Text(u"BaseTicket11111"));
  ExpectVariant(s.Get("IP"), Text(u""));
  ExpectVariant(s.Get("webcamID"), Text(u""));
  // mdpc is held as the character 'n' while the property reports 0.
  EXPECT_EQ(s.vs().mdpc.load(), 'n');
  EXPECT_EQ(s.vs().background_path.Str(), "c:\\tmp\\webcam\\empty.jpg");
  EXPECT_EQ(s.vs().old_windows, 0);
  EXPECT_EQ(s.vs().current_frame.load(), nullptr);
  EXPECT_TRUE(s.vs().authorization.Empty());
  EXPECT_TRUE(s.vs().account.Empty());
  EXPECT_TRUE(s.vs().password.Empty());
  EXPECT_EQ(s.vs().stop_flag.load(), 0);
  EXPECT_FALSE(s.control.has_window());
}

// 256 creations pass 254 at least once wherever the shared counter starts, so the wrap to 0 is
// always seen; each temporary control is destroyed at once.
TEST(Ovix, InstanceNumbersCountModulo255) {
  int previous = COvix().instance_number();
  bool wrapped = false;
  for (int i = 0; i < 256; ++i) {
    const int n = COvix().instance_number();
    ASSERT_EQ(n, (previous + 1) % 255);
    if (previous == 254) {
      EXPECT_EQ(n, 0);
      wrapped = true;
    }
    previous = n;
  }
  EXPECT_TRUE(wrapped);
}

// Text fields keep their width minus one bytes: 200 units become 127 for IP and a 19-unit cookie
// becomes 15.
TEST(Ovix, PropertiesThroughDispatchByName) {
  const std::u16string long_text(200, u'a');
  struct Case {
    const char* title;
    std::vector<std::pair<std::string, Variant>> puts;
    std::string get;
    Variant want;
  } cases[] = {
      {"port", {{"Port", Variant::I4(8080)}}, "Port", Variant::Ui2(8080)},
      {"port from text", {{"Port", Text(u"81")}}, "Port", Variant::Ui2(81)},
      {"audio port", {{"AudioPort", Variant::I4(1600)}}, "AudioPort", Variant::Ui2(1600)},
      {"video_on any byte", {{"video_on", Variant::I4(2)}}, "video_on", Variant::Ui1(2)},
      {"audio_on", {{"audio_on", Variant::I4(1)}}, "audio_on", Variant::Ui1(1)},
      {"mdpc 1", {{"mdpc", Variant::I4(1)}}, "mdpc", Variant::Ui1(1)},
      {"mdpc 2 keeps 'y'",
       {{"mdpc", Variant::I4(1)}, {"mdpc", Variant::I4(2)}},
       "mdpc",
       Variant::Ui1(1)},
      {"mdpc 2 keeps 'n'", {{"mdpc", Variant::I4(2)}}, "mdpc", Variant::Ui1(0)},
      {"mdpc 0", {{"mdpc", Variant::I4(1)}, {"mdpc", Variant::I4(0)}}, "mdpc", Variant::Ui1(0)},
      {"IP shorter after longer",
       {{"IP", Text(u"camera.example")}, {"IP", Text(u"cam")}},
       "IP",
       Text(u"cam")},
      {"IP from a number", {{"IP", Variant::I4(123)}}, "IP", Text(u"123")},
      {"IP Latin-1", {{"IP", Text(u"caf\u00e9")}}, "IP", Text(u"caf\u00e9")},
      {"IP cut to its field",
       {{"IP", Variant::String(Bstr(long_text))}},
       "IP",
       Variant::String(Bstr(std::u16string(127, u'a')))},
      // The conversion ends at the first unit above U+00FF without a terminator: the old text
      // shows behind the converted bytes.
      {"IP wide unit", {{"IP", Text(u"abcd")}, {"IP", Text(u"x\u4e2dy")}}, "IP", Text(u"xbcd")},
      {"cookies", {{"cookies", Text(u"abc")}}, "cookies", Text(u"abc")},
      {"cookies cut",
       {{"cookies", Text(u"0123456789abcdefXYZ")}},
       "cookies",
       Text(u"0123456789abcde")},
      {"webcamID", {{"webcamID", Text(u"CAM")}}, "webcamID", Text(u"CAM")},
      {"img_width put has no effect", {{"img_width", Variant::I4(5)}}, "img_width", Variant::I4(0)},
      {"img_height without picture",
       {{"img_height", Variant::I4(5)}},
       "img_height",
       Variant::I4(0)},
      {"GetImgWidth", {}, "GetImgWidth", Variant::I4(0)},
      {"ShowText get stores nothing", {{"ShowText", Variant::I4(63)}}, "ShowText", Variant{}},
      {"account get stores nothing", {{"account", Text(u"bob")}}, "account", Variant{}},
      {"password get stores nothing", {{"password", Text(u"pw")}}, "password", Variant{}},
      {"Authorization get stores nothing",
       {{"Authorization", Text(u"YWJj")}},
       "Authorization",
       Variant{}},
  };
  // A fresh control per case keeps one case's puts from reaching the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Scripted s;
    for (const auto& [name, value] : c.puts) EXPECT_EQ(s.Put(name, value), S_OK) << name;
    // A name that is a method, such as GetImgWidth, is read by calling it; any other name by a
    // property get.
    const DispatchMember* method = s.dispatch().Find(s.Id(c.get), MemberKind::kMethod);
    ExpectVariant(method != nullptr ? s.Call(c.get) : s.Get(c.get), c.want);
  }
}

// 70000 does not fit Port's unsigned 16 bits, -1 does not fit ShowText, and non-numeric text is a
// type mismatch; a refused put leaves the port at its default 80.
TEST(Ovix, PutsThatDispatchRefuses) {
  Scripted s;
  EXPECT_EQ(s.Put("Port", Variant::I4(70000)), DISP_E_OVERFLOW);
  EXPECT_EQ(s.Put("ShowText", Variant::I4(-1)), DISP_E_OVERFLOW);
  EXPECT_EQ(s.Put("Port", Text(u"eighty")), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(s.vs().port.load(), 80u);
  Variant result;
  // back_ground_img can be put but not read.
  EXPECT_EQ(s.dispatch().Invoke(s.Id("back_ground_img"), DISPATCH_PROPERTYGET, {}, &result),
            DISP_E_MEMBERNOTFOUND);
}

// Some text puts overwrite only as far as the new text's terminator, while others zero the whole
// field first.
TEST(Ovix, TextFieldsClearedFirstOrNot) {
  Scripted s;
  ViewerState& vs = s.vs();
  // Not cleared first: the old tail stays behind the new terminator.
  s.Put("IP", Text(u"camera.example"));
  s.Put("IP", Text(u"cam"));
  // "cam" ends at byte 3, and byte 4 is still the 'r' of "camera.example".
  EXPECT_EQ(vs.host.Get(3), 0);
  EXPECT_EQ(vs.host.Get(4), 'r');
  s.Put("back_ground_img", Text(u"c:\\a.jpg"));
  EXPECT_EQ(vs.background_path.Str(), "c:\\a.jpg");
  // "c:\a.jpg" is 8 bytes long with its terminator at 8, and byte 9 is left over from the default
  // path.
  EXPECT_EQ(vs.background_path.Get(9), 'b');  // from "c:\tmp\webcam\empty.jpg"
  // Cleared first.
  s.Put("account", Text(u"abcdefgh"));
  s.Put("account", Text(u"xy"));
  EXPECT_EQ(vs.account.Str(), "xy");
  // After the cleared put every byte past "xy" up to 16 is zero.
  for (size_t i = 2; i < 16; ++i) EXPECT_EQ(vs.account.Get(i), 0) << i;
  s.Put("password", Text(u"secret"));
  s.Put("password", Text(u"p\u4e2dw"));
  // The conversion stops at the wide unit, and since the field was cleared the old "secret" does
  // not show.
  EXPECT_EQ(vs.password.Str(), "p");
  s.Put("Authorization", Variant::String(Bstr(std::u16string(300, u'z'))));
  // 300 units keep 127 bytes and a terminator at 127.
  EXPECT_EQ(vs.authorization.Str(), std::string(127, 'z'));
  EXPECT_EQ(vs.authorization.Get(127), 0);
  s.Put("Authorization", Text(u"YWJj"));
  // Because the field was cleared first, the byte after the shorter text is zero rather than a
  // leftover 'z'.
  EXPECT_EQ(vs.authorization.Get(5), 0);
  // A value of exactly the field's width keeps width - 1 bytes and the terminator.
  s.Put("webcamID", Text(u"0123456789abcdef"));
  EXPECT_EQ(vs.camera_id.Str(), "0123456789abcde");
  EXPECT_EQ(vs.camera_id.Get(15), 0);
}

// Bits 0 to 5 of the value set switches 0 to 5: 0x22 sets switches 1 and 5, and bits 6 and 7 set
// nothing.
TEST(Ovix, ShowTextSetsTheSixSwitches) {
  struct Case {
    int value;
    uint8_t want[6];
  } cases[] = {
      {0x41, {1, 0, 0, 0, 0, 0}},  // bit 6 has no switch
      {0x3F, {1, 1, 1, 1, 1, 1}}, {0x22, {0, 1, 0, 0, 0, 1}},
      {0xC0, {0, 0, 0, 0, 0, 0}}, {0, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Scripted s;
    // Every switch is turned on first, so each case also shows which ones the second put turns
    // off.
    s.Put("ShowText", Variant::I4(0x3F));
    s.Put("ShowText", Variant::I4(c.value));
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(s.vs().overlay_switches[k].load(), c.want[k]) << c.value << " switch " << k;
    }
  }
}

TEST(Ovix, PictureSizeAndUsersFromTheCurrentFrame) {
  struct Case {
    uint16_t width, height;
    int32_t img_width, img_height;
  } cases[] = {
      {640, 480, 640, 480}, {640, 240, 640, 480}, {720, 240, 720, 240}, {1600, 1200, 1600, 1200},
      {1601, 100, 0, 100},  {100, 1201, 100, 0},  {0, 0, 0, 0},         {320, 240, 320, 240},
  };
  for (const Case& c : cases) {
    Scripted s;
    // A frame buffer gets a size header and is made the current frame, which is where img_width
    // and img_height read from.
    uint8_t* frame = s.vs().frame_buffers[3];
    StreamFrameWriter(frame).SetSize(c.width, c.height);
    s.vs().current_frame.store(frame);
    // Widths above 1600 or heights above 1200 read as 0; a 640-wide frame 240 high reports 480,
    // while 720 by 240 reports 240.
    ExpectVariant(s.Get("img_width"), Variant::I4(c.img_width));
    ExpectVariant(s.Get("img_height"), Variant::I4(c.img_height));
    ExpectVariant(s.Call("GetImgWidth"), Variant::I4(0));
  }

  // The users-online byte is remembered for the process: a control without a picture repeats
  // the last one any control saw.
  Scripted a;
  // Byte 251 of the current frame holds the users-online count.
  a.vs().frame_buffers[0][251] = 7;
  a.vs().current_frame.store(a.vs().frame_buffers[0]);
  ExpectVariant(a.Get("UserOnLine"), Variant::Ui1(7));
  a.vs().current_frame.store(nullptr);
  // The put is accepted but changes nothing.
  EXPECT_EQ(a.Put("UserOnLine", Variant::I4(9)), S_OK);
  ExpectVariant(a.Get("UserOnLine"), Variant::Ui1(7));
  Scripted b;
  ExpectVariant(b.Get("UserOnLine"), Variant::Ui1(7));
  b.vs().frame_buffers[0][251] = 0;
  b.vs().current_frame.store(b.vs().frame_buffers[0]);
  ExpectVariant(b.Get("UserOnLine"), Variant::Ui1(0));
  // LastUsersOnline is the process-wide value that every control shares.
  EXPECT_EQ(LastUsersOnline(), 0);
}

// Window creation clears stop_flag and the current frame; a second creation on the same control
// returns E_UNEXPECTED.
TEST(Ovix, WindowCreationStartsAndDestructionStops) {
  test::TempDriveC drive;
  Scripted s;
  s.vs().stop_flag.store(1);
  s.vs().current_frame.store(s.vs().frame_buffers[0]);
  EXPECT_EQ(s.control.CreateControlWindow(320, 240), S_OK);
  EXPECT_EQ(s.control.CreateControlWindow(320, 240), E_UNEXPECTED);
  ASSERT_NE(s.vs().video_window, nullptr);
  EXPECT_EQ(GetClientRect(s.vs().video_window).right, 320);
  EXPECT_EQ(GetClientRect(s.vs().video_window).bottom, 240);
  EXPECT_EQ(s.vs().stop_flag.load(), 0);
  EXPECT_EQ(s.vs().current_frame.load(), nullptr);
  EXPECT_NE(s.vs().popup_menu, nullptr);  // Start ran its set-up steps

  // The video window takes the rectangle's size: 410 - 10 = 400 wide and 320 - 20 = 300 high.
  s.control.SetObjectRects(Rect{10, 20, 410, 320});
  EXPECT_EQ(GetClientRect(s.vs().video_window).right, 400);
  EXPECT_EQ(GetClientRect(s.vs().video_window).bottom, 300);

  EXPECT_EQ(s.control.DestroyControlWindow(), S_OK);
  EXPECT_EQ(s.vs().video_window, nullptr);
  EXPECT_FALSE(s.control.has_window());
}

// Without a window, snapshot only sets the request; with a window it also clears
// snapshot_with_source and invalidates the video window exactly once, whatever stop_flag holds.
TEST(Ovix, SnapshotAsksForARepaint) {
  test::TempDriveC drive;
  Scripted s;
  s.Call("snapshot");  // without a window: the flags alone
  EXPECT_EQ(s.vs().snapshot_request.load(), 1);
  s.control.CreateControlWindow(320, 240);
  s.vs().snapshot_with_source.store(1);
  s.vs().stop_flag.store(1);  // not looked at
  const uint32_t before = s.vs().video_window->invalidations.load();
  s.Call("snapshot");
  EXPECT_EQ(s.vs().snapshot_request.load(), 1);
  EXPECT_EQ(s.vs().snapshot_with_source.load(), 0);
  EXPECT_EQ(s.vs().video_window->invalidations.load(), before + 1);
}

TEST(Ovix, ZoomToggleAndSelectionModes) {
  test::TempDriveC drive;
  struct Case {
    int32_t view_mode, drag_state;
    uint8_t stop_flag;
    int32_t want_mode, want_drag;
    int want_checked;
  } cases[] = {
      {0, 0, 0, 1, 1, 1},    {1, 1, 0, 0, 0, 0}, {2, 1, 0, 0, 0, 0}, {1000, 3, 0, 1, 1, 1},
      {1001, 3, 0, 0, 0, 0}, {3, 2, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0},  // ignored while stopped
  };
  // Mode 0 arms zoom and checks the item; modes 1, 2, 3 and 1001 turn it off; 1000 arms zoom
  // again; nothing changes while stopped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view_mode);
    Scripted s;
    s.control.CreateControlWindow(320, 240);
    s.vs().view_mode.store(c.view_mode);
    s.vs().drag_state.store(c.drag_state);
    s.vs().stop_flag.store(c.stop_flag);
    s.Call("zoom_html");
    EXPECT_EQ(s.vs().view_mode.load(), c.want_mode);
    EXPECT_EQ(s.vs().drag_state.load(), c.want_drag);
    EXPECT_EQ(IsMenuItemChecked(s.vs().popup_menu, kCommandZoom), c.want_checked);
  }

  Scripted s;
  s.control.CreateControlWindow(320, 240);
  s.Call("zoom_html");
  s.Call("zoom_html");
  EXPECT_EQ(s.vs().view_mode.load(), 0);
  EXPECT_EQ(IsMenuItemChecked(s.vs().popup_menu, kCommandZoom), 0);
  // The motion-region modes do not look at stop_flag.
  s.vs().stop_flag.store(1);
  // MD1_html and MD2_html arm modes 2 and 3 with drag_state 1 even while stopped.
  s.Call("MD1_html");
  EXPECT_EQ(s.vs().view_mode.load(), 2);
  EXPECT_EQ(s.vs().drag_state.load(), 1);
  s.Call("MD2_html");
  EXPECT_EQ(s.vs().view_mode.load(), 3);
}

TEST(Ovix, InterfaceMapAndObjectSafety) {
  COvix control;
  // Asked for by name, as a container and a page's script engine do.
  for (const char* iid : {"IUnknown", "IDispatch", "IOvix", "IObjectSafety"}) {
    // QueryInterface is static and takes the interface name.
    EXPECT_EQ(COvix::QueryInterface(iid), S_OK) << iid;
  }
  EXPECT_EQ(COvix::QueryInterface("IClassFactory"), E_NOINTERFACE);
  // No property-bag persistence: a page configures the control by its address and script.
  EXPECT_EQ(COvix::QueryInterface("IPersistPropertyBag"), E_NOINTERFACE);

  // The sentinel 9s show that both outputs are written, and set to 0 for an interface the control
  // lacks.
  uint32_t supported = 9, enabled = 9;
  EXPECT_EQ(control.GetInterfaceSafetyOptions("IDispatch", &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 1u);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(control.GetInterfaceSafetyOptions("IPersistPropertyBag", &supported, &enabled),
            E_NOINTERFACE);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(enabled, 0u);

  struct Step {
    const char* iid;
    uint32_t mask, enabled;
    HRESULT want;
    uint32_t want_current;
  } steps[] = {
      {"IDispatch", 1, 1, S_OK, 1},
      {"IOvix", 3, 3, E_FAIL, 1},  // "untrusted data" is not supported
      {"IPersistPropertyBag", 1, 0, E_NOINTERFACE, 1},
      {"IOvix", 0, 0, S_OK, 1},  // an empty mask changes nothing
      {"IObjectSafety", 1, 0, S_OK, 0},
  };
  // Steps run in order on one control and read IOvix's enabled options after each, so setting
  // through IDispatch or IObjectSafety shows up there; a mask with an unsupported bit fails and
  // leaves the options as they were.
  for (const Step& st : steps) {
    EXPECT_EQ(control.SetInterfaceSafetyOptions(st.iid, st.mask, st.enabled), st.want) << st.iid;
    control.GetInterfaceSafetyOptions("IOvix", &supported, &enabled);
    EXPECT_EQ(enabled, st.want_current) << st.iid;
  }
}

TEST(Ovix, PersistenceKeepsOnlyTheExtent) {
  COvix a;
  a.SetExtent(8467, 6350);
  std::vector<uint8_t> stream;
  // Save writes kPersistSize bytes with the extent little-endian at offsets 4 and 8.
  ASSERT_EQ(a.Save(&stream), S_OK);
  ASSERT_EQ(stream.size(), COvix::kPersistSize);
  EXPECT_EQ(ReadLe32(stream.data() + 4), 8467u);
  EXPECT_EQ(ReadLe32(stream.data() + 8), 6350u);

  COvix b;
  uint32_t cx = 0, cy = 0;
  ASSERT_EQ(b.Load(stream), S_OK);
  b.GetExtent(&cx, &cy);
  EXPECT_EQ(cx, 8467u);
  EXPECT_EQ(cy, 6350u);
  // Load fails on a stream one byte short or with byte 0 changed, which the code treats as a
  // version.
  EXPECT_EQ(b.Load(std::vector<uint8_t>(stream.begin(), stream.end() - 1)), E_FAIL);
  std::vector<uint8_t> other_version = stream;
  other_version[0] ^= 1;
  EXPECT_EQ(b.Load(other_version), E_FAIL);
  b.InitNew();
  b.GetExtent(&cx, &cy);
  // InitNew resets the width to 5080.
  EXPECT_EQ(cx, 5080u);
}

// Each name a page's script uses answers to its own kinds of call (property get, property put,
// method call); every other way is "member not found".
TEST(OvixDispatch, EveryNameAnswersOnlyItsKindsOfCall) {
  Scripted s;
  // Every member resolves by name to its own dispid, and every kind of call the table lacks is
  // refused as member not found.
  for (const DispatchMember& m : OvixMembers()) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(s.Id(m.name), m.dispid);
    if (s.dispatch().Find(m.dispid, MemberKind::kPropertyGet) == nullptr) {
      Variant result;
      EXPECT_EQ(s.dispatch().Invoke(m.dispid, DISPATCH_PROPERTYGET, {}, &result),
                DISP_E_MEMBERNOTFOUND);
    }
    if (s.dispatch().Find(m.dispid, MemberKind::kPropertyPut) == nullptr) {
      EXPECT_EQ(s.dispatch().Invoke(m.dispid, DISPATCH_PROPERTYPUT,
                                    DispParams{{Variant::I4(1)}, {DISPID_PROPERTYPUT}}, nullptr),
                DISP_E_MEMBERNOTFOUND);
    }
  }
  // The free numbers answer nothing.
  for (DISPID id : {0, 2, 34}) {
    // DISPIDs 0, 2 and 34 belong to no member, even with both method and get flags.
    Variant result;
    EXPECT_EQ(s.dispatch().Invoke(id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &result),
              DISP_E_MEMBERNOTFOUND)
        << id;
  }

  // The type library's help strings.
  for (const DispatchMember& m : OvixMembers()) {
    // Methods are "method" plus the name except snapshot, GetImgWidth, Start and Stop; properties
    // use one fixed prefix, and every property get names its parameter pVal.
    if (m.kind == MemberKind::kMethod) {
      const std::string want_help = m.name == "snapshot"      ? "snap shut function."
                                    : m.name == "GetImgWidth" ? "Get Image width."
                                    : (m.name == "Start" || m.name == "Stop") ? "方法 " + m.name
                                                                              : "method " + m.name;
      EXPECT_EQ(m.help, want_help);
    } else {
      EXPECT_EQ(m.help, "屬性 " + m.name);
      if (m.kind == MemberKind::kPropertyGet) {
        EXPECT_EQ(m.param, "pVal") << m.name;
      }
    }
  }
  // The member at index 1 names its parameter out_width.
  EXPECT_EQ(OvixMembers()[1].param, "out_width");
  EXPECT_STREQ(OvixTypeLibrary().help, "brelix 1.0 型別程式庫");
  EXPECT_STREQ(OvixTypeLibrary().interface_help, "IOvix 介面");
  EXPECT_STREQ(OvixTypeLibrary().coclass_help, "Ovix Class");
}

TEST(OvixDispatch, NamesAndInvokeRules) {
  Scripted s;
  const DispatchTable& d = s.dispatch();
  DISPID id = 0;
  // Name lookup ignores case.
  EXPECT_EQ(d.GetIDOfName(u"showtext", &id), S_OK);
  EXPECT_EQ(id, 11);
  EXPECT_EQ(d.GetIDOfName(u"MOTOR_CRUISE", &id), S_OK);
  EXPECT_EQ(id, 33);
  // An unknown name also sets the id to DISPID_UNKNOWN.
  EXPECT_EQ(d.GetIDOfName(u"snapshots", &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  std::vector<DISPID> ids;
  // Names after the first are parameter names of the first member: pVal maps to 0.
  EXPECT_EQ(d.GetIDsOfNames({u"IP", u"pVal"}, &ids), S_OK);
  EXPECT_EQ(ids, (std::vector<DISPID>{5, 0}));
  // An unknown name fails the call, yet the other ids are still filled in and it gets
  // DISPID_UNKNOWN in its place.
  EXPECT_EQ(d.GetIDsOfNames({u"IP", u"bogus"}, &ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids, (std::vector<DISPID>{5, DISPID_UNKNOWN}));

  Variant result;
  EXPECT_EQ(d.Invoke(2, DISPATCH_METHOD, {}, &result), DISP_E_MEMBERNOTFOUND);  // DISPID 2 unused
  EXPECT_EQ(d.Invoke(20, DISPATCH_PROPERTYGET, {}, &result), DISP_E_MEMBERNOTFOUND);
  // IP is a property, so calling it as a method is not found.
  EXPECT_EQ(d.Invoke(5, DISPATCH_METHOD, {}, &result), DISP_E_MEMBERNOTFOUND);
  // A method given an argument it does not take fails with a bad parameter count.
  EXPECT_EQ(d.Invoke(1, DISPATCH_METHOD, DispParams{{Variant::I4(1)}, {}}, &result),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(d.Invoke(4, DISPATCH_PROPERTYPUT, DispParams{}, nullptr), DISP_E_BADPARAMCOUNT);
  uint32_t arg_error = 99;
  EXPECT_EQ(d.Invoke(4, DISPATCH_PROPERTYPUT, DispParams{{Text(u"x")}, {DISPID_PROPERTYPUT}},
                     nullptr, &arg_error),
            DISP_E_TYPEMISMATCH);
  // arg_error reports the index of the argument that did not convert.
  EXPECT_EQ(arg_error, 0u);
  // A property get may also be asked for with the method flag, as script engines do.
  EXPECT_EQ(d.Invoke(4, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &result), S_OK);
  // The result is Port's default, 80, as an unsigned 16-bit value.
  ExpectVariant(result, Variant::Ui2(80));
}

}  // namespace
}  // namespace ovix
