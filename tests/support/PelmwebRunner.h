// Runs the built pelmweb tool with arguments and collects its exit code,
// standard output and standard error, for the tests of the tool.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestEnvironment.h"

namespace pelmweb_test {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string ShellQuote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs `pelmweb args...` from `workingDirectory` (the current one when empty).
// `output` is where its standard output goes (empty: collected in `out`).
// `program`: another program of the build's tools folder.
inline RunResult RunPelmweb(const std::vector<std::string>& args, const std::string& workingDirectory = "",
                            const std::string& output = "", const std::string& program = "pelmweb") {
  TempFolder scratch;
  std::string command;
  if (!workingDirectory.empty()) command = "cd " + ShellQuote(workingDirectory) + " && ";
  command += ShellQuote(std::string(PELMWEB_TEST_BINARY_DIR) + "/tools/" + program);
  for (const std::string& arg : args) command += " " + ShellQuote(arg);
  command += " >" + ShellQuote(output.empty() ? scratch / "out" : output) + " 2>" + ShellQuote(scratch / "err");
  const int status = std::system(command.c_str());
  RunResult result;
  if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = ReadTextFile(scratch / "out").value_or("");
  result.err = ReadTextFile(scratch / "err").value_or("");
  return result;
}

}  // namespace pelmweb_test
