#include "KORSettingRepository.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TestEnvironment.h"

using pelmweb_test::ReadTextFile;
using pelmweb_test::ScopedEnv;
using pelmweb_test::TempFolder;
using pelmweb_test::WriteTextFile;

namespace {

// Repositories live for the process, so every test uses names of its own.
// A name used for the first time reads its file afresh: that is how the tests
// see what another process saved.
std::string SettingsFolder() {
  // getenv gives null for an unset variable, and a std::string must not be built from null, hence
  // the empty string.
  const char* folder = std::getenv("KOR_SETTINGS_PATH");
  return folder ? folder : "";
}

std::string FileOf(const std::string& name) { return SettingsFolder() + "/" + name + ".settings"; }

int CountLines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// Runs `body` in a child process and gives its exit status (the body's
// result), or -1 when the child did not end normally.
template <class Body>
int RunInChild(Body body) {
  const pid_t pid = ::fork();
  // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent, so the
  // child cannot print or clean up on the parent's behalf. Only the low 8 bits of the result
  // survive, so bodies must return small codes.
  if (pid == 0) ::_exit(body());
  int status = 0;
  // A child ended by a signal, such as the one from alarm, fails WIFEXITED and so gives -1, which
  // no body's result can be mistaken for.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(KORSettingRepository, OneRepositoryPerPlainName) {
  // A name becomes part of a file name, so an empty one, one with a slash and one with two dots in
  // a row are refused; "x..y" shows that the dots count even inside a word.
  for (const char* name : {"", "a/b", "..", "x..y", "../escape", "/abs"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(KORSettingRepository::GetRepository(name, 0, 1, nullptr), nullptr);
  }
  EXPECT_EQ(KORSettingRepository::GetRepository(nullptr), nullptr);

  // Each thread writes only its own element and the vector is not resized meanwhile, so no lock is
  // needed; the joins come before the first read.
  std::vector<KORSettingRepository*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back(
        [&seen, i] { seen[i] = KORSettingRepository::GetRepository("SameFromThreads", 0, 1, nullptr); });
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(seen[0], nullptr);
  for (KORSettingRepository* repository : seen) EXPECT_EQ(repository, seen[0]);
  // The name alone selects the repository: leaving out the other arguments still finds the one the
  // threads got.
  EXPECT_EQ(KORSettingRepository::GetRepository("SameFromThreads"), seen[0]);
  EXPECT_NE(KORSettingRepository::GetRepository("OtherName"), seen[0]);
  EXPECT_EQ(seen[0]->GetName(), "SameFromThreads");
}

TEST(KORSettingRepository, ReadsAndWritesValuesInMemory) {
  KORSettingRepository* repository = KORSettingRepository::GetRepository("InMemory", 0, 1, nullptr);
  ASSERT_NE(repository, nullptr);
  unsigned int value = 77;
  EXPECT_EQ(repository->ReadSetting("unitLength", &value, 1), E_FAIL);
  EXPECT_EQ(value, 77u);  // an absent key leaves the default in place

  const unsigned int two = 2;
  EXPECT_EQ(repository->WriteSetting("unitLength", &two, 1, 0), S_OK);
  EXPECT_EQ(repository->ReadSetting("unitLength", &value, 1), S_OK);
  EXPECT_EQ(value, 2u);

  // 4294967295 is the largest value of a 32-bit unsigned int, and 0 is the smallest, so both ends
  // of the range must come back unchanged.
  const unsigned int three[] = {0, 4294967295u, 7};
  EXPECT_EQ(repository->WriteSetting("triple", three, 3, 0), S_OK);
  unsigned int out[3] = {9, 9, 9};
  EXPECT_EQ(repository->ReadSetting("triple", out, 3), S_OK);
  EXPECT_EQ(std::vector<unsigned int>(out, out + 3), std::vector<unsigned int>(three, three + 3));
  unsigned int single = 5;
  EXPECT_EQ(repository->ReadSetting("triple", &single, 1), E_FAIL);  // another number of values
  EXPECT_EQ(single, 5u);

  // Refused writes change nothing.
  const unsigned int one = 1;
  // The first five rows have a bad key: empty, null, or holding a character that would break a
  // "key = value" line in the file. The last three use a good key with no values or with a count
  // below 1.
  const struct {
    const char* key;
    const unsigned int* value;
    int count;
  } refused[] = {
      {"", &one, 1},      {"a=b", &one, 1},           {"line\nbreak", &one, 1}, {"cr\rkey", &one, 1},
      {nullptr, &one, 1}, {"unitLength", nullptr, 1}, {"unitLength", &one, 0},  {"unitLength", &one, -1},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.key ? row.key : "(null)");
    EXPECT_EQ(repository->WriteSetting(row.key, row.value, row.count, 0), E_FAIL);
    // Cleared first, so that a read which reports success without storing anything is noticed. The
    // 2 written earlier must survive each refusal.
    value = 0;
    EXPECT_EQ(repository->ReadSetting("unitLength", &value, 1), S_OK);
    EXPECT_EQ(value, 2u);
    // A refused key must not have been created. The unitLength rows are left out because that key
    // does exist, and a null key has no name to build a string from.
    if (row.key && std::string(row.key) != "unitLength") {
      EXPECT_EQ(repository->ReadSetting(row.key, &value, 1), E_FAIL);
    }
  }
  EXPECT_EQ(repository->ReadSetting("unitLength", nullptr, 1), E_FAIL);
  EXPECT_EQ(repository->ReadSetting("unitLength", &value, 0), E_FAIL);
}

TEST(KORSettingRepository, RollbackReturnsToTheLastCommit) {
  KORSettingRepository* repository = KORSettingRepository::GetRepository("Transactions");
  ASSERT_NE(repository, nullptr);
  // A failed read leaves the variable as it was, so 999 stands for "no such key" in the checks
  // below.
  auto read = [repository](const char* key) {
    unsigned int value = 999;
    repository->ReadSetting(key, &value, 1);
    return value;
  };
  auto write = [repository](const char* key, unsigned int value) {
    return repository->WriteSetting(key, &value, 1, 0);
  };

  // Before any commit, the state to return to is the one read from the file.
  write("unitAngle", 1);
  // No file was saved under this name, so the state read from it is empty and the rollback removes
  // unitAngle altogether.
  EXPECT_EQ(repository->Rollback(), S_OK);
  EXPECT_EQ(read("unitAngle"), 999u);

  write("unitAngle", 1);
  EXPECT_EQ(repository->Commit(0), S_OK);
  write("unitAngle", 0);
  write("addedLater", 5);
  EXPECT_EQ(read("unitAngle"), 0u);
  // The commit held unitAngle = 1 alone. Rolling back turns the 0 into 1 again and drops
  // addedLater, which was not there at the commit.
  EXPECT_EQ(repository->Rollback(), S_OK);
  EXPECT_EQ(read("unitAngle"), 1u);
  EXPECT_EQ(read("addedLater"), 999u);
  // A rollback does not use up the committed state, so a second one lands on the same values.
  EXPECT_EQ(repository->Rollback(), S_OK);
  EXPECT_EQ(read("unitAngle"), 1u);

  // Saving makes the values persistent but does not commit them.
  write("unitAngle", 0);
  ASSERT_EQ(repository->SaveRepository(), S_OK);
  // Memory goes back to the committed 1 while the file keeps the saved 0, so the two differ from
  // here on.
  repository->Rollback();
  EXPECT_EQ(read("unitAngle"), 1u);
  EXPECT_EQ(ReadTextFile(FileOf("Transactions")).value_or(""), "KORSettingRepository 1\nunitAngle = 0\nend\n");
}

TEST(KORSettingRepository, ChangeCountMovesWithTheValuesInMemory) {
  KORSettingRepository* repository = KORSettingRepository::GetRepository("ChangeCount");
  ASSERT_NE(repository, nullptr);
  EXPECT_EQ(repository->GetFilePath(), FileOf("ChangeCount"));
  const unsigned int value = 3;
  unsigned long long count = repository->GetChangeCount();
  // The rows run in order on one repository, and each is compared with the count left by the row
  // before. The last row rolls back to values equal to those in memory, since the write was
  // committed, and the count must move all the same.
  const struct {
    const char* step;
    std::function<void()> run;
    bool moves;
  } rows[] = {
      {"write", [&] { repository->WriteSetting("unitArea", &value, 1, 0); }, true},
      {"refused write", [&] { repository->WriteSetting("", &value, 1, 0); }, false},
      {"read",
       [&] {
         unsigned int v = 0;
         repository->ReadSetting("unitArea", &v, 1);
       },
       false},
      {"commit", [&] { repository->Commit(0); }, false},
      {"save", [&] { repository->SaveRepository(); }, false},
      {"rollback", [&] { repository->Rollback(); }, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    row.run();
    const unsigned long long now = repository->GetChangeCount();
    EXPECT_EQ(now != count, row.moves);
    // A reader may compare counts to see whether its values are stale, so the count must not go
    // backwards.
    EXPECT_GE(now, count);
    count = now;
  }
}

TEST(KORSettingRepository, SavedValuesReachAnotherProcess) {
  // Each key is stored with its own index as the value, so a mix-up between two keys shows as a
  // wrong number. "end" is also the closing word of the file, and "%" is the character that starts
  // an escape.
  const char* oddKeys[] = {"with blanks and\ttab", "100%", "caf\xC3\xA9", "#hash", "end"};
  // The child must be the one to use this name first. If the parent had asked for it before, it
  // would keep its own values and not see the file. Codes 10 to 14 tell which step failed.
  const int rc = RunInChild([&oddKeys] {
    KORSettingRepository* repository = KORSettingRepository::GetRepository("CrossProcess", 0, 1, nullptr);
    if (repository == nullptr) return 10;
    const unsigned int length = 2;
    const unsigned int pair[] = {800, 600};
    if (repository->WriteSetting("unitLength", &length, 1, 0) != S_OK) return 11;
    for (unsigned int i = 0; i < std::size(oddKeys); ++i)
      if (repository->WriteSetting(oddKeys[i], &i, 1, 0) != S_OK) return 12;
    if (repository->WriteSetting("window", pair, 2, 0) != S_OK) return 13;
    return repository->SaveRepository() == S_OK ? 0 : 14;
  });
  ASSERT_EQ(rc, 0);

  ::testing::internal::CaptureStderr();
  // First use in this process, so this call loads what the child saved; a well-formed file must
  // load without a message.
  KORSettingRepository* repository = KORSettingRepository::GetRepository("CrossProcess", 0, 1, nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_NE(repository, nullptr);
  unsigned int value = 0;
  EXPECT_EQ(repository->ReadSetting("unitLength", &value, 1), S_OK);
  EXPECT_EQ(value, 2u);
  unsigned int pair[2] = {};
  EXPECT_EQ(repository->ReadSetting("window", pair, 2), S_OK);
  EXPECT_EQ(pair[0], 800u);
  EXPECT_EQ(pair[1], 600u);
  for (unsigned int i = 0; i < std::size(oddKeys); ++i) {
    SCOPED_TRACE(oddKeys[i]);
    value = 999;
    EXPECT_EQ(repository->ReadSetting(oddKeys[i], &value, 1), S_OK);
    EXPECT_EQ(value, i);
  }
  // The lines are sorted by the bytes of the key, not by order of writing. A blank becomes %20, a
  // tab %09 and a percent sign %25, while the two bytes of the accented letter stay as they are.
  // "end = 4" is an ordinary entry because it carries a value; the bare "end" closes the file.
  EXPECT_EQ(ReadTextFile(FileOf("CrossProcess")).value_or(""),
            "KORSettingRepository 1\n#hash = 3\n100%25 = 1\ncaf\xC3\xA9 = 2\nend = 4\nunitLength = 2\n"
            "window = 800 600\nwith%20blanks%20and%09tab = 0\nend\n")
      << "stored form";
}

// A file that does not follow the format keeps what can be read of it (a
// file cut short keeps its whole lines before the cut), with one warning that
// says what could not be read; the file is left alone until the next save,
// which keeps those settings.
TEST(KORSettingRepository, AFileNotFollowingTheFormatKeepsWhatCanBeRead) {
  const struct {
    const char* text;
    bool keepsUnitLength;  // "unitLength = 1" could be read
    const char* warning;   // a part of the warning
  } rows[] = {
      {"", false, "empty file"},
      {"garbage\n", false, "line 1: not a settings file"},
      {"KORSettingRepository 2\nunitLength = 1\nend\n", false, "line 1: not a settings file"},
      {"KORSettingRepository 1\nunitLength = 1\n", true, "line 2: cut short (no closing line)"},
      {"KORSettingRepository 1\nunitLength = 1\nend", true, "line 3: cut short (no line end)"},
      {"KORSettingRepository 1\nunitLength = 1\nunitAr", true, "line 3: cut short (no line end)"},
      {"KORSettingRepository 1\nunitLength = 1\nbad = x\nunitAngle = 1 \nend\n", true,
       "line 3: values that are not unsigned 32-bit numbers; line 4:"},
      {"KORSettingRepository 1\nunitLength = x\nend\n", false, "line 2: values"},
      {"KORSettingRepository 1\nunitLength = 4294967296\nend\n", false, "line 2"},
      {"KORSettingRepository 1\nunitLength = \nend\n", false, "line 2"},
      {"KORSettingRepository 1\nunitLength = 1  2\nend\n", false, "line 2"},
      {"KORSettingRepository 1\nunitLength=1\nend\n", false, "line 2: no valid key"},
      {"KORSettingRepository 1\nbad%4 = 1\nend\n", false, "line 2: no valid key"},
      {"KORSettingRepository 1\n%3D = 1\nend\n", false, "line 2: no valid key"},  // a key that cannot exist
      {"KORSettingRepository 1\nk = 1\nk = 2\nend\n", false, "line 3: a key given twice"},
      {"KORSettingRepository 1\nk = 1\nend\nk2 = 2\n", false, "line 4: text after the closing line"},
      {"KORSettingRepository 1\r\nk = 1\r\nend\r\n", false, "line 1: not a settings file"},
  };
  int row = 0;
  for (const auto& r : rows) {
    const std::string name = "Corrupt" + std::to_string(row++);
    SCOPED_TRACE(name + ": " + r.text);
    WriteTextFile(FileOf(name), r.text);

    ::testing::internal::CaptureStderr();
    KORSettingRepository* repository = KORSettingRepository::GetRepository(name.c_str(), 0, 1, nullptr);
    KORSettingRepository::GetRepository(name.c_str(), 0, 1, nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(repository, nullptr);
    EXPECT_EQ(CountLines(err), 1) << err;
    EXPECT_NE(err.find(name), std::string::npos) << err;
    EXPECT_NE(err.find(r.warning), std::string::npos) << err;

    unsigned int value = 42;
    EXPECT_EQ(repository->ReadSetting("unitLength", &value, 1), r.keepsUnitLength ? S_OK : E_FAIL);
    EXPECT_EQ(value, r.keepsUnitLength ? 1u : 42u);
    const unsigned int seven = 7;
    repository->WriteSetting("k", &seven, 1, 0);
    repository->Commit(0);
    repository->Rollback();
    EXPECT_EQ(ReadTextFile(FileOf(name)).value_or("(gone)"), r.text) << "left alone before the save";
    EXPECT_EQ(repository->SaveRepository(), S_OK);
    EXPECT_EQ(ReadTextFile(FileOf(name)).value_or(""), std::string("KORSettingRepository 1\nk = 7\n") +
                                                          (r.keepsUnitLength ? "unitLength = 1\n" : "") + "end\n");
  }
}

TEST(KORSettingRepository, UnreadableFileGivesAnEmptyRepositoryAndAFailedSave) {
  // A folder can be neither read as a file nor replaced by one, whatever rights the user running
  // the tests has.
  ASSERT_EQ(::mkdir(FileOf("InTheWay").c_str(), 0700), 0);  // a folder where the file should be
  ::testing::internal::CaptureStderr();
  KORSettingRepository* repository = KORSettingRepository::GetRepository("InTheWay");
  const std::string loadErr = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(repository, nullptr);
  EXPECT_EQ(CountLines(loadErr), 1) << loadErr;
  const unsigned int one = 1;
  EXPECT_EQ(repository->WriteSetting("k", &one, 1, 0), S_OK);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(repository->SaveRepository(), E_FAIL);
  const std::string saveErr = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(saveErr.find("InTheWay"), std::string::npos) << saveErr;
  struct stat info {};
  // The failed save must not have removed or replaced what stood in its way.
  EXPECT_EQ(::stat(FileOf("InTheWay").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST(KORSettingRepository, SettingsFolderComesFromTheEnvironment) {
  TempFolder scratch;
  const std::string xdg = scratch / "xdg";
  const std::string home = scratch / "home";
  const std::string own = scratch / "own/deeper";
  // The order of choice is KOR_SETTINGS_PATH as it stands, then XDG_CONFIG_HOME with "pelmweb"
  // added, then .config/pelmweb under HOME. A relative XDG_CONFIG_HOME is passed over, so the last
  // row ends up under HOME.
  const struct {
    const char* name;
    const char* settingsPath;
    const char* xdgConfig;
    std::string expectedFile;
  } rows[] = {
      {"FolderFromSettingsPath", own.c_str(), xdg.c_str(), own + "/FolderFromSettingsPath.settings"},
      {"FolderFromXdg", nullptr, xdg.c_str(), xdg + "/pelmweb/FolderFromXdg.settings"},
      {"FolderFromHome", nullptr, nullptr, home + "/.config/pelmweb/FolderFromHome.settings"},
      {"FolderRelativeXdg", nullptr, "relative/xdg", home + "/.config/pelmweb/FolderRelativeXdg.settings"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The three guards stay in scope to the end of the loop body, so they cover both the first use
    // of the name and the save.
    ScopedEnv settings("KOR_SETTINGS_PATH", row.settingsPath);
    ScopedEnv xdgEnv("XDG_CONFIG_HOME", row.xdgConfig);
    ScopedEnv homeEnv("HOME", home.c_str());
    KORSettingRepository* repository = KORSettingRepository::GetRepository(row.name);
    ASSERT_NE(repository, nullptr);
    const unsigned int one = 1;
    repository->WriteSetting("k", &one, 1, 0);
    EXPECT_EQ(repository->SaveRepository(), S_OK);  // makes the missing folders
    EXPECT_EQ(ReadTextFile(row.expectedFile).value_or(""), "KORSettingRepository 1\nk = 1\nend\n");
  }
}

// A child saves ever new states in a tight loop and is killed at random
// moments; whatever the moment, the file holds one whole state.
TEST(KORSettingRepository, KilledSaveLeavesAWholeFile) {
  std::random_device seedSource;
  // The seed goes into the trace, so a failing run shows which sequence of delays led to it.
  const unsigned seed = seedSource();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayMicros(0, 20000);

  for (int round = 0; round < 20; ++round) {
    const std::string name = "Killed" + std::to_string(round);
    SCOPED_TRACE(name);
    // The child writes one byte here after its first save. Killing it earlier could leave no file
    // at all, which would say nothing about whole states.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // If the parent died before prctl took effect, no death signal would come. The changed
      // parent id reveals that case, and it is why the id is taken before the fork.
      if (::getppid() != parent) ::_exit(1);
      KORSettingRepository* repository = KORSettingRepository::GetRepository(name.c_str());
      // A limit in case the kill never comes; the parent's longest wait is well below it.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      for (unsigned int i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
        // Nothing is ever committed, so a rollback forgets every key: "even"
        // comes and goes, and the file's length changes from save to save.
        if (i % 2 == 1) repository->Rollback();
        // All the values derive from i, so the reader can tell whether they belong to one save.
        // For i = 4 the file has state 4 5 6, mirror 4 and even 4; for i = 5 it has state 5 6 7,
        // mirror 5 and no even.
        const unsigned int state[] = {i, i + 1, i + 2};
        repository->WriteSetting("state", state, 3, 0);
        repository->WriteSetting("mirror", &i, 1, 0);
        if (i % 2 == 0) repository->WriteSetting("even", &i, 1, 0);
        if (repository->SaveRepository() != S_OK) ::_exit(2);
        if (i == 0 && ::write(ready[1], "r", 1) != 1) ::_exit(3);
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    pollfd fd{ready[0], POLLIN, 0};
    // poll also returns 1 when the child exits early and its end of the pipe closes. That case is
    // caught below, where the child must have died from a signal.
    ASSERT_EQ(::poll(&fd, 1, 10000), 1) << "the child never saved";
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own with " << status;

    ::testing::internal::CaptureStderr();
    // The parent has not used this name yet, so this reads the file as the kill left it. Any
    // message would mean that the file was cut or mixed.
    KORSettingRepository* repository = KORSettingRepository::GetRepository(name.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << ReadTextFile(FileOf(name)).value_or("(none)");
    ASSERT_NE(repository, nullptr);
    unsigned int mirror = 0;
    unsigned int state[3] = {};
    ASSERT_EQ(repository->ReadSetting("mirror", &mirror, 1), S_OK);
    ASSERT_EQ(repository->ReadSetting("state", state, 3), S_OK);
    EXPECT_EQ(state[0], mirror);
    EXPECT_EQ(state[1], mirror + 1);
    EXPECT_EQ(state[2], mirror + 2);
    // Whether this key exists must agree with mirror: with mirror 6 it must read 6, with mirror 7
    // it must be absent. An even left over from another save would show here.
    unsigned int even = 12345;
    if (mirror % 2 == 0) {
      EXPECT_EQ(repository->ReadSetting("even", &even, 1), S_OK);
      EXPECT_EQ(even, mirror);
    } else {
      EXPECT_EQ(repository->ReadSetting("even", &even, 1), E_FAIL);
    }
  }
}

}  // namespace

namespace {

// Thirty processes save at once, each its own key: no save fails, and the
// file ends holding every key (no save lost another's).
TEST(KORSettingRepository, ParallelSavesOfSeveralProcessesLoseNothing) {
  const std::string name = "Parallel";
  constexpr int kProcesses = 30;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      ::alarm(60);
      KORSettingRepository* repository = KORSettingRepository::GetRepository(name.c_str());
      char byte = 0;
      (void)::read(go[0], &byte, 1);  // all start together, once the pipe closes
      const unsigned int value = static_cast<unsigned int>(i);
      const std::string key = "k" + std::to_string(i);
      repository->WriteSetting(key.c_str(), &value, 1, 0);
      ::_exit(repository->SaveRepository() == S_OK ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::string text = ReadTextFile(FileOf(name)).value_or("");
  for (int i = 0; i < kProcesses; ++i)
    EXPECT_NE(text.find("\nk" + std::to_string(i) + " = " + std::to_string(i) + "\n"), std::string::npos)
        << i << "\n" << text;
}

// A key read as its default and written back unchanged does not overwrite
// what another process saved meanwhile; a key this process changed does.
TEST(KORSettingRepository, ASaveKeepsWhatAnotherProcessSavedMeanwhile) {
  WriteTextFile(FileOf("Meanwhile"), "KORSettingRepository 1\na = 1\nend\n");
  KORSettingRepository* repository = KORSettingRepository::GetRepository("Meanwhile");
  unsigned int a = 0, b = 6, c = 3;
  ASSERT_EQ(repository->ReadSetting("a", &a), S_OK);
  EXPECT_EQ(repository->ReadSetting("b", &b), E_FAIL);  // read as its default, 6
  EXPECT_EQ(repository->ReadSetting("c", &c), E_FAIL);  // read as its default, 3
  // Another process saves a = 2, b = 7 and c = 8.
  WriteTextFile(FileOf("Meanwhile"), "KORSettingRepository 1\na = 2\nb = 7\nc = 8\nend\n");
  const unsigned int six = 6, four = 4;
  repository->WriteSetting("a", &a);     // unchanged: 1
  repository->WriteSetting("b", &six);   // the default, unchanged
  repository->WriteSetting("c", &four);  // changed here
  ASSERT_EQ(repository->SaveRepository(), S_OK);
  EXPECT_EQ(ReadTextFile(FileOf("Meanwhile")).value_or(""), "KORSettingRepository 1\na = 2\nb = 7\nc = 4\nend\n");
  ASSERT_EQ(repository->ReadSetting("b", &b), S_OK);
  EXPECT_EQ(b, 7u);  // the memory follows the file
}

// Files planted in the settings folder: a FIFO or a link at the settings
// file's name, a hard link to an outside file and a FIFO at temporary
// names, a temporary file left by a killed save. Nothing hangs (each case
// runs in a child bounded by an alarm), nothing outside the folder is
// written, and the stale temporary file goes with the next save.
TEST(KORSettingRepository, PlantedFilesNeitherHangNorLeak) {
  const std::string folder = SettingsFolder();
  TempFolder outside;
  const std::string victim = outside / "victim";
  WriteTextFile(victim, "precious");

  ASSERT_EQ(::mkfifo(FileOf("PlantedFifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(victim.c_str(), FileOf("PlantedLink").c_str()), 0);
  const std::string pid = std::to_string(::getpid());
  for (const std::string& name : {std::string("PlantedTemp"), std::string("PlantedFifo")}) {
    // Where older versions put their temporary file, and near names.
    ASSERT_EQ(::link(victim.c_str(), (folder + "/." + name + ".settings." + pid + ".tmp").c_str()), 0);
    ASSERT_EQ(::mkfifo((folder + "/." + name + ".settings.0000000000000000.tmp").c_str(), 0600), 0);
  }
  WriteTextFile(folder + "/.PlantedTemp.settings.0123456789abcdef.tmp", "left by a killed save");

  for (const char* name : {"PlantedFifo", "PlantedLink", "PlantedTemp"}) {
    SCOPED_TRACE(name);
    ::testing::internal::CaptureStderr();
    const int rc = RunInChild([name] {
      ::alarm(10);
      KORSettingRepository* repository = KORSettingRepository::GetRepository(name);
      if (repository == nullptr) return 10;
      unsigned int value = 0;
      if (repository->ReadSetting("k", &value, 1) != E_FAIL) return 11;  // nothing was read
      const unsigned int one = 1;
      repository->WriteSetting("k", &one, 1, 0);
      return repository->SaveRepository() == S_OK ? 0 : 12;
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 0) << err;
    EXPECT_EQ(ReadTextFile(FileOf(name)).value_or(""), "KORSettingRepository 1\nk = 1\nend\n");
  }
  EXPECT_EQ(ReadTextFile(victim).value_or(""), "precious");
  // Only the settings files themselves are left.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string file = entry.path().filename().string();
    // The lock beside a settings file stays (a lock file removed could be
    // held by two saves at once).
    const bool lock = file.size() > 5 && file.compare(file.size() - 5, 5, ".lock") == 0;
    if (file.rfind(".Planted", 0) == 0 && !lock) left.push_back(file);
  }
  EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
