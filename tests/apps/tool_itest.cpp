// ovix-tool run as a program on files that ffmpeg and libjpeg-turbo made: the exit code and the
// line a user reads, and the sound it writes checked against ffmpeg's own decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/adpcm_wav.h"
#include "media/byte_order.h"
#include "media/image_file.h"
#include "tests/common/external_program.h"
#include "tests/common/jpeg_reference.h"
#include "tests/common/program_run.h"
#include "tests/common/temp_drive.h"

namespace ovix {
namespace {

// A run still going after a minute fails its case through the ASSERT_TRUE on Wait.
constexpr int kRunTimeoutMs = 60000;

using test::HaveProgram;
using test::ReadFileBytes;
using test::RunCommand;

class ToolProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test of this fixture makes its inputs or its reference with ffmpeg, so without ffmpeg
    // they are skipped, not failed.
    if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed; these checks need it";
  }
  // Each test's files live in its own temporary drive, so names such as out.bmp or folder do not
  // clash between tests.
  std::string Path(const std::string& name) const { return dir_.root() + "/" + name; }
  test::ProgramRun Run(const std::vector<std::string>& args) {
    return test::ProgramRun(OVIX_TOOL_EXE, dir_.root(), args, {});
  }
  test::TempDriveC dir_;
};

TEST_F(ToolProgram, DecodeRefusesPicturesOutsideTheCameraProfileWithTheReason) {
  // The same 160x120 test picture is encoded three ways. Plain yuvj420p is refused for two
  // reasons. -huffman default removes the first reason and leaves the quantisation table. yuvj444p
  // is refused for its 4:4:4 sampling.
  const std::string lavfi =
      "ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=160x120 "
      "-frames:v 1 ";
  ASSERT_EQ(RunCommand(lavfi + "-pix_fmt yuvj420p " + Path("optimal.jpg")), 0);
  ASSERT_EQ(RunCommand(lavfi + "-pix_fmt yuvj420p -huffman default " + Path("one-table.jpg")), 0);
  ASSERT_EQ(RunCommand(lavfi + "-pix_fmt yuvj444p -huffman default " + Path("full.jpg")), 0);
  {
    // The one picture inside the profile comes from libjpeg-turbo: a flat 160x120 picture with
    // every byte 90, at 4:2:2 and quality 75, written byte for byte to camera.jpg.
    const auto camera = test::TurboCompress(std::vector<uint8_t>(160 * 120 * 3, 90), 160, 120,
                                            test::Chroma::k422, 75);
    std::ofstream(Path("camera.jpg"), std::ios::binary)
        .write(reinterpret_cast<const char*>(camera.data()),
               static_cast<std::streamsize>(camera.size()));
  }
  // A folder given as input must be refused as a directory, not read.
  std::filesystem::create_directory(Path("folder"));

  // Exit code 0 is success, 1 a refused input and 2 a wrong command line, as the cases below pair
  // them.
  const struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* line;  // in standard error, or standard output for --help
    bool writes_bmp;
  } cases[] = {
      {{"decode", Path("camera.jpg"), Path("out.bmp")}, 0, "", true},
      {{"decode", Path("optimal.jpg"), Path("out.bmp")},
       1,
       "optimal.jpg: outside the camera profile: own Huffman tables; chroma uses quantisation "
       "table 0\n",
       false},
      {{"decode", Path("one-table.jpg"), Path("out.bmp")},
       1,
       "outside the camera profile: chroma uses quantisation table 0\n",
       false},
      {{"decode", Path("full.jpg"), Path("out.bmp")},
       1,
       "outside the camera profile: 4:4:4",
       false},
      // Decoded as the control would, on request: the picture is wrong but there is one.
      {{"decode", Path("one-table.jpg"), Path("out.bmp"), "--unchecked"}, 0, "", true},
      {{"decode", "/dev/zero", Path("out.bmp")}, 1, "/dev/zero: larger than 16 MiB", false},
      {{"decode", Path("folder"), Path("out.bmp")}, 1, "folder: is a directory", false},
      {{"decode", Path("camera.jpg")}, 2, "ovix-tool decode: OUT.bmp is required", false},
      {{"--help"}, 0, "usage: ovix-tool COMMAND", false},
      {{"decode", "--help"}, 0, "usage: ovix-tool decode IN.jpg OUT.bmp", false},
      {{}, 2, "usage: ovix-tool COMMAND", false},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'", false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    // out.bmp is removed before each run, so writes_bmp checks this run's file and not one left by
    // an earlier success.
    std::filesystem::remove(Path("out.bmp"));
    test::ProgramRun run = Run(c.args);
    ASSERT_TRUE(run.Wait(kRunTimeoutMs));
    EXPECT_EQ(run.exit_code(), c.exit_code) << run.err();
    // Standard output and standard error are joined so that one find serves both --help and the
    // errors; the empty line of a success case is found in any text.
    const std::string text = run.out() + run.err();
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    EXPECT_EQ(std::filesystem::exists(Path("out.bmp")), c.writes_bmp);
  }
}

// An unknown command, flag or a bad value: status 2 and one line on standard error naming the
// command and what is wrong; nothing is read or written.
TEST(ToolCommandLine, WrongLinesEndWithOneLine) {
  // in and out are never created: each case must fail on its command line before either is
  // touched, and the last check shows that out never appears.
  test::TempDriveC dir;
  const std::string in = dir.Path("in"), out = dir.Path("out");
  const struct Case {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"frobnicate", in, out}, "ovix-tool: unknown command 'frobnicate'"},
      {{"--bogus"}, "ovix-tool: "},
      {{"decode", in, out, "--bogus"}, "ovix-tool decode: "},
      {{"decode", in, out, "--repeat", "0"}, "ovix-tool decode: --repeat"},
      {{"decode", in, out, "--simd", "neon"}, "ovix-tool decode: --simd"},
      {{"decode", in, out, "extra"}, "ovix-tool decode: "},
      {{"filter", in, out, "--contrast", "101"}, "ovix-tool filter: --contrast"},
      {{"filter", in, out, "--format", "x"}, "ovix-tool filter: --format"},
      {{"encode", in}, "ovix-tool encode: OUT.jpg"},
      {{"encode", in, out, "--repeat", "0"}, "ovix-tool encode: --repeat"},
      {{"adpcm-decode", in, out, "--fast"}, "ovix-tool adpcm-decode: "},
  };
  for (const Case& c : cases) {
    // The trace is the command plus, when there is one, the fourth argument: "decode --bogus",
    // "filter --contrast", or just "--bogus".
    SCOPED_TRACE(c.args[0] + (c.args.size() > 3 ? " " + c.args[3] : ""));
    test::ProgramRun run(OVIX_TOOL_EXE, dir.root(), c.args, {});
    ASSERT_TRUE(run.Wait(kRunTimeoutMs));
    EXPECT_EQ(run.exit_code(), 2);
    EXPECT_EQ(run.out(), "");
    // Exactly one line on standard error, and that line must begin with the command's prefix
    // (rfind at 0 tests only the start).
    EXPECT_EQ(test::Lines(run.err()), 1) << run.err();
    EXPECT_EQ(run.err().rfind(c.line, 0), 0u) << run.err();
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// The filter reads BMPs with the platform's reader: top-down rows are turned, and what it does
// not take is refused in one line without an output file.
TEST_F(ToolProgram, FilterTakesBottomUpAndTopDownBmpsAndRefusesOthersInOneLine) {
  // 32x16 pixels of 3 bytes make 96-byte rows. i*7 + i/96 changes with the byte and with the row
  // (i/96), so swapped or turned rows would change the output.
  std::vector<uint8_t> pixels(32 * 16 * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 96);
  std::string error;
  ASSERT_TRUE(WriteBmp24(Path("up.bmp"), pixels.data(), 32, 16, &error)) << error;
  // WriteBmp24's bottom-up file is the model for the hand-made variants. Each one patches its
  // 54-byte header in place.
  const std::vector<uint8_t> up = ReadFileBytes(Path("up.bmp"));
  const auto write = [&](const std::string& name, std::vector<uint8_t> bytes) {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  };
  // The same picture stored top row first: height -16 and the rows in the other order.
  std::vector<uint8_t> down = up;
  // Offset 22 holds the height. A value of -16, stored through uint32_t, marks the file as top row
  // first. Rows of 96 bytes need no padding, so row y of down is row 15-y of up.
  WriteLe32(&down[22], static_cast<uint32_t>(-16));
  for (int y = 0; y < 16; ++y) {
    std::copy_n(up.begin() + 54 + (15 - y) * 96, 96, down.begin() + 54 + y * 96);
  }
  write("down.bmp", down);
  // wide.bmp declares 724x2 pixels with 724*3*2 bytes of pixels after the header. Its width, over
  // the 720 allowed, is what gets refused.
  std::vector<uint8_t> wide(54 + 724 * 3 * 2, 0);
  std::copy_n(up.begin(), 54, wide.begin());
  WriteLe32(&wide[18], 724);
  WriteLe32(&wide[22], 2);
  write("wide.bmp", wide);
  std::vector<uint8_t> eight = up;
  // Offset 28 holds the bits per pixel. It is set to 8, while the 24-bit pixel data stays as it
  // was.
  WriteLe16(&eight[28], 8);
  write("eight.bmp", eight);
  // Ten bytes are cut from the end, so the header still promises 32x16 pixels that the file cannot
  // hold.
  write("short.bmp", std::vector<uint8_t>(up.begin(), up.end() - 10));

  // up.bmp filtered with the same --contrast 70 is the reference that the top-down case must equal
  // byte for byte.
  ASSERT_TRUE(
      Run({"filter", Path("up.bmp"), Path("up-out.bmp"), "--contrast", "70"}).Wait(kRunTimeoutMs));
  const struct Case {
    const char* in;
    int exit_code;
    const char* line;
  } cases[] = {
      {"down.bmp", 0, ""},
      {"wide.bmp", 1, "wide.bmp: picture of 724x2 pixels: 1x1 to 720x576 supported\n"},
      {"eight.bmp", 1, "eight.bmp: 8 bits per pixel, not 24\n"},
      {"short.bmp", 1, "short.bmp: file too short for its 32x16 pixels\n"},
      {"/dev/zero", 1, "/dev/zero: larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::filesystem::remove(Path("out.bmp"));
    // Paths starting with '/' (here /dev/zero) are used as they stand; the others name files in
    // the temporary drive.
    const std::string in = c.in[0] == '/' ? c.in : Path(c.in);
    test::ProgramRun run = Run({"filter", in, Path("out.bmp"), "--contrast", "70"});
    ASSERT_TRUE(run.Wait(kRunTimeoutMs));
    const std::string err = run.err();
    EXPECT_EQ(run.exit_code(), c.exit_code) << err;
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    // A success writes nothing to standard error and a refusal writes one line, so the number of
    // newlines equals the exit code, 0 or 1.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.exit_code) << err;
    EXPECT_EQ(std::filesystem::exists(Path("out.bmp")), c.exit_code == 0);
    // The top-down file gives the same picture as the bottom-up one.
    if (c.exit_code == 0) {
      EXPECT_EQ(ReadFileBytes(Path("out.bmp")), ReadFileBytes(Path("up-out.bmp")));
    }
  }
}

// ffmpeg's encoder writes IMA ADPCM WAV with the block size asked for (1024 bytes by default
// for mono); every one decodes, with each block's first sample exact and the rest close to
// ffmpeg's own decode (its difference arithmetic rounds otherwise).
TEST_F(ToolProgram, AdpcmDecodeTakesEveryBlockSize) {
  // The empty entry runs ffmpeg without -block_size, so its default block is decoded too.
  for (const char* block : {"", "256", "512", "1024", "2048", "4096"}) {
    SCOPED_TRACE(block[0] ? block : "ffmpeg's default");
    const std::string size = block[0] ? std::string(" -block_size ") + block : "";
    // Three seconds of a sine rising in pitch, at 8000 Hz mono with a peak of 0.4 of full scale,
    // encoded as IMA ADPCM WAV. The next command writes ffmpeg's own decode as raw 16-bit
    // little-endian samples, which is the reference.
    ASSERT_EQ(
        RunCommand("ffmpeg -nostdin -y -v error -f lavfi -i "
                   "aevalsrc='0.4*sin(2*PI*(300+200*t)*t)':s=8000:d=3 -ac 1 -c:a adpcm_ima_wav" +
                   size + " " + Path("in.wav")),
        0);
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -y -v error -i " + Path("in.wav") + " -f s16le " +
                         Path("ffmpeg.raw")),
              0);
    test::ProgramRun run = Run({"adpcm-decode", Path("in.wav"), Path("out.wav")});
    ASSERT_TRUE(run.Wait(kRunTimeoutMs));
    ASSERT_EQ(run.exit_code(), 0) << run.err();

    const auto in = ReadFileBytes(Path("in.wav"));
    AdpcmSource src;
    std::string error;
    ASSERT_TRUE(ParseAdpcmSource(in, &src, &error)) << error;
    // When a size was asked for, the parsed header must carry it, and the tool's output must
    // report the same size.
    if (block[0] != 0) {
      EXPECT_EQ(src.block_bytes, std::stoul(block));
    }
    EXPECT_NE(run.out().find("blocks of " + std::to_string(src.block_bytes) + " bytes"),
              std::string::npos)
        << run.out();
    const auto out = ReadFileBytes(Path("out.wav"));
    const auto ref = ReadFileBytes(Path("ffmpeg.raw"));
    const size_t per_block = ImaSamplesPerBlock(src.block_bytes);
    // out.wav is a 44-byte header and then two bytes for every sample of every block. ffmpeg's raw
    // decode may be shorter, so the comparison walks only its length.
    ASSERT_EQ(out.size(), 44 + 2 * per_block * src.block_count);
    ASSERT_LE(ref.size(), out.size() - 44);
    double signal = 0, noise = 0;
    for (size_t i = 0; i < ref.size() / 2; ++i) {
      const int ours = static_cast<int16_t>(ReadLe16(out.data() + 44 + 2 * i));
      const int theirs = static_cast<int16_t>(ReadLe16(ref.data() + 2 * i));
      // The first sample of each IMA block is stored whole in the block's header, so it must match
      // exactly; the other samples only add to the noise sum.
      if (i % per_block == 0) {
        ASSERT_EQ(ours, theirs) << "sample 0 of block " << i / per_block;
      }
      signal += double(theirs) * theirs;
      noise += double(ours - theirs) * (ours - theirs);
    }
    // Identical output would divide by zero, so 999 stands in for it. Otherwise 40 dB means the
    // difference has at most a ten-thousandth of the signal's power.
    const double snr = noise == 0 ? 999 : 10 * std::log10(signal / noise);
    std::printf("block %zu bytes: SNR against ffmpeg %.1f dB\n", src.block_bytes, snr);
    EXPECT_GE(snr, 40.0);
  }
}

// Each input that is not sound fails with code 1 and its reason, and leaves no out.wav. This
// command's limit is 64 MiB, against decode's 16 MiB.
TEST_F(ToolProgram, AdpcmDecodeRefusesWhatIsNotSound) {
  ASSERT_EQ(RunCommand("ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=64x48 -frames:v 1 " +
                       Path("picture.jpg")),
            0);
  std::filesystem::create_directory(Path("folder"));
  const struct {
    std::string in;
    const char* line;
  } cases[] = {
      {Path("picture.jpg"), "picture.jpg: a JPEG picture, not sound\n"},
      {Path("folder"), "folder: is a directory\n"},
      {"/dev/zero", "/dev/zero: larger than 64 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    test::ProgramRun run = Run({"adpcm-decode", c.in, Path("out.wav")});
    ASSERT_TRUE(run.Wait(kRunTimeoutMs));
    EXPECT_EQ(run.exit_code(), 1);
    EXPECT_NE(run.err().find(c.line), std::string::npos) << run.err();
    EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));
  }
}

}  // namespace
}  // namespace ovix
