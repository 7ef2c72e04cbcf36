// Runs the built pelmweb tool's "units" subcommand against a settings folder
// of each test's own (KOR_SETTINGS_PATH), so that one process's "set" is
// read by the next one's "format".
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PelmwebRunner.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_test::RunPelmweb;
using pelmweb_test::RunResult;

// Fixture for tests that start the tool as a separate process. The settings folder belongs to one
// test, so a "set" carries over to later runs inside that test and not into the next one.
class UnitsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is then not run, so the environment variable
    // is set only for tests that really start the tool.
    if (::access(Tool().c_str(), X_OK) != 0) GTEST_SKIP() << "pelmweb is not built";
    settingsPath.emplace("KOR_SETTINGS_PATH", settings.Path().c_str());
  }
  static std::string Tool() { return std::string(PELMWEB_TEST_BINARY_DIR) + "/tools/pelmweb"; }
  std::string SettingsFile() const { return settings / "PELMWebUnits.settings"; }

  RunResult Set(const std::string& key, const std::string& value) { return RunPelmweb({"units", "set", key, value}); }
  // Puts the subcommand in front of the caller's arguments, so {"12.5"} runs as "units format
  // 12.5". The checks are EXPECT and not ASSERT because a function that returns a value cannot use
  // ASSERT.
  std::string Format(std::vector<std::string> args) {
    args.insert(args.begin(), {"units", "format"});
    const RunResult result = RunPelmweb(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return result.out;
  }

  // Declared before settingsPath, which is therefore destroyed first: the variable stops naming
  // the folder before the folder object goes.
  pelmweb_test::TempFolder settings;
  std::optional<pelmweb_test::ScopedEnv> settingsPath;
};

// With three decimals and trailing zeros dropped, 0.0015 rounds to 0.002 and 12.5 stays short.
// 999999.9996 rounds up to 1000000 and keeps the plain form, while 1234567 turns exponential.
// -0.0004 does so too, where three decimals would have left only zeros.
TEST_F(UnitsCommand, FormatsWithTheDefaults) {
  const struct {
    std::vector<std::string> args;
    const char* out;
  } rows[] = {
      {{"12.5"}, "12.5\n"},
      {{"0.0015"}, "0.002\n"},
      {{"999999.9996"}, "1000000\n"},
      {{"1234567"}, "1.235e+06\n"},
      {{"-0.0004"}, "-4e-04\n"},
      {{"1e308"}, "1e+308\n"},
      {{"nan"}, "nan\n"},
      {{"--", "-inf"}, "-inf\n"},  // not a number to the command line parser: after "--"
      {{"-0"}, "0\n"},
      {{"25.4", "--magnitude", "LENGTH"}, "25.4 mm\n"},
      {{"180", "--magnitude", "ANGLE", "--ro"}, "180 deg\n"},
      {{"645.16", "--magnitude", "AREA"}, "645.16 mm2\n"},
      {{"1", "--magnitude", "POINT"}, "1 mm\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args[0]);
    EXPECT_EQ(Format(row.args), row.out);
  }
}

TEST_F(UnitsCommand, ASetIsSeenByTheNextProcess) {
  const struct {
    const char* key;
    const char* value;
    std::vector<std::string> format;
    const char* out;
    const char* shown;  // the value as set prints it
  } rows[] = {
      {"unitLength", "in", {"25.4", "--magnitude", "LENGTH"}, "1 in\n", "2 (in)"},
      {"unitAngle", "Radian", {"180", "--magnitude", "ANGLE"}, "3.142 rad\n", "1 (rad)"},
      {"unitArea", "1", {"3000000", "--magnitude", "AREA"}, "3 m2\n", "1 (m2)"},
      {"trailingZeros", "1", {"12.5"}, "12.500\n", "1"},
      {"rWNumberDisplay", "1", {"12.25"}, "12.2\n", "1"},
      {"sameDisplay", "0", {"12.25", "--ro"}, "12.250\n", "0"},  // the read-only decimals (3), zeros kept
      {"rONumberDisplay", "5", {"1.5", "--ro"}, "1.50000\n", "5"},
      {"exponentialGreater", "2", {"100"}, "1.0e+02\n", "2"},
      {"exponentialLower", "0", {"0.5"}, "5.0e-01\n", "0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    const RunResult set = Set(row.key, row.value);
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.out, std::string(row.key) + " = " + row.shown + "\n");
    EXPECT_EQ(Format(row.format), row.out);
  }

  const RunResult show = RunPelmweb({"units", "show"});
  EXPECT_EQ(show.exitCode, 0) << show.err;
  EXPECT_EQ(show.out, "file: " + SettingsFile() +
                          "\n"
                          "unitLength = 2 (in)\nunitAngle = 1 (rad)\nunitArea = 1 (m2)\ntrailingZeros = 1\n"
                          "exponentialGreater = 2\n"
                          "exponentialLower = 0\nsameDisplay = 0\nrWNumberDisplay = 1\nrONumberDisplay = 5\n");
}

TEST_F(UnitsCommand, ShowMarksTheDefaults) {
  const RunResult show = RunPelmweb({"units", "show"});
  EXPECT_EQ(show.exitCode, 0) << show.err;
  EXPECT_EQ(show.out, "file: " + SettingsFile() +
                          "\n"
                          "unitLength = 0 (mm) (default)\nunitAngle = 0 (deg) (default)\nunitArea = 0 (mm2) (default)\n"
                          "trailingZeros = 0 (default)\nexponentialGreater = 6 (default)\n"
                          "exponentialLower = 6 (default)\nsameDisplay = 1 (default)\n"
                          "rWNumberDisplay = 3 (default)\nrONumberDisplay = 3 (default)\n");
}

TEST_F(UnitsCommand, ARefusedValueChangesNothing) {
  ASSERT_EQ(Set("rWNumberDisplay", "4").exitCode, 0);
  const std::optional<std::string> before = pelmweb_test::ReadTextFile(SettingsFile());
  ASSERT_TRUE(before.has_value());
  const struct {
    const char* key;
    const char* value;
    const char* err;
  } rows[] = {
      {"rWNumberDisplay", "9", "Forbidden value: The decimal places has to be greater or equal to 0 and lower than 9"},
      {"rONumberDisplay", "-1", "Forbidden value: The decimal places has to be greater or equal to 0 and lower than 9"},
      {"exponentialLower", "-1", "Forbidden value: This value is too small to use exponential notation"},
      {"exponentialGreater", "3000000000", "too large"},
      {"exponentialGreater", "2147483648", "\"2147483648\" is too large (at most 2147483647)"},
      {"exponentialGreater", "99999999999999999999", "\"99999999999999999999\" is too large (at most 2147483647)"},
      {"rWNumberDisplay", "-99999999999999999999", "\"-99999999999999999999\" is too small (at least -2147483648)"},
      {"exponentialGreater", "1.5", "not an integer"},
      {"unitAngle", "2", "unitAngle takes a unit index from 0 to 1"},
      {"unitLength", "-1", "unitLength takes a unit index from 0 to 2"},
      {"unitLength", "furlong", "unitLength takes a unit index from 0 to 2 or its symbol or name (0 mm, 1 m, 2 in)"},
      {"sameDisplay", "2", "sameDisplay takes 0 or 1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.key) + " " + row.value);
    const RunResult result = Set(row.key, row.value);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(row.err), std::string::npos) << result.err;
    EXPECT_EQ(pelmweb_test::ReadTextFile(SettingsFile()), before);
  }
  EXPECT_EQ(Format({"1.23456"}), "1.2346\n");
}

// Mistakes in the command line itself exit with 2, unlike the refused values above. 1e999 belongs
// here because it is beyond the range of a double.
TEST_F(UnitsCommand, BadCommandLines) {
  const std::vector<std::vector<std::string>> rows = {
      {"units"},
      {"units", "set", "unitSpeed", "1"},
      {"units", "set", "unitLength"},
      {"units", "format"},
      {"units", "format", "twelve"},
      {"units", "format", "1e999"},
      {"units", "format", "1", "--magnitude", "SPEED"},
  };
  for (const auto& args : rows) {
    SCOPED_TRACE(args.back());
    const RunResult result = RunPelmweb(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
  }
  // The folder started empty, so a settings file here would mean that one of the rejected commands
  // had written it.
  EXPECT_FALSE(pelmweb_test::ReadTextFile(SettingsFile()).has_value());
}

TEST_F(UnitsCommand, AFailedWriteOfTheOutputFails) {
  // On Linux each write to /dev/full fails as if the disk were full.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"units", "show"}, {"units", "format", "1.5"}, {"units", "set", "unitArea", "2"}}) {
    SCOPED_TRACE(args[1]);
    pelmweb_test::TempFolder scratch;
    std::string command = pelmweb_test::ShellQuote(Tool());
    for (const std::string& arg : args) command += " " + pelmweb_test::ShellQuote(arg);
    // The redirections stay outside the quoting so that the shell acts on them. Standard error
    // goes to a file because the message is still to be read.
    command += " >/dev/full 2>" + pelmweb_test::ShellQuote(scratch / "err");
    const int status = std::system(command.c_str());
    // std::system returns a wait status, and WEXITSTATUS has a meaning only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(pelmweb_test::ReadTextFile(scratch / "err").value_or("").find("cannot write the standard output"),
              std::string::npos);
  }
}

// Thirty "units set" at once, over four keys: none fails, and the file ends
// with one of the values given for each key.
TEST_F(UnitsCommand, ParallelSetsNeitherFailNorLoseEachOther) {
  const char* const keys[] = {"exponentialGreater", "exponentialLower", "rWNumberDisplay", "trailingZeros"};
  std::vector<std::thread> threads;
  std::vector<RunResult> results(30);
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      const std::string key = keys[i % 4];
      results[i] = Set(key, key == "trailingZeros" ? "1" : std::to_string(i % 8 + 1));
    });
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].exitCode, 0) << i << ": " << results[i].err;
  const std::string show = RunPelmweb({"units", "show"}).out;
  EXPECT_NE(show.find("trailingZeros = 1\n"), std::string::npos) << show;
  EXPECT_EQ(show.find("exponentialGreater = 6 (default)"), std::string::npos) << show;
  EXPECT_EQ(show.find("exponentialLower = 6 (default)"), std::string::npos) << show;
  EXPECT_EQ(show.find("rWNumberDisplay = 3 (default)"), std::string::npos) << show;
}

// A settings file cut mid-line keeps what can be read: the next "set" keeps
// the readable keys, and the warning says which line could not be read.
TEST_F(UnitsCommand, AFileCutMidLineKeepsWhatCanBeRead) {
  pelmweb_test::WriteTextFile(SettingsFile(), "KORSettingRepository 1\nunitLength = 2\nunitAngle = 1\nunitAr");
  const RunResult set = Set("trailingZeros", "1");
  EXPECT_EQ(set.exitCode, 0) << set.err;
  EXPECT_NE(set.err.find("line 4: cut short (no line end)"), std::string::npos) << set.err;
  const std::string show = RunPelmweb({"units", "show"}).out;
  EXPECT_NE(show.find("unitLength = 2 (in)\n"), std::string::npos) << show;
  EXPECT_NE(show.find("unitAngle = 1 (rad)\n"), std::string::npos) << show;
  EXPECT_NE(show.find("trailingZeros = 1\n"), std::string::npos) << show;
}

}  // namespace
