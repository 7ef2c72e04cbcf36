// The subcommands of pelmweb. Each subcommand is a source file that defines
// one static PelmwebCommand: its name, a one-line description, and a setup
// function that adds its options to the CLI11 subcommand and gives the
// function that runs it (its result is the process's exit code).
//
//   static PelmwebCommand command("xml", "Parse an XML file and print it back",
//                                 [](CLI::App& app) {
//     auto file = std::make_shared<std::string>();
//     app.add_option("FILE", *file, "XML file")->required();
//     return [file] { return RunXml(*file); };
//   });
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

// Exit codes of pelmweb.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;        // the operation failed
inline constexpr int kExitUsage = 2;          // bad command line
inline constexpr int kExitScriptFailed = 3;   // run: an element of the script failed (--keep-going: 0)
inline constexpr int kExitInterrupted = 130;  // stopped by Ctrl-C (128 + SIGINT)

class PelmwebCommand {
 public:
  using Runner = std::function<int()>;
  using Setup = std::function<Runner(CLI::App&)>;

  PelmwebCommand(const char* name, const char* description, Setup setup);

  const char* Name() const { return _name; }
  const char* Description() const { return _description; }
  Runner Configure(CLI::App& app) const { return _setup(app); }

  // Every registered subcommand, sorted by name.
  static std::vector<const PelmwebCommand*> All();

 private:
  const char* _name;
  const char* _description;
  Setup _setup;
};
