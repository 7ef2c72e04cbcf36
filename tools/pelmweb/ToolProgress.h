// How pelmweb shows long work and how Ctrl-C stops it, the same way in every
// subcommand.
//
// The library's progress events (and the tool's own, for the files it reads)
// become, on the standard error:
//   auto  one line redrawn in place while work goes on and cleared when it
//         ends, when the standard error is a terminal; nothing otherwise;
//   json  one JSON object a line, for a program to read (the last one of a
//         piece of work has "finished": true, and "percent": 100 when it
//         succeeded);
//   off   nothing (also what --quiet asks).
// The standard output is never touched.
//
// The first Ctrl-C (SIGINT) asks every piece of work to stop at its next
// step; the subcommand then fails, removing what it had half-written, and the
// process exits with kExitInterrupted. A second Ctrl-C ends the process at
// once.
//
// Thread-safety: set up once from main, before any work; the display is
// called from the thread doing the work.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

class PELMWebProgressNotification;

namespace tool_progress {

// Checks `mode` ("auto", "json", "off"); false for any other word.
bool IsMode(const std::string& mode);

// Starts the display in `mode` ("off" when `quiet`) and takes over SIGINT.
void Start(const std::string& mode, bool quiet);

// Clears a line left on the terminal and stops listening.
void Stop();

// True once Ctrl-C was pressed.
bool Interrupted();

// True when -q/--quiet or --progress=json was given: summaries of finished
// work are not told either.
bool Quiet();

// One report as the json mode writes it: operation, subject, done, total,
// percent, files_done and files_total (for files), bytes_per_second,
// seconds, seconds_left, finished, and ok at the end.
nlohmann::ordered_json ProgressJson(const PELMWebProgressNotification& n);

}  // namespace tool_progress
