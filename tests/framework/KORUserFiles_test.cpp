/*
 * Checks where the settings folder is looked for and how a file is replaced as a whole. The first
 * test piles up environment overrides, going from the preferred variable down to none. The second
 * works in a temporary folder and reads the file back after each successful write.
 */
#include "KORUserFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "TestEnvironment.h"

namespace {

using pelmweb_test::ReadTextFile;
using pelmweb_test::ScopedEnv;
using pelmweb_test::TempFolder;

TEST(KORUserFiles, SettingsFolderFollowsTheEnvironment) {
  {
    ScopedEnv settings("KOR_SETTINGS_PATH", "/a/b");
    EXPECT_EQ(KORGetSettingsFolder(), "/a/b");
  }
  // From here the overrides stay in force until the test ends, so each expectation builds on those
  // above it.
  ScopedEnv settings("KOR_SETTINGS_PATH", nullptr);
  ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
  EXPECT_EQ(KORGetSettingsFolder(), "/xdg/pelmweb");
  // A relative value is passed over, and the folder under HOME is used instead.
  ScopedEnv relative("XDG_CONFIG_HOME", "relative");
  ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(KORGetSettingsFolder(), "/home/someone/.config/pelmweb");
  ScopedEnv noHome("HOME", nullptr);
  // With nothing to go by, the answer is an empty string.
  EXPECT_EQ(KORGetSettingsFolder(), "");
}

TEST(KORUserFiles, ReplaceFileWritesWholeFilesAndMakesFolders) {
  TempFolder folder;
  const std::string nested = folder / "made/on/the/way";
  ASSERT_EQ(KORReplaceFile(nested.c_str(), "file.xml", "first", 5), S_OK);
  EXPECT_EQ(ReadTextFile(nested + "/file.xml").value_or("missing"), "first");
  ASSERT_EQ(KORReplaceFile(nested.c_str(), "file.xml", "second, longer", 14), S_OK);
  EXPECT_EQ(ReadTextFile(nested + "/file.xml").value_or("missing"), "second, longer");
  // Null data is accepted with size 0 and empties the file; with a size of 3, further down, it is
  // refused.
  ASSERT_EQ(KORReplaceFile(nested.c_str(), "file.xml", nullptr, 0), S_OK);
  EXPECT_EQ(ReadTextFile(nested + "/file.xml").value_or("missing"), "");

  const std::string path = folder.Path();
  EXPECT_EQ(KORReplaceFile(nullptr, "f", "x", 1), E_INVALIDARG);
  EXPECT_EQ(KORReplaceFile(path.c_str(), nullptr, "x", 1), E_INVALIDARG);
  EXPECT_EQ(KORReplaceFile(path.c_str(), "", "x", 1), E_INVALIDARG);
  // The name must be a single component, so a slash in it is refused.
  EXPECT_EQ(KORReplaceFile(path.c_str(), "a/b", "x", 1), E_INVALIDARG);
  EXPECT_EQ(KORReplaceFile(path.c_str(), "f", "x", -1), E_INVALIDARG);
  EXPECT_EQ(KORReplaceFile(path.c_str(), "f", nullptr, 3), E_INVALIDARG);
  // A folder that cannot be made: a file stands in its way.
  pelmweb_test::WriteTextFile(folder / "plain", "a file");
  EXPECT_EQ(KORReplaceFile((folder / "plain/sub").c_str(), "f", "x", 1), E_FAIL);
  EXPECT_EQ(ReadTextFile(folder / "plain").value_or("missing"), "a file");
}

}  // namespace
