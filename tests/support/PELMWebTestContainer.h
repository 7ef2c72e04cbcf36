// A container peer for tests: the tool's container simulator run as a
// process of its own ("pelmweb container"), serving the plug-ins the
// project builds, installing them into a scratch viewer installation and
// logging every exchange. The process ends with the object; Stop ends it
// earlier, after which the log is complete.
#pragma once

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "PELMWebContainerProcess.h"
#include "TestEnvironment.h"

namespace pelmweb_test {

class TestContainer {
 public:
  // `extra`: further options of "pelmweb container" (e.g. --misbehave X).
  // With `standalone`, the program pelmweb-container serves instead.
  explicit TestContainer(const std::vector<std::string>& extra = {}, bool standalone = false) {
    std::vector<std::string> args = {
        "container",     "--plugins", PELMWEB_TEST_CONTAINER_PLUGIN_DIR, "--install-folder",
        InstallFolder(), "--log",     _folder / "exchanges.log",         "--timeout-ms",
        "5000"};
    if (standalone) args.erase(args.begin());
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string program = standalone ? "/tools/pelmweb-container" : "/tools/pelmweb";
    _started = _process.Start(std::string(PELMWEB_TEST_BINARY_DIR) + program, args, _error) == 0;
  }

  bool Started() const { return _started; }
  const std::string& Error() const { return _error; }
  int ControlPort() const { return _process.GetControlPort(); }
  int ProcessPort() const { return _process.GetProcessPort(); }
  std::string InstallFolder() const { return _folder / "viewer"; }
  std::string BinFolder() const { return InstallFolder() + "/code/bin"; }
  void Stop() { _process.Stop(); }

  // The exchanges logged so far, one JSON object each.
  std::vector<nlohmann::json> Exchanges() const {
    std::vector<nlohmann::json> exchanges;
    std::istringstream log(ReadTextFile(_folder / "exchanges.log").value_or(""));
    for (std::string line; std::getline(log, line);) exchanges.push_back(nlohmann::json::parse(line, nullptr, false));
    return exchanges;
  }

 private:
  TempFolder _folder;
  PELMWebContainerProcess _process;
  std::string _error;
  bool _started = false;
};

}  // namespace pelmweb_test
