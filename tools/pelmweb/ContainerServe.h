// The container simulator on its own, as "pelmweb container" and the small
// program pelmweb-container run it (the latter is what "pelmweb run" starts
// as its embedded container: it starts in half the time of the whole tool).
// Its options, and the serving until SIGTERM or SIGINT.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

struct ContainerServeOptions {
  std::string plugins;
  std::string installFolder;
  int controlPort = 0;
  int processPort = 0;
  std::string log;
  std::string misbehave = "none";
  int viewerThread = 0;
  int exitCode = 0;
  int timeoutMs = 10000;
};

// Adds the container's options to `app`, filling `o`.
void AddContainerServeOptions(CLI::App& app, ContainerServeOptions& o);

// Listens on the ports, prints them ("control port P", "process port Q", the
// plug-in and install folders), serves until stopped; the exit code.
// `name` prefixes its messages ("pelmweb container").
int ServeContainer(const ContainerServeOptions& o, const char* name);
