// Scratch folders under /tmp: made with their owner record, removed when
// the object goes, and removed by a later Make only when their owner
// process is gone; anything else of the prefix is left alone.
#include "PELMWebScratchFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// A prefix of this test process's own (taken once, the same in its
// children), so that parallel tests never meet.
const std::string& Prefix() {
  static const std::string prefix = "pelmweb-scratch-test-" + std::to_string(::getpid()) + "-";
  return prefix;
}

// A folder made by a child process that then dies without removing it.
std::string LeftByADeadProcess() {
  (void)Prefix();
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    auto* folder = new PELMWebScratchFolder();  // never destroyed: the process dies with it
    std::string error;
    if (!folder->Make(Prefix(), error)) ::_exit(1);
    const std::string& path = folder->GetPath();
    (void)::write(pipeFds[1], path.data(), path.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string path;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) path.append(buffer, static_cast<std::size_t>(got));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return path;
}

TEST(PELMWebScratchFolder, MadeWithItsOwnerAndRemovedWhenItGoes) {
  std::string path;
  {
    PELMWebScratchFolder folder;
    std::string error;
    ASSERT_TRUE(folder.Make(Prefix(), error)) << error;
    path = folder.GetPath();
    EXPECT_EQ(path.rfind("/tmp/" + Prefix(), 0), 0u) << path;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const std::string owner = pelmweb_test::ReadTextFile(path + "/owner").value_or("");
    EXPECT_EQ(owner.rfind(std::to_string(::getpid()) + " ", 0), 0u) << owner;
    pelmweb_test::WriteTextFile(path + "/inside", "x");
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(PELMWebScratchFolder, OnlyFoldersOfOwnersThatAreGoneAreRemoved) {
  const std::string dead = LeftByADeadProcess();
  ASSERT_FALSE(dead.empty());
  ASSERT_TRUE(fs::exists(dead));
  PELMWebScratchFolder alive;
  std::string error;
  ASSERT_TRUE(alive.Make(Prefix(), error)) << error;  // removes the dead one first
  EXPECT_FALSE(fs::exists(dead)) << dead;

  // Left alone: a live owner's folder, one without an owner record (being
  // made, or of an older version), one whose record is not a number, a link
  // named like one, and a plain file.
  const std::string bare = "/tmp/" + Prefix() + "bare";
  const std::string garbled = "/tmp/" + Prefix() + "garbled";
  const std::string link = "/tmp/" + Prefix() + "link";
  const std::string file = "/tmp/" + Prefix() + "file";
  fs::create_directory(bare);
  fs::create_directory(garbled);
  pelmweb_test::WriteTextFile(garbled + "/owner", "nobody knows\n");
  const std::string target = LeftByADeadProcess();  // a stale folder, reached only through the link
  ASSERT_FALSE(target.empty());
  const std::string hidden = target + "-hidden";
  fs::rename(target, hidden);
  fs::create_directory_symlink(hidden, link);
  pelmweb_test::WriteTextFile(file, "x");

  EXPECT_EQ(PELMWebScratchFolder::RemoveStale(Prefix()), 1);  // the renamed stale folder alone
  EXPECT_TRUE(fs::exists(alive.GetPath()));
  EXPECT_TRUE(fs::exists(bare));
  EXPECT_TRUE(fs::exists(garbled));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(PELMWebScratchFolder::RemoveStale("a/b"), 0);  // not a plain prefix
  for (const std::string& p : {bare, garbled, link, file, hidden}) fs::remove_all(p);
}

}  // namespace
