/*
 * Tests how the control's registration entries are written to a text registry file and read back.
 * `RegisterServer` and `UnregisterServer` run against a fresh temporary folder for each test, and
 * `RegistryFile` reads the results. The fixture points `path_` at `registry.txt` inside an `ovix`
 * subfolder that does not exist yet, and removes the whole tree afterwards. Each helper loads a
 * new `RegistryFile` from disk, so every check sees what was saved, not what one call kept in
 * memory.
 */
#include "control/registration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/common/scoped_env.h"

namespace ovix {
namespace {

class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` rewrites the `XXXXXX` in place, so the pattern must be a writable array; a null
    // result ends the test before `dir_` is set.
    char pattern[] = "/tmp/ovix-registry-XXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    dir_ = dir;
    // Only `dir_` exists at this point; tests that write the file themselves create the `ovix`
    // subfolder first.
    path_ = dir_ + "/ovix/registry.txt";
  }
  void TearDown() override {
    std::error_code ec;
    // The `error_code` overload keeps `TearDown` from throwing when removal fails.
    std::filesystem::remove_all(dir_, ec);
  }
  std::string FileText() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Value(const std::string& key, const std::string& name = "") const {
    RegistryFile r(path_);
    EXPECT_TRUE(r.Load());
    // "(missing)" is returned unless `GetValue` writes `v`, so an absent value shows as distinct
    // text in the failure message.
    std::string v = "(missing)";
    // Keys are given relative to `HKEY_CLASSES_ROOT`, and the root plus a backslash is prefixed
    // here; an empty name is the key's default value.
    r.GetValue(std::string("HKEY_CLASSES_ROOT\\") + key, name, &v);
    return v;
  }
  bool Exists(const std::string& key) const {
    RegistryFile r(path_);
    EXPECT_TRUE(r.Load());
    return r.KeyExists(std::string("HKEY_CLASSES_ROOT\\") + key);
  }

  std::string dir_;
  std::string path_;
};

TEST_F(Registration, WritesTheEntriesAndReadsThemBack) {
  ASSERT_EQ(RegisterServer(path_, "/opt/ovix/bin/ovix-view"), S_OK);
  const std::string clsid = std::string("CLSID\\") + kOvixClsid;
  struct Entry {
    std::string key, name, value;
  } entries[] = {
      {"brelix.Ovix.1", "", "COvix Object"},
      {"brelix.Ovix.1\\CLSID", "", kOvixClsid},
      {"brelix.Ovix", "", "COvix Object"},
      {"brelix.Ovix\\CLSID", "", kOvixClsid},
      {"brelix.Ovix\\CurVer", "", "brelix.Ovix.1"},
      {clsid, "", "COvix Object"},
      {clsid, "AppID", kOvixAppid},
      {clsid + "\\ProgID", "", "brelix.Ovix.1"},
      {clsid + "\\VersionIndependentProgID", "", "brelix.Ovix"},
      {clsid + "\\InprocServer32", "", "/opt/ovix/bin/ovix-view"},
      {clsid + "\\InprocServer32", "ThreadingModel", "apartment"},
      {clsid + "\\ToolboxBitmap32", "", "/opt/ovix/bin/ovix-view, 1"},
      {clsid + "\\MiscStatus", "", "0"},
      {clsid + "\\MiscStatus\\1", "", "131473"},
      {clsid + "\\TypeLib", "", kOvixLibid},
      {clsid + "\\Version", "", "1.0"},
      {std::string("AppID\\") + kOvixAppid, "", "brelix"},
      {"AppID\\brelix.DLL", "AppID", kOvixAppid},
      {std::string("TypeLib\\") + kOvixLibid + "\\1.0", "", "brelix 1.0 型別程式庫"},
      {std::string("Interface\\") + kOvixIid, "", "IOvix"},
  };
  for (const Entry& e : entries) EXPECT_EQ(Value(e.key, e.name), e.value) << e.key << " " << e.name;
  // The `Control` key is only checked to exist; no value of it is compared.
  EXPECT_TRUE(Exists(clsid + "\\Control"));
  // Key names compare without regard to case, as the registry's do.
  EXPECT_EQ(Value("BRELIX.OVIX\\curver"), "brelix.Ovix.1");
}

TEST_F(Registration, IsIdempotentAndUnregisterKeepsTheParentsAndOthers) {
  std::filesystem::create_directories(dir_ + "/ovix");
  {
    RegistryFile r(path_);
    // These foreign entries share the `CLSID` parent, and one value holds quotes and a backslash;
    // both must come through registration and unregistration unchanged.
    r.SetValue("HKEY_CLASSES_ROOT\\CLSID\\{00000000-0000-0000-0000-000000000001}", "", "other");
    r.SetValue("HKEY_CLASSES_ROOT\\other.Prog", "", "with \"quotes\" and \\ backslash");
    ASSERT_TRUE(r.Save());
  }
  ASSERT_EQ(RegisterServer(path_, "/x/ovix-view"), S_OK);
  const std::string once = FileText();
  ASSERT_EQ(RegisterServer(path_, "/x/ovix-view"), S_OK);
  // A second registration must leave the file byte for byte as the first left it.
  EXPECT_EQ(FileText(), once);

  ASSERT_EQ(UnregisterServer(path_), S_OK);
  const std::string removed = FileText();
  ASSERT_EQ(UnregisterServer(path_), S_OK);
  // Unregistering entries that are already gone still succeeds and changes nothing.
  EXPECT_EQ(FileText(), removed);

  for (const std::string& key : std::vector<std::string>{
           "brelix.Ovix", "brelix.Ovix.1", std::string("CLSID\\") + kOvixClsid,
           std::string("AppID\\") + kOvixAppid, std::string("AppID\\brelix.DLL"),
           std::string("TypeLib\\") + kOvixLibid, std::string("Interface\\") + kOvixIid}) {
    EXPECT_FALSE(Exists(key)) << key;
  }
  // The shared parents `CLSID` and `AppID` stay after the control's own keys under them are
  // removed.
  EXPECT_TRUE(Exists("CLSID"));
  EXPECT_TRUE(Exists("AppID"));
  EXPECT_EQ(Value("CLSID\\{00000000-0000-0000-0000-000000000001}"), "other");
  EXPECT_EQ(Value("other.Prog"), "with \"quotes\" and \\ backslash");
}

TEST_F(Registration, MalformedFileIsLeftAlone) {
  std::filesystem::create_directories(dir_ + "/ovix");
  // A value before any key, a line that is no value, an unterminated string and an unclosed key
  // bracket.
  const char* bad[] = {"\"name\"=\"value before any key\"\n", "[HKEY_CLASSES_ROOT\\x]\nnovalue\n",
                       "[HKEY_CLASSES_ROOT\\x]\n@=\"unterminated\n", "[unclosed\n"};
  for (const char* text : bad) {
    {
      std::ofstream out(path_, std::ios::binary);
      out << text;
    }
    EXPECT_EQ(RegisterServer(path_, "/x/ovix-view"), E_FAIL) << text;
    EXPECT_EQ(UnregisterServer(path_), E_FAIL) << text;
    // Both calls fail with `E_FAIL`, and the malformed text stays exactly as written.
    EXPECT_EQ(FileText(), text);
  }
}

TEST_F(Registration, UnwritableRegistryIsReported) {
  // A folder in the way of the temporary file the registry is written through.
  std::filesystem::create_directories(path_ + ".tmp" + std::to_string(getpid()));
  // The folder blocks the temporary named `path_` plus ".tmp" plus the process id, so the save
  // fails as `E_ACCESSDENIED` and no registry file appears.
  EXPECT_EQ(RegisterServer(path_, "/x/ovix-view"), E_ACCESSDENIED);
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST(RegistryFile, MissingFileIsAnEmptyRegistryAndDefaultPathFollowsXdg) {
  RegistryFile r("/nonexistent-ovix-dir/registry.txt");
  // A file that does not exist loads successfully as a registry with no keys.
  EXPECT_TRUE(r.Load());
  EXPECT_TRUE(r.Keys().empty());

  test::ScopedEnv env;
  env.Set("XDG_CONFIG_HOME", "/somewhere/config");
  // The default path is `XDG_CONFIG_HOME` followed by `ovix/registry.txt`.
  EXPECT_EQ(DefaultRegistryPath(), "/somewhere/config/ovix/registry.txt");
}

}  // namespace
}  // namespace ovix
