/*
 * Tests the camera list file and the camera addresses built from its entries. The fixture gives
 * each test its own temporary directory and a cameras.toml path one level below it, and tests
 * write or read that file raw to check LoadCameraList, SaveCameraList and CameraListFile against
 * it. A second group checks BuildPageAddress and CameraFromArgument with no file at all. Front
 * builds one entry with every field set away from its default, so a round trip or an address
 * covers every field.
 */
#include "apps/cameras/camera_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ovix {
namespace {

namespace fs = std::filesystem;

class CameraFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps two test processes from sharing a directory, and remove_all first
    // clears one left behind by an earlier run that had the same id.
    dir = fs::temp_directory_path() / ("ovix-cameras-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The ovix subdirectory is not created here, so the first save test only passes if saving
    // makes the parent directory itself.
    path = (dir / "ovix" / "cameras.toml").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  void Write(const std::string& text) const {
    // Write makes the parent itself so a test can plant a file before any save has run.
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream is flushed and closed at the end of this statement, before the test
    // goes on to load the file.
    std::ofstream(path) << text;
  }
  std::string Read() const {
    std::ifstream in(path);
    // A missing file gives an empty string, because the stream failed to open and yields no
    // characters.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir;
  std::string path;
};

// The name holds double quotes and the password a space, so the TOML writer has quoting to do and
// the address builder has text to keep as it is.
CameraEntry Front() {
  CameraEntry c;
  c.name = "Front door \"east\"";
  c.host = "127.0.0.1";
  c.port = 8080;
  c.account = "alice";
  c.password = "s3cret pass";
  c.sound = true;
  c.audio_port = 1600;
  c.camera_id = "front";
  c.extra = "MDPC=y";
  c.record_format = RecordingFormat::kI420;
  return c;
}

// What is saved reads back the same, in a file only its owner can read, and a later save
// replaces it whole.
TEST_F(CameraFiles, SavedListReadsBackInAFileOnlyTheUserCanRead) {
  CameraList list;
  list.cameras.push_back(Front());
  CameraEntry garden;
  garden.name = "Garden";
  garden.host = "localhost";
  list.cameras.push_back(garden);
  // The wall settings are saved and compared along with the cameras, so the round trip covers them
  // too.
  list.wall = WallSettings{1280, 720, "2x2", "Garden"};
  std::string error;
  ASSERT_TRUE(SaveCameraList(path, list, &error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Only the owner's read and write bits may be set, since the entries carry passwords.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  CameraList back;
  ASSERT_TRUE(LoadCameraList(path, &back, &error)) << error;
  EXPECT_EQ(back, list);
  // Saving a shorter list must not leave the dropped camera behind in the file, so the second load
  // must equal the one-camera list.
  list.cameras.pop_back();
  ASSERT_TRUE(SaveCameraList(path, list, &error)) << error;
  ASSERT_TRUE(LoadCameraList(path, &back, &error)) << error;
  EXPECT_EQ(back, list);
}

// Each camera's recordings hold its JPEG pictures unless its entry asks for I420.
TEST_F(CameraFiles, RecordFormatIsPerCameraAndCompactByDefault) {
  // Three cameras: one with no record_format, one asking for i420 and one asking for mjpg by name.
  Write(
      "[[camera]]\nname = \"a\"\nhost = \"h\"\n"
      "[[camera]]\nname = \"b\"\nhost = \"h\"\nrecord_format = \"i420\"\n"
      "[[camera]]\nname = \"c\"\nhost = \"h\"\nrecord_format = \"mjpg\"\n");
  CameraList list;
  std::string error;
  ASSERT_TRUE(LoadCameraList(path, &list, &error)) << error;
  ASSERT_EQ(list.cameras.size(), 3u);
  EXPECT_EQ(list.cameras[0].record_format, RecordingFormat::kCameraJpeg);
  EXPECT_EQ(list.cameras[1].record_format, RecordingFormat::kI420);
  EXPECT_EQ(list.cameras[2].record_format, RecordingFormat::kCameraJpeg);
  ASSERT_TRUE(SaveCameraList(path, list, &error)) << error;
  // The saved text uses single-quoted strings and writes the defaults out (port 80, sound false,
  // audio_port 1500), so camera b's block must match this exact text in this order.
  EXPECT_NE(Read().find("name = 'b'\nhost = 'h'\nport = 80\nsound = false\naudio_port = 1500\n"
                        "record_format = 'i420'\n"),
            std::string::npos)
      << Read();
}

TEST_F(CameraFiles, AMissingFileIsAnEmptyList) {
  CameraList list;
  // The list starts non-empty so the test shows that a missing file clears it rather than leaving
  // it as it was.
  list.cameras.push_back(Front());
  std::string error;
  ASSERT_TRUE(LoadCameraList(path, &list, &error)) << error;
  EXPECT_TRUE(list.cameras.empty());
}

// A file broken by hand is refused with where and why, and the program never writes over it.
TEST_F(CameraFiles, ABrokenFileIsRefusedWithItsLineAndColumnAndNeverOverwritten) {
  // Each case gives a file text, a fragment locating the fault (a line:column, or the camera's
  // name for faults found after parsing) and a fragment of the reason; an empty what matches any
  // message.
  struct Case {
    const char* text;
    const char* where;  // expected in the message
    const char* what;
  } cases[] = {
      {"[[camera]]\nname = \"a\"\nhost = 127.0.0.1\n", ":3:", ""},
      {"[[camera]]\nname = \"a\"\nhost = \"h\"\nport = \"80\"\n", ":1:1", "port must be"},
      {"[[camera]]\nname = \"a\"\nhost = \"h\"\nprot = 80\n", ":4:", "unknown key \"prot\""},
      {"[[camera]]\nname = \"a\"\nhost = \"h\"\nport = 70000\n", "camera \"a\"", "port"},
      {"[[camera]]\nname = \"a\"\nhost = \"h\"\n[[camera]]\nname = \"a\"\nhost = \"g\"\n",
       "camera \"a\"", "another camera is named"},
      {"camera = 3\n", ":1:", "array of tables"},
      {"[[camera]]\nname = \"a\"\nhost = \"h\"\nrecord_format = \"avi\"\n", ":1:1",
       "record_format must be \"mjpg\" or \"i420\""},
  };
  for (const Case& c : cases) {
    Write(c.text);
    // A fresh CameraListFile per case, so one case's refused load cannot carry over into the next.
    CameraListFile file(path);
    std::string error;
    EXPECT_FALSE(file.Load(&error)) << c.text;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(c.where), std::string::npos) << error;
    EXPECT_NE(error.find(c.what), std::string::npos) << c.what << " in " << error;
    // Adding a camera after a refused load gives Save something to write; it must still refuse
    // with "not saving" and leave the user's bytes unchanged.
    file.list().cameras.push_back(Front());
    EXPECT_FALSE(file.Save(&error));
    EXPECT_NE(error.find("not saving"), std::string::npos) << error;
    EXPECT_EQ(Read(), c.text) << "the broken file is left as the user wrote it";
  }
}

// The page address is what the control reads its parameters from; it must read back exactly the
// entry, and an entry it would misread is refused naming the field.
TEST(CameraAddresses, TheControlReadsTheEntryBackOrTheEntryIsRefused) {
  std::string address, error;
  // The parameters come in a fixed order: Video, Audio only when sound is on, AudioPort, Acc, Pwd,
  // the extra text verbatim, then webcamID; the space in the password is kept, not escaped.
  ASSERT_TRUE(BuildPageAddress(Front(), &address, &error)) << error;
  EXPECT_EQ(address,
            "http://127.0.0.1:8080/view.htm?Video=y&Audio=y&AudioPort=1600&Acc=alice&Pwd=s3cret "
            "pass&MDPC=y&webcamID=front");
  // Each change makes one field into something the control would misread, and says is a word the
  // refusal must contain.
  struct Bad {
    void (*change)(CameraEntry&);
    const char* says;
  } bad[] = {
      {[](CameraEntry& c) { c.host = "Accra"; }, "account"},
      {[](CameraEntry& c) { c.account = "xPwd=y"; }, "password"},
      {[](CameraEntry& c) { c.sound = false, c.extra = "x=Audio=y"; }, "sound"},
      {[](CameraEntry& c) { c.password = "a&b"; }, "'&'"},
      {[](CameraEntry& c) { c.account = "a\r\nb"; }, "control character"},
      {[](CameraEntry& c) { c.host = "cam:81"; }, "plain name"},
      {[](CameraEntry& c) { c.port = 0; }, "port"},
      {[](CameraEntry& c) { c.audio_port = 65536; }, "audio port"},
      {[](CameraEntry& c) { c.camera_id = "fourteen-chars"; }, "identifier"},
      {[](CameraEntry& c) { c.name = ""; }, "name"},
  };
  for (const Bad& b : bad) {
    // Each case starts again from Front so that only one field is wrong at a time.
    CameraEntry c = Front();
    b.change(c);
    // Cleared so that a message left over from the previous case cannot satisfy the find below.
    error.clear();
    EXPECT_FALSE(BuildPageAddress(c, &address, &error)) << b.says;
    EXPECT_NE(error.find(b.says), std::string::npos) << b.says << " in " << error;
  }
}

TEST(CameraAddresses, CommandLineCamerasAreBareHostPortOrPageAddresses) {
  CameraEntry e;
  std::string address, error;
  // A bare host:port gets the default parameters Video=y and AudioPort=1500 and is named after the
  // argument as given.
  ASSERT_TRUE(CameraFromArgument("127.0.0.1:8081", &e, &address, &error)) << error;
  EXPECT_EQ(address, "http://127.0.0.1:8081/view.htm?Video=y&AudioPort=1500");
  EXPECT_EQ(e.name, "127.0.0.1:8081");
  // With no port given, 80 is used.
  ASSERT_TRUE(CameraFromArgument("localhost", &e, &address, &error)) << error;
  EXPECT_EQ(e.port, 80);
  // A full page address is kept exactly as given, and the camera is named after its host and port.
  const std::string page = "http://127.0.0.1:8082/view.htm?Video=y&Audio=y";
  ASSERT_TRUE(CameraFromArgument(page, &e, &address, &error)) << error;
  EXPECT_EQ(address, page);
  EXPECT_EQ(e.name, "127.0.0.1:8082");
  // These ports are empty, zero, above 65535 or not a number, in both the bare and the page form,
  // and each refusal must name the port.
  for (const char* wrong : {"127.0.0.1:", "127.0.0.1:0", "127.0.0.1:99999", "127.0.0.1:8x",
                            "http://127.0.0.1:99999/view.htm?Video=y"}) {
    EXPECT_FALSE(CameraFromArgument(wrong, &e, &address, &error)) << wrong;
    EXPECT_NE(error.find("port"), std::string::npos) << error;
  }
  // A page address the control refuses is refused here with the control's reason.
  EXPECT_FALSE(CameraFromArgument("ftp://127.0.0.1:8082/view.htm?Video=y", &e, &address, &error));
  EXPECT_NE(error.find("does not begin with \"http://\""), std::string::npos) << error;
}

}  // namespace
}  // namespace ovix
