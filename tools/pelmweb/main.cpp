// pelmweb: runs container scripts against a headless viewer and exposes the
// library's tools (model addresses, Base64, MD5, archives, XML, catalogs).
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "PelmwebCommand.h"
#include "ToolIo.h"
#include "ToolProgress.h"

#ifndef PELMWEB_VERSION
#define PELMWEB_VERSION "0"
#endif

int main(int argc, char** argv) {
  CLI::App app{"pelmweb: the command-line host of the PELMWebGroup viewer library"};
  app.set_version_flag("--version", "pelmweb " PELMWEB_VERSION);
  app.require_subcommand(1);
  // The options of every subcommand: given before or after its name.
  app.fallthrough();
  std::string progress = "auto";
  bool quiet = false;
  // Also added to each subcommand, so that its --help lists them.
  const auto addCommonOptions = [&](CLI::App& to) {
    to.add_option("--progress", progress,
                  "how long work shows on the standard error: auto (a line on a terminal), json (one object a "
                  "line), off")
        ->check(
            [](const std::string& mode) { return tool_progress::IsMode(mode) ? std::string() : "auto, json or off"; })
        ->capture_default_str();
    to.add_flag("-q,--quiet", quiet, "show no progress (errors still go to the standard error)");
  };
  addCommonOptions(app);

  // Every subcommand is listed, but when the first argument names one, only
  // that one gets its options: the others cannot be parsed in this run, and
  // setting them all up is a good part of the tool's start-up.
  const PelmwebCommand* named = nullptr;
  for (const PelmwebCommand* command : PelmwebCommand::All())
    if (argc > 1 && std::strcmp(argv[1], command->Name()) == 0) named = command;
  std::map<CLI::App*, PelmwebCommand::Runner> runners;
  for (const PelmwebCommand* command : PelmwebCommand::All()) {
    CLI::App* sub = app.add_subcommand(command->Name(), command->Description());
    if (!named || command == named) {
      runners[sub] = command->Configure(*sub);
      addCommonOptions(*sub);
    }
  }

  // A subcommand asked for JSON still gets a document that says why it
  // did not run, as its report begins: {"script", "ok": false, "error"}.
  const auto failedDocument = [&](const std::string& error) {
    if (named == nullptr) return;
    CLI::App* sub = app.get_subcommand(named->Name());
    if (sub->get_option_no_throw("--json") == nullptr || sub->count("--json") == 0) return;
    nlohmann::ordered_json document;
    if (const CLI::Option* script = sub->get_option_no_throw("SCRIPT"); script && script->count() > 0)
      document["script"] = script->results().front();
    document["ok"] = false;
    document["error"] = error;
    std::printf("%s\n", document.dump(2).c_str());
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    if (rc != 0) failedDocument(e.what());
    return rc == 0 ? kExitOk : kExitUsage;
  }
  if (const std::string bad = CheckMaxInputBytes(); !bad.empty()) {
    std::fprintf(stderr, "pelmweb: %s\n", bad.c_str());
    failedDocument(bad);
    return kExitUsage;
  }
  for (auto& [sub, run] : runners) {
    if (!sub->parsed()) continue;
    tool_progress::Start(progress, quiet);
    const int rc = run();
    tool_progress::Stop();
    if (tool_progress::Interrupted()) {
      std::fprintf(stderr, "pelmweb %s: interrupted\n", sub->get_name().c_str());
      return kExitInterrupted;
    }
    return rc;
  }
  return kExitUsage;
}
