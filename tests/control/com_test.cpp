/*
 * Checks the COM helpers of framework/com: how Bstr converts between UTF-8 and UTF-16, how
 * ChangeType coerces a Variant the way Automation does, and what a PageClientSite hands out as its
 * moniker. Each test runs a table of cases through the same checks, and HresultText is checked at
 * the end of the last test.
 */
#include "framework/com.h"

#include <gtest/gtest.h>

namespace ovix {
namespace {

TEST(Com, BstrUtf8RoundTripsAndReplacesBadSequences) {
  // utf8 is the input, utf16 the Bstr it must produce, and back the UTF-8 that Bstr gives again;
  // back differs from utf8 only where bad input became the replacement character.
  struct Case {
    std::string utf8;
    std::u16string utf16;
    std::string back;
  } cases[] = {
      {"abc", u"abc", "abc"},
      {"caf\xc3\xa9", u"caf\u00e9", "caf\xc3\xa9"},
      {"\xe5\x9e\x8b", u"\u578b", "\xe5\x9e\x8b"},
      {"\xf0\x9f\x98\x80", u"\xd83d\xde00", "\xf0\x9f\x98\x80"},  // a surrogate pair
      {"a\xff"
       "b",
       u"a\ufffd"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"\xc3", u"\ufffd", "\xef\xbf\xbd"},          // cut short
      {"\xed\xa0\x80", u"\ufffd", "\xef\xbf\xbd"},  // an encoded surrogate
  };
  // Both directions are checked for each case, so a bad sequence must become U+FFFD in the UTF-16
  // text and three replacement bytes on the way back.
  for (const Case& c : cases) {
    const Bstr b = Bstr::FromUtf8(c.utf8);
    EXPECT_EQ(b.str(), c.utf16);
    EXPECT_EQ(b.ToUtf8(), c.back);
  }
  // Going out, a UTF-16 surrogate with no partner also becomes the replacement character, while
  // the unit after it is kept.
  EXPECT_EQ(Bstr(u"\xd800x").ToUtf8(), "\xef\xbf\xbdx");  // a lone surrogate
  EXPECT_EQ(Bstr(nullptr).Length(), 0u);
  // A null source with a length gives that many zero units, not an empty string.
  EXPECT_EQ(Bstr(nullptr, 3).str(), std::u16string(3, u'\0'));
}

// An empty Variant coerces to 0 as a number and to empty text as a BSTR, and numeric text may
// carry surrounding spaces but not trailing letters.
TEST(Com, ChangeTypeCoercesLikeAutomation) {
  struct Case {
    Variant in;
    VarType to;
    HRESULT hr;
    int64_t number;
    std::u16string text;
  } cases[] = {
      {Variant::I4(255), VT_UI1, S_OK, 255, u""},
      {Variant::I4(256), VT_UI1, DISP_E_OVERFLOW, 0, u""},
      {Variant::I4(-1), VT_UI2, DISP_E_OVERFLOW, 0, u""},
      {Variant::I4(65535), VT_UI2, S_OK, 65535, u""},
      {Variant::Ui1(7), VT_I4, S_OK, 7, u""},
      {Variant::String(Bstr(u" 42 ")), VT_UI2, S_OK, 42, u""},
      {Variant::String(Bstr(u"-5")), VT_I4, S_OK, -5, u""},
      {Variant::String(Bstr(u"4x")), VT_I4, DISP_E_TYPEMISMATCH, 0, u""},
      {Variant::String(Bstr(u"")), VT_I4, DISP_E_TYPEMISMATCH, 0, u""},
      {Variant::String(Bstr(u"99999999999999999999")), VT_I4, DISP_E_OVERFLOW, 0, u""},
      {Variant{}, VT_UI1, S_OK, 0, u""},
      {Variant::I4(-12), VT_BSTR, S_OK, 0, u"-12"},
      {Variant{}, VT_BSTR, S_OK, 0, u""},
  };
  for (const Case& c : cases) {
    Variant out;
    // The case's input number is streamed so a failing row can be told apart.
    EXPECT_EQ(ChangeType(c.in, c.to, &out), c.hr) << c.in.number;
    // Only a successful coercion has an output whose type and value are checked.
    if (c.hr != S_OK) continue;
    EXPECT_EQ(out.vt, c.to);
    if (c.to == VT_BSTR) {
      EXPECT_EQ(out.text.str(), c.text);
    } else {
      EXPECT_EQ(out.number, c.number);
    }
  }
}

TEST(Com, ClientSiteYieldsTheContainerMonikerOnly) {
  PageClientSite site(Bstr(u"http://127.0.0.1/"));
  std::shared_ptr<Moniker> moniker;
  // Only the container moniker is offered; a full-object request fails with E_FAIL.
  EXPECT_EQ(site.GetMoniker(OLEGETMONIKER_TEMPFORUSER, OLEWHICHMK_OBJFULL, &moniker), E_FAIL);
  ASSERT_EQ(site.GetMoniker(OLEGETMONIKER_TEMPFORUSER, OLEWHICHMK_CONTAINER, &moniker), S_OK);
  Bstr name;
  EXPECT_EQ(moniker->GetDisplayName(&name), S_OK);
  EXPECT_EQ(name.str(), u"http://127.0.0.1/");
  EXPECT_EQ(HresultText(DISP_E_UNKNOWNNAME), "DISP_E_UNKNOWNNAME");
  // A code without a known name comes back as 0x and eight hex digits.
  EXPECT_EQ(HresultText(MakeHresult(0x80001234u)), "0x80001234");
}

}  // namespace
}  // namespace ovix
