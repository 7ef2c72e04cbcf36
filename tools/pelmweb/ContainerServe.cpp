/*
 * Runs a container simulator from command-line options until a signal stops it.
 * AddContainerServeOptions binds the options to a struct that the parse must have filled before
 * ServeContainer reads it. ServeContainer puts in the default folders, opens the simulator, prints
 * its ports and folders, then stays in Serve. A file-scope pointer links the signal handler to the
 * running simulator.
 */
#include "ContainerServe.h"

#include <signal.h>

#include <cstdio>
#include <memory>

#include "ContainerSetup.h"
#include "PELMWebContainerSimulator.h"
#include "PelmwebCommand.h"

namespace {

PELMWebContainerSimulator* running = nullptr;

// The null test covers a signal that comes after serving has ended, since the handlers stay
// installed.
extern "C" void StopOnSignal(int) {
  if (running != nullptr) running->Stop();
}

}  // namespace

int ServeContainer(const ContainerServeOptions& o, const char* name) {
  PELMWebContainerSimulator::Options options;
  options.pluginFolder = o.plugins.empty() ? DefaultPluginFolder() : o.plugins;
  options.installFolder = o.installFolder.empty() ? DefaultInstallFolder() : o.installFolder;
  options.controlPort = o.controlPort;
  options.processPort = o.processPort;
  options.viewerThread = o.viewerThread;
  options.exitCode = o.exitCode;
  options.timeoutMs = o.timeoutMs;
  if (!PELMWebContainerSimulator::ParseMisbehaviour(o.misbehave, options.misbehaviour)) {
    std::fprintf(stderr, "%s: unknown --misbehave %s\n", name, o.misbehave.c_str());
    return kExitUsage;
  }
  // Owns only a log file opened here: stderr goes to the simulator without passing through this
  // pointer, so it is not closed on return. Declared before the simulator, the file is closed
  // after the simulator is destroyed.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(nullptr, &std::fclose);
  if (o.log == "-") {
    options.log = stderr;
  } else if (!o.log.empty()) {
    log.reset(std::fopen(o.log.c_str(), "a"));
    if (!log) {
      std::fprintf(stderr, "%s: cannot open the log %s\n", name, o.log.c_str());
      return kExitFailure;
    }
    options.log = log.get();
  }
  PELMWebContainerSimulator simulator(options);
  std::string error;
  if (FAILED(simulator.Open(error))) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    return kExitFailure;
  }
  ::signal(SIGPIPE, SIG_IGN);
  // Set before the handlers are installed, so that the first signal they catch finds the
  // simulator.
  running = &simulator;
  struct sigaction action {};
  action.sa_handler = &StopOnSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  // The ports come from the simulator, not from the options, where 0 stands for any free port.
  std::printf("control port %d\nprocess port %d\nplug-ins %s\ninstall folder %s\n", simulator.GetControlPort(),
              simulator.GetProcessPort(), options.pluginFolder.c_str(), options.installFolder.c_str());
  // Into a pipe or a file stdout is fully buffered: without the flush, a program waiting for the
  // ports would see nothing while Serve runs.
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "%s: cannot write the ports\n", name);
    return kExitFailure;
  }
  simulator.Serve();
  running = nullptr;
  return kExitOk;
}

void AddContainerServeOptions(CLI::App& app, ContainerServeOptions& o) {
  app.add_option("--plugins", o.plugins, "the folder of plug-ins to serve (NAME.plugin lists and libraries)")
      ->check(CLI::ExistingDirectory);
  app.add_option("--install-folder", o.installFolder,
                 "the viewer installation the plug-ins are installed into (under code/bin)");
  app.add_option("--control-port", o.controlPort, "the control port (0: any free port)")->check(CLI::Range(0, 65535));
  app.add_option("--process-port", o.processPort, "the process port (0: any free port)")->check(CLI::Range(0, 65535));
  app.add_option("--log", o.log, "append one JSON object a line per exchange to this file (\"-\": stderr)");
  app.add_option(
      "--misbehave", o.misbehave,
      "answer every plug-in request wrongly, for tests: status-zero, no-wakeup, close-mid-answer, "
      "negative-length, huge-length, unterminated, bad-name, huge-count, negative-count, lowest-count, trickle");
  app.add_option("--viewer-thread", o.viewerThread,
                 "the viewer thread told to end on an exit request (default: the last that asked)");
  app.add_option("--exit-code", o.exitCode, "the exit code the viewer is told to end with");
  app.add_option("--timeout-ms", o.timeoutMs, "the bound of each read and write")->check(CLI::Range(1, 600000));
}
