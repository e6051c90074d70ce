// What ovix-view tells the user about the page address, read back from the control's own parse.
#include "apps/view/page_summary.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "control/ovix_control.h"

namespace ovix {
namespace {

// Parsed only: the control is given its page and never started, so no host is looked up or
// connected to.
std::vector<std::string> Describe(const std::optional<std::string>& address) {
  COvix control;
  std::optional<Bstr> name;
  if (address) name = Bstr::FromUtf8(*address);
  control.SetClientSite(std::make_shared<PageClientSite>(name));
  return DescribePageAddress(address, control);
}

TEST(PageSummary, SaysWhatTheControlReadAndWhenNothingIsToDo) {
  const struct Case {
    std::optional<std::string> address;
    std::vector<std::string> lines;
  } cases[] = {
      {"http://10.0.0.7:8080/view.htm?Video=y&Audio=y&AudioPort=1600&MDPC=y&Acc=alice&Pwd=x",
       {"page address: host \"10.0.0.7\", port 8080, video on, sound on (audio port 1600), "
        "MDPC=y, no camera identifier, account \"alice\", with a password"}},
      // The identifier is taken by count, so the next parameter joins it: the user sees that.
      {"HTTP://cam/view.htm?webcamID=CAM&Video=y",
       {"page address: host \"cam\", port 80, video on, sound off, camera identifier "
        "\"CAM&Video=y\""}},
      {"http://10.0.0.7/view.htm",
       {"page address: host \"10.0.0.7\", port 80, video off, sound off, no camera identifier",
        "nothing to do: the page address has neither Video=y nor Audio=y, so video and sound "
        "stay off"}},
      // A refused address is said in one line, and the control reads nothing from it.
      {"10.0.0.7:8080/x?Audio=y",
       {"page address refused: it does not begin with \"http://\" (the control reaches cameras "
        "over plain http only)"}},
      {"http://cam:0/x?Video=y",
       {"page address refused: its port \"0\" is not a number from 1 to 65535"}},
      {"http://",
       {"page address: host \"\", port 80, video off, sound off, no camera identifier",
        "nothing to do: the page address names no camera host",
        "nothing to do: the page address has neither Video=y nor Audio=y, so video and sound "
        "stay off"}},
      {std::nullopt,
       {"no page address: nothing to view; the control keeps its defaults (no host, video and "
        "sound off) unless a script changes them"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address.value_or("(none)"));
    EXPECT_EQ(Describe(c.address), c.lines);
  }
}

TEST(PageSummary, HelpListsEveryParameterTheControlReads) {
  const std::string help = PageAddressHelp();
  for (const char* key : {"Video=", "Audio=", "AudioPort=", "Acc=", "Pwd=", "Auth=", "Cookie=",
                          "webcamID=", "MDPC="}) {
    EXPECT_NE(help.find(std::string("\n  ") + key), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace ovix
