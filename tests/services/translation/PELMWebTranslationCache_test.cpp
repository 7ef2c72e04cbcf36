// The translation service's disk cache: entries appear whole, the bound
// evicts the entries used longest ago, and per-request files are named only
// by tokens the cache makes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "PELMWebTranslationCache.h"
#include "TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using pelmweb_test::TempFolder;

// Drives the cache directly in a fresh temporary folder for each test, with no service process.
// StoreEntry goes through the two-step write, NewTemporary and then Store, and Age backdates an
// entry's .glb file so that the eviction order does not hang on how fast the test runs. Open comes
// before the first store or lookup. The tests check the answers of Lookup and OpenHandOut as well
// as the files on disk.
std::string Key(char c) { return std::string(32, c); }

// A failed ASSERT leaves this helper, not the calling test, which then goes on and fails at its
// lookups.
void StoreEntry(PELMWebTranslationCache& cache, const std::string& key, std::size_t size) {
  std::string path;
  const int fd = cache.NewTemporary(path);
  ASSERT_GE(fd, 0);
  const std::string bytes(size, 'g');
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  std::string why;
  ASSERT_TRUE(cache.Store(key, path, {{"isAssembly", true}}, why)) << why;
}

// Makes the entry look used `age` ago.
void Age(const TempFolder& folder, const std::string& key, std::chrono::seconds age) {
  fs::last_write_time(folder / ("entries/" + key + ".glb"), fs::file_time_type::clock::now() - age);
}

TEST(PELMWebTranslationCacheTest, TheBoundEvictsTheEntriesUsedLongestAgo) {
  TempFolder folder;
  // Counting the GLB bytes alone, two entries of 100 fit into 250, and the third makes 300, so one
  // has to go.
  PELMWebTranslationCache cache(folder.Path(), 250);
  std::string why;
  ASSERT_TRUE(cache.Open(why)) << why;
  StoreEntry(cache, Key('a'), 100);
  Age(folder, Key('a'), std::chrono::seconds(300));
  StoreEntry(cache, Key('b'), 100);
  Age(folder, Key('b'), std::chrono::seconds(200));
  nlohmann::json description;
  // A hit renews "a": "b" is now the one used longest ago.
  ASSERT_TRUE(cache.Lookup(Key('a'), description));
  EXPECT_EQ(description["isAssembly"], true);
  StoreEntry(cache, Key('c'), 100);
  EXPECT_TRUE(cache.Lookup(Key('a'), description));
  EXPECT_FALSE(cache.Lookup(Key('b'), description));
  EXPECT_TRUE(cache.Lookup(Key('c'), description));
  // The description goes together with its .glb file; eviction leaves no half entry.
  EXPECT_FALSE(fs::exists(folder / ("entries/" + Key('b') + ".json")));
  // Nothing is left in the temporary folder.
  EXPECT_TRUE(fs::is_empty(folder / "tmp"));
}

TEST(PELMWebTranslationCacheTest, AnEntryCountsOnlyOnceItsResultIsThere) {
  TempFolder folder;
  PELMWebTranslationCache cache(folder.Path(), 1 << 20);
  std::string why;
  ASSERT_TRUE(cache.Open(why));
  // Only the description is written, without the .glb file, so the lookup has to miss.
  std::ofstream(folder / ("entries/" + Key('d') + ".json")) << R"({"isAssembly": false})";
  nlohmann::json description;
  EXPECT_FALSE(cache.Lookup(Key('d'), description));
  EXPECT_FALSE(cache.Lookup("../" + Key('d'), description));
}

TEST(PELMWebTranslationCacheTest, PerRequestFilesAreNamedOnlyByTheCachesTokens) {
  TempFolder folder;
  PELMWebTranslationCache cache(folder.Path(), 1 << 20);
  std::string why;
  ASSERT_TRUE(cache.Open(why));
  StoreEntry(cache, Key('e'), 10);
  std::string token;
  ASSERT_TRUE(cache.HandOutEntry(Key('e'), token));
  std::ofstream(folder / "secret.txt") << "x";
  for (const std::string& bad : {std::string("../secret.txt"), std::string("/etc/passwd"), std::string(""),
                                 Key('e') + "-../../secret", token + "/x", Key('e') + ".glb"})
    EXPECT_LT(cache.OpenHandOut(bad, false), 0) << bad;
  // With false the file stays for another download; with true the descriptor still opens, but the
  // token is used up.
  const int kept = cache.OpenHandOut(token, false);
  ASSERT_GE(kept, 0);
  ::close(kept);
  const int removed = cache.OpenHandOut(token, true);
  ASSERT_GE(removed, 0);
  ::close(removed);
  EXPECT_LT(cache.OpenHandOut(token, false), 0);
  // The cache's own copy stays.
  EXPECT_TRUE(fs::exists(folder / ("entries/" + Key('e') + ".glb")));
}

}  // namespace
