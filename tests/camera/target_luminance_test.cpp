// The EV scale's whole-number rules and the parsing of the camera's target-luminance reply.
#include <gtest/gtest.h>

#include <cstdint>

#include "camera/ev_scale.h"
#include "camera/target_luminance.h"

namespace ovix {
namespace {

TEST(EvScale, DefaultEightyStandsInTheMiddleAndStepsBothWays) {
  struct Case {
    int step, luminance, position;
  };
  // D = 80: nine steps of 80/9 below, nine of 175/9 above, each truncated toward zero.
  const Case cases[] = {
      {0, 0, 0},    {4, 36, 22},   {8, 72, 45},   {9, 80, 50},
      {10, 99, 55}, {11, 118, 60}, {17, 235, 94}, {18, 255, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    EXPECT_EQ(LuminanceFromEvStep(c.step, 80), c.luminance);
    EXPECT_EQ(EvPositionFromLuminance(c.luminance, 80), c.position);
    EXPECT_EQ(EvStepFromLuminance(c.luminance, 80), c.step);
  }
}

TEST(EvScale, StepsStayWithinTheScaleForEveryDefaultAndLuminance) {
  for (int d = 0; d <= 255; ++d) {
    for (int y = 0; y <= 255; ++y) {
      const int step = EvStepFromLuminance(y, d);
      ASSERT_GE(step, 0) << d << " " << y;
      ASSERT_LE(step, kEvMaxStep) << d << " " << y;
      const int position = EvPositionFromLuminance(y, d);
      ASSERT_GE(position, 0) << d << " " << y;
      ASSERT_LE(position, kEvMaxPosition) << d << " " << y;
    }
    for (int e = 0; e <= kEvMaxStep; ++e) {
      const int y = LuminanceFromEvStep(e, d);
      ASSERT_GE(y, 0);
      ASSERT_LE(y, 255);
    }
    EXPECT_EQ(LuminanceFromEvStep(kEvMiddleStep, d), d);
    EXPECT_EQ(EvPositionFromLuminance(d, d), kEvMiddlePosition) << d;
  }
  // Unlimited, a bright luminance over a low default would be step 20 and a dim one under a
  // high default step 27.
  EXPECT_EQ(EvStepFromLuminance(255, 40), kEvMaxStep);
  EXPECT_EQ(EvStepFromLuminance(250, 251), 18);
  // The empty halves of the extreme defaults.
  EXPECT_EQ(EvPositionFromLuminance(0, 0), 50);
  EXPECT_EQ(EvPositionFromLuminance(255, 0), 100);
  EXPECT_EQ(EvPositionFromLuminance(255, 255), 50);
  EXPECT_EQ(EvPositionFromLuminance(0, 255), 0);
}

TEST(EvScale, DraggedPositionsRightOfTheMiddleCountFromEighty) {
  struct Case {
    int position, d, luminance;
  };
  const Case cases[] = {
      {0, 80, 0},    {25, 80, 40},    {49, 80, 78},   {50, 80, 80},   {100, 80, 255},
      {50, 120, 80}, {100, 120, 215}, {75, 200, 107}, {25, 200, 100}, {100, 0, 335},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << " " << c.d);
    EXPECT_EQ(LuminanceFromEvPosition(c.position, c.d), c.luminance);
  }
  // With D = 120 the middle of the bar is read as 80, two steps below the default.
  EXPECT_EQ(EvStepFromLuminance(LuminanceFromEvPosition(50, 120), 120), 8);
}

TEST(TargetYReply, NumberAfterVgaModulo256) {
  struct Case {
    const char* reply;
    uint8_t before, after;
  };
  const Case cases[] = {
      {"vga= 96", 7, 96},
      {"vga=300", 7, 44},
      {"vga=96\r\n", 7, 96},
      {"HTTP/1.0 200 OK\r\n\r\nvga=   \t12x", 7, 12},
      {"vga=0", 7, 0},
      {"vga=256", 7, 0},
      {"vga=-5", 7, 7},       // no digit after the blanks: unchanged
      {"vga=", 7, 7},         // likewise
      {"vga= \r\n99", 7, 7},  // a line end is not a blank
      {"OK\r\n", 7, 0},       // no "vga=": 0
      {"", 7, 0},
      {"VGA=96", 7, 0},  // case matters
      // A run longer than any integer: still the value modulo 256 (10^30 mod 256 = 0, + 1).
      {"vga=1000000000000000000000000000001", 7, 1},
      {"vga=18446744073709551617", 7, 1},  // 2^64 + 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    uint8_t value = c.before;
    ParseTargetYReply(c.reply, &value);
    EXPECT_EQ(value, c.after);
  }
}

}  // namespace
}  // namespace ovix
