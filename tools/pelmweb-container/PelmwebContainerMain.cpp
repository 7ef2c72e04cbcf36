// pelmweb-container: the container simulator of "pelmweb container" as a
// program of its own, with the same options. "pelmweb run" starts it as its
// embedded container: it loads only the libraries the container needs, so
// that it listens in half the time of the whole tool.
#include <CLI/CLI.hpp>

#include "ContainerServe.h"
#include "PelmwebCommand.h"

int main(int argc, char** argv) {
  CLI::App app{"pelmweb-container: a container simulator that serves plug-ins to viewers over the loopback channel"};
  ContainerServeOptions options;
  AddContainerServeOptions(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? kExitOk : kExitUsage;
  }
  return ServeContainer(options, "pelmweb-container");
}
