// pelmweb container: a container simulator on its own. It listens on the
// control and process ports of the loopback channel (printed on start as
// "control port P" and "process port Q"), serves the plug-ins of a folder to
// the viewers that ask, installs them into the viewer installation, and logs
// every exchange as one JSON object a line, until it is interrupted.
#include <memory>

#include "ContainerServe.h"
#include "PelmwebCommand.h"

namespace {

const PelmwebCommand command("container",
                             "Run a container simulator that serves plug-ins to viewers over the loopback channel",
                             [](CLI::App& app) {
                               auto o = std::make_shared<ContainerServeOptions>();
                               AddContainerServeOptions(app, *o);
                               return [o] { return ServeContainer(*o, "pelmweb container"); };
                             });

}  // namespace
