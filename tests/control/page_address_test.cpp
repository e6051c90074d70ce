#include "control/page_address.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "control/ovix_control.h"

namespace ovix {
namespace {

struct Fields {
  std::string host;
  uint32_t port;
  uint8_t video_on, audio_on;
  std::string cookie, camera_id;
  char mdpc;
  uint32_t audio_port;
  std::string account, password, authorization;
};

Fields Read(const ViewerState& vs) {
  return Fields{vs.host.Str(),    vs.port.load(),     vs.video_on.load(),    vs.audio_on.load(),
                vs.cookie.Str(),  vs.camera_id.Str(), vs.mdpc.load(),        vs.audio_port.load(),
                vs.account.Str(), vs.password.Str(),  vs.authorization.Str()};
}

void ExpectFields(const Fields& got, const Fields& want) {
  EXPECT_EQ(got.host, want.host);
  EXPECT_EQ(got.port, want.port);
  EXPECT_EQ(got.video_on, want.video_on);
  EXPECT_EQ(got.audio_on, want.audio_on);
  EXPECT_EQ(got.cookie, want.cookie);
  EXPECT_EQ(got.camera_id, want.camera_id);
  EXPECT_EQ(got.mdpc, want.mdpc);
  EXPECT_EQ(got.audio_port, want.audio_port);
  EXPECT_EQ(got.account, want.account);
  EXPECT_EQ(got.password, want.password);
  EXPECT_EQ(got.authorization, want.authorization);
}

// Parsed only: no test starts a viewer with these addresses.
TEST(PageAddress, EveryRuleAndItsQuirks) {
  const std::string h200(200, 'h');
  const std::string x240(240, 'x');
  const std::string a150(150, 'a');
  struct Case {
    std::string address;
    Fields want;
  } cases[] = {
      {"http://10.0.0.7:8080/view.htm?Video=y&Audio=y&AudioPort=1600",
       {"10.0.0.7", 8080, 1, 1, "", "", 'n', 1600, "", "", "old"}},
      {"http://10.0.0.7/view.htm?Video=y",
       {"10.0.0.7", 80, 1, 0, "", "", 'n', 1500, "", "", "old"}},
      // A later ':' with none after the host is the port separator.
      {"http://cam/view.htm?x=a:88",
       {"cam/view.htm?x=a", 88, 0, 0, "", "", 'n', 1500, "", "", "old"}},
      // Any case of the scheme; the ports at both ends of their range.
      {"HTTP://cam:65535/v.htm?AudioPort=1", {"cam", 65535, 0, 0, "", "", 'n', 1, "", "", "old"}},
      {"http://cam:1/v.htm?AudioPort=65535", {"cam", 1, 0, 0, "", "", 'n', 65535, "", "", "old"}},
      {"http://cam", {"cam", 80, 0, 0, "", "", 'n', 1500, "", "", "old"}},
      {"http://", {"", 80, 0, 0, "", "", 'n', 1500, "", "", "old"}},
      {"http://cam:99", {"cam", 99, 0, 0, "", "", 'n', 1500, "", "", "old"}},
      // Cookie and webcamID go by count: the following parameters are taken along.
      {"http://cam/v.htm?Cookie=abc&webcamID=CAM1&Video=y",
       {"cam", 80, 1, 0, "abc&webcamID=CA", "CAM1&Video=y", 'n', 1500, "", "", "old"}},
      {"http://cam/v.htm?webcamID=ABCDEFGHIJKLMNOPQ",
       {"cam", 80, 0, 0, "", "ABCDEFGHIJKLM", 'n', 1500, "", "", "old"}},
      {"http://cam/v.htm?Cookie=BaseTicket22222",
       {"cam", 80, 0, 0, "BaseTicket22222", "", 'n', 1500, "", "", "old"}},
      {"http://cam/v.htm?Cookie", {"cam", 80, 0, 0, "", "", 'n', 1500, "", "", "old"}},
      {"http://cam/v.htm?MDPC=y", {"cam", 80, 0, 0, "", "", 'y', 1500, "", "", "old"}},
      // The character after "MDPC" and one more is taken unseen; past the end it is the NUL.
      {"http://cam/v.htm?MDPC", {"cam", 80, 0, 0, "", "", '\0', 1500, "", "", "old"}},
      // "Acc" matches inside the page's own name.
      {"http://cam/Access.htm?Acc=bob&Pwd=pw",
       {"cam", 80, 0, 0, "", "", 'n', 1500, "ss.htm?Acc=bob", "pw", "old"}},
      {"http://cam/v.htm?Acc=bob&Pwd=secret&Auth=YWJj&Video=y",
       {"cam", 80, 1, 0, "", "", 'n', 1500, "bob", "secret", "YWJj"}},
      {"http://cam/v.htm?Auth=", {"cam", 80, 0, 0, "", "", 'n', 1500, "", "", ""}},
      {"http://cam/v.htm?Acc=", {"cam", 80, 0, 0, "", "", 'n', 1500, "", "", "old"}},
      {"http://cam/v.htm?Acc", {"cam", 80, 0, 0, "", "", 'n', 1500, "", "", "old"}},
      {"http://cam/v.htm?Audio=n&Video=n", {"cam", 80, 0, 0, "", "", 'n', 1500, "", "", "old"}},
      // Values longer than their field are cut to it.
      {"http://" + h200 + "/v",
       {std::string(127, 'h'), 80, 0, 0, "", "", 'n', 1500, "", "", "old"}},
      {"http://cam/v?Acc=ABCDEFGHIJKLMNOPQRST&Pwd=0123456789abcdefg",
       {"cam", 80, 0, 0, "", "", 'n', 1500, "ABCDEFGHIJKLMNO", "0123456789abcde", "old"}},
      {"http://cam/v?Auth=" + a150,
       {"cam", 80, 0, 0, "", "", 'n', 1500, "", "", std::string(127, 'a')}},
      // Only the first 255 characters count: "Video=y" straddles the end.
      {"http://cam/" + x240 + "?Video=y", {"cam", 80, 0, 0, "", "", 'n', 1500, "", "", "old"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    COvix control;
    control.state().authorization.Assign("old");
    ParsePageAddress(control.state(), c.address.c_str());
    ExpectFields(Read(control.state()), c.want);
  }
}

// Addresses the control refuses: one line of why, and not one field changes, as with no address.
TEST(PageAddress, RefusedAddressesSayWhyAndChangeNothing) {
  const struct Case {
    std::string address;
    const char* why;  // part of the refusal
  } cases[] = {
      // Another scheme would move the host: "ftp://127.0.0.1:8080/" gave host "27.0.0.1".
      {"ftp://127.0.0.1:8080/v.htm?Video=y&Acc=bob&Pwd=pw", "does not begin with \"http://\""},
      {"https://cam/v.htm?Video=y", "does not begin with \"http://\""},
      {"cam:8080/v.htm?Video=y", "does not begin with \"http://\""},
      {"http:/", "does not begin with \"http://\""},
      {"", "does not begin with \"http://\""},
      {"http://[::1]:8080/v.htm?Video=y", "IPv6"},
      {"http://[fe80::1%25eth0]/v.htm?Video=y", "IPv6"},
      // Ports are not wrapped to 16 bits, and port 0 is no port.
      {"http://cam:70000/v.htm?Video=y", "its port \"70000\" is not a number from 1 to 65535"},
      {"http://cam:0/v.htm", "its port \"0\""},
      {"http://cam:-80/v.htm", "its port \"-80\""},
      {"http://cam:99999999999999999999/v.htm", "its port \"999999999999\""},
      {"http://cam:/v.htm", "its port \"\""},
      {"http://cam/view.htm?x=a:b", "its port \"b\""},
      {"http://cam/v.htm?Audio=y&AudioPort=70000", "its AudioPort \"70000\""},
      {"http://cam/v.htm?AudioPort=", "its AudioPort \"\""},
      {"http://cam/v.htm?AudioPort=0&Video=y", "its AudioPort \"0\""},
      // Control characters would split a request line to the camera.
      {"http://cam/v.htm?Video=y&Acc=bob\r\nX-Injected: 1&Pwd=pw", "account (Acc)"},
      {"http://cam/v.htm?Video=y&Acc=bob&Pwd=p\nw", "password (Pwd)"},
      {"http://cam/v.htm?Video=y&Auth=YWJj\r", "credential (Auth)"},
      {"http://cam/v.htm?Cookie=ab\rcd&Video=y", "access text (Cookie)"},
      {"http://cam/v.htm?webcamID=CA\x7fM", "camera identifier (webcamID)"},
      {"http://cam/v.htm?Video=y&Pwd=\tpw", "password (Pwd)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    COvix control;
    control.state().authorization.Assign("old");
    const Fields before = Read(control.state());
    const std::string why = ParsePageAddress(control.state(), c.address.c_str());
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << "one line";
    ExpectFields(Read(control.state()), before);
  }
  // A control character past the end of a value, or in a field that is never sent, is no reason.
  COvix control;
  EXPECT_EQ(ParsePageAddress(control.state(), "http://cam/v.htm?Acc=bob&x=\r\n&MDPC=\ny"), "");
  EXPECT_EQ(control.state().account.Str(), "bob");
}

TEST(PageAddress, DisplayNameBecomesEightBitText) {
  struct Case {
    std::u16string name;
    std::string want;
  } cases[] = {
      {u"http://cam/", "http://cam/"},
      {u"ab\u4143cd", "abCcd"},         // the low byte of each unit
      {u"ab\u0100cd", "ab"},            // a unit whose low byte is 0 ends it
      {u"\u00e9t\u00e9", "\xe9t\xe9"},  // Latin-1 units keep their byte
      {std::u16string(300, u'a'), std::string(255, 'a')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageAddressFromDisplayName(Bstr(c.name)), c.want);
  }
}

class FailingMoniker final : public Moniker {
 public:
  HRESULT GetDisplayName(Bstr*) override { return E_FAIL; }
};

class SiteWith final : public ClientSite {
 public:
  explicit SiteWith(std::shared_ptr<Moniker> moniker) : moniker_(std::move(moniker)) {}
  HRESULT GetMoniker(uint32_t, uint32_t, std::shared_ptr<Moniker>* out) override {
    *out = moniker_;
    return S_OK;
  }

 private:
  std::shared_ptr<Moniker> moniker_;
};

TEST(PageAddress, ClientSiteHandsOverTheAddressOrLeavesTheDefaults) {
  {
    COvix control;
    auto site = std::make_shared<PageClientSite>(
        Bstr(u"http://10.0.0.7:8080/view.htm?Video=y&Audio=y&AudioPort=1600"));
    EXPECT_EQ(control.SetClientSite(site), S_OK);
    EXPECT_EQ(control.state().host.Str(), "10.0.0.7");
    EXPECT_EQ(control.state().port.load(), 8080u);
    EXPECT_EQ(control.state().audio_port.load(), 1600u);
    // Parsing the address clears the cookie when the address has none.
    EXPECT_EQ(control.state().cookie.Str(), "");
    std::shared_ptr<ClientSite> kept;
    control.GetClientSite(&kept);
    EXPECT_EQ(kept, site);
  }
  // No site, no moniker, no display name: the construction defaults stay.
  std::shared_ptr<ClientSite> sites[] = {
      nullptr,
      std::make_shared<PageClientSite>(std::nullopt),
      std::make_shared<SiteWith>(std::make_shared<FailingMoniker>()),
      std::make_shared<SiteWith>(nullptr),
  };
  for (const auto& site : sites) {
    COvix control;
    EXPECT_EQ(control.SetClientSite(site), S_OK);
    EXPECT_EQ(control.state().port.load(), 80u);
    EXPECT_EQ(control.state().audio_port.load(), 1500u);
    EXPECT_EQ(control.state().cookie.Str(), "BaseTicket11111");
    EXPECT_EQ(control.state().host.Str(), "");
    EXPECT_EQ(control.page_address_refusal(), "");
  }
  // A refused address leaves the defaults too, and the control keeps why for its container; the
  // next address that is taken clears the reason.
  COvix control;
  control.SetClientSite(std::make_shared<PageClientSite>(Bstr(u"ftp://10.0.0.7:8080/?Video=y")));
  EXPECT_NE(control.page_address_refusal(), "");
  EXPECT_EQ(control.state().host.Str(), "");
  EXPECT_EQ(control.state().video_on.load(), 0);
  control.SetClientSite(std::make_shared<PageClientSite>(Bstr(u"http://10.0.0.7/?Video=y")));
  EXPECT_EQ(control.page_address_refusal(), "");
  EXPECT_EQ(control.state().host.Str(), "10.0.0.7");
}

}  // namespace
}  // namespace ovix
