// The header of the PCM WAV files written from decoded sound.
#include "audio/wave_file.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ovix {
namespace {

TEST(PcmWavHeader, DescribesMono16BitPcm) {
  const auto h = PcmWavHeader(11025, 1010);
  const uint8_t expected[44] = {'R', 'I', 'F',  'F',  0x16, 0x04, 0,    0,    'W',  'A', 'V',
                                'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,    1,   0,
                                1,   0,   0x11, 0x2B, 0,    0,    0x22, 0x56, 0,    0,   2,
                                0,   16,  0,    'd',  'a',  't',  'a',  0xF2, 0x03, 0,   0};
  EXPECT_TRUE(std::equal(h.begin(), h.end(), expected));
}

}  // namespace
}  // namespace ovix
