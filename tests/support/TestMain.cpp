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
  // A settings folder per test process, so that tests never touch the
  // user's. The child a death test starts (this program again) ends without
  // returning here: it keeps the folder of the process that started it,
  // which removes it.
  bool deathTestChild = false;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--gtest_internal_run_death_test", 0) == 0) deathTestChild = true;
  char folder[] = "/tmp/pelmweb-test-settings-XXXXXX";
  const bool made = !deathTestChild && ::mkdtemp(folder) != nullptr;
  if (made) ::setenv("KOR_SETTINGS_PATH", folder, 1);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  if (made) (void)std::system((std::string("rm -rf '") + folder + "'").c_str());
  return rc;
}
