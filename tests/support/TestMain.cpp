// The main of every test executable: points the framework at the source
// tree's catalogs, the build tree's plug-ins and a settings folder of the
// run's own, then runs the tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  ::setenv("PELMWEB_CATALOG_PATH", PELMWEB_TEST_CATALOG_DIR, 1);
  ::setenv("KOR_PLUGIN_PATH", PELMWEB_TEST_PLUGIN_DIR, 1);
  // A settings folder per process, so that tests never touch the user's.
  char folder[] = "/tmp/pelmweb-test-settings-XXXXXX";
  if (::mkdtemp(folder) != nullptr) ::setenv("KOR_SETTINGS_PATH", folder, 1);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  const std::string cleanup = std::string("rm -rf '") + folder + "'";
  (void)std::system(cleanup.c_str());
  return rc;
}
