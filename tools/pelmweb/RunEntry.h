// The run subcommand's flow for other subcommands: a script (its text,
// named `name` in messages) run against a headless viewer beside an
// embedded container, as pelmweb run runs it, with pictures and without a
// report (failures on the standard error). Gives the exit code pelmweb run
// gives. Defined in RunCommand.cpp.
#pragma once

#include <string>

#include "RunSnapshots.h"

int RunThumbnailScript(const std::string& name, const std::string& script, const std::string& containerUrl,
                       const RunSnapshotOptions& pictures);
