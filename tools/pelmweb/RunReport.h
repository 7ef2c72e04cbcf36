// The report of "pelmweb run": the camera as JSON, and the text form of the
// whole JSON report. Shared by the run subcommand only.
#pragma once

#include <nlohmann/json.hpp>

class KORVizViewer;

namespace pelmweb_run {

using json = nlohmann::ordered_json;

// The main 3D (or 2D) camera of `viewer`; an empty object without one.
json Camera(KORVizViewer* viewer, bool is3D);
// Prints the text form of `report` on the standard output.
void PrintText(const json& report);

}  // namespace pelmweb_run
