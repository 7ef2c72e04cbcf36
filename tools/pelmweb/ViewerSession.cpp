#include "ViewerSession.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "ContainerSetup.h"
#include "KORMessageLoop.h"
#include "PELMWebCustomBase.h"

namespace {

// The path of this program, to run its "container" subcommand.
std::string SelfPath() {
  std::error_code code;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", code);
  return code ? std::string() : self.string();
}

// The container program beside this one (pelmweb-container), which starts
// faster than this program's "container" subcommand; empty when there is
// none.
std::string ContainerProgram(const std::string& self) {
  const std::string beside = (std::filesystem::path(self).parent_path() / "pelmweb-container").string();
  return ::access(beside.c_str(), X_OK) == 0 ? beside : std::string();
}

}  // namespace

ViewerSession::~ViewerSession() {
  Stop();
  if (_removal.joinable()) _removal.join();
  std::error_code code;
  if (!_scratch.empty()) std::filesystem::remove_all(_scratch, code);
}

bool ViewerSession::Start(const Options& o, std::string& error) {
  // The viewer installation the container installs plug-ins into: a fresh
  // one for an embedded container, the shared one for a separate container.
  _embedded = o.controlPort == 0;
  // The folders of earlier runs that died without removing theirs go first.
  if (_embedded) {
    if (!_scratchFolder.Make("pelmweb-run-", error)) return false;
    _scratch = _scratchFolder.GetPath();
  }
  _installFolder =
      !o.installFolder.empty() ? o.installFolder : (_embedded ? _scratch + "/viewer" : DefaultInstallFolder());
  const std::string binFolder = _installFolder + "/code/bin";
  std::error_code code;
  std::filesystem::create_directories(binFolder, code);
  if (code) {
    error = "cannot make the viewer installation " + binFolder + ": " + code.message();
    return false;
  }
  // The loader looks in the installation first; beside a separate
  // container, which may name the shipped libraries without installing
  // them, also in the folder of the shipped plug-ins.
  std::string search = binFolder;
  if (!_embedded) search += ":" + (o.plugins.empty() ? DefaultPluginFolder() : o.plugins);
  const char* path = std::getenv("KOR_PLUGIN_PATH");
  if (path && *path) search += std::string(":") + path;
  ::setenv("KOR_PLUGIN_PATH", search.c_str(), 1);
  // The container's wake-up and end messages must find this thread listening.
  if (FAILED(KOROpenThreadEndpoint())) {
    error = "cannot open the viewer thread's message endpoint";
    return false;
  }
  _logPath = _embedded ? _scratch + "/exchanges.log" : o.containerLog;
  _controlPort = o.controlPort;
  _processPort = o.processPort;
  if (!_embedded) return true;
  const std::string self = SelfPath();
  if (self.empty()) {
    error = "cannot find this program to run its container";
    return false;
  }
  const std::string program = ContainerProgram(self);
  std::vector<std::string> args = {"container",
                                   "--plugins",
                                   o.plugins.empty() ? DefaultPluginFolder() : o.plugins,
                                   "--install-folder",
                                   _installFolder,
                                   "--log",
                                   _logPath,
                                   "--viewer-thread",
                                   std::to_string(KORGetCurrentThreadId()),
                                   "--exit-code",
                                   std::to_string(o.exitCode)};
  if (!program.empty()) args.erase(args.begin());
  std::string why;
  if (FAILED(_container.Start(program.empty() ? self : program, args, why))) {
    error = "the embedded container did not start: " + why;
    return false;
  }
  _controlPort = _container.GetControlPort();
  _processPort = _container.GetProcessPort();
  return true;
}

void ViewerSession::Configure(PELMWebCustomBase* custom) const {
  custom->_socketPortOfControl = _controlPort;
  custom->_socketPortOfProcess = _processPort;
  custom->_installFolder = _installFolder.c_str();
}

void ViewerSession::Stop() {
  if (_container.IsRunning()) _container.Stop();
}

void ViewerSession::RemoveScratch() {
  if (_scratch.empty() || _removal.joinable()) return;
  Stop();
  try {
    _removal = std::thread([path = _scratch] {
      std::error_code code;
      std::filesystem::remove_all(path, code);
    });
    _scratch.clear();
  } catch (const std::system_error&) {  // no thread to be had: the destructor removes it
  }
}
