// pelmweb catalog NAME KEY [PARAM...]: prints a message of a message catalog
// with its parameters put in, as the viewer shows it.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "KORMsgCatalog.h"
#include "KORUnicodeString.h"
#include "PelmwebCommand.h"
#include "ToolIo.h"

namespace {

struct CatalogArgs {
  std::string name;
  std::string key;
  std::vector<std::string> parameters;
};

// A key is looked up only in a catalog that has loaded, and each failed step ends with exit code 1
// and its own message.
int RunCatalog(const CatalogArgs& args) {
  // Refused before the load, so a name such as "../x" never reaches the catalog search. Two dots
  // in a row are refused anywhere, so "a..b" fails too.
  if (args.name.find('/') != std::string::npos || args.name.find("..") != std::string::npos) {
    std::fprintf(stderr, "pelmweb catalog: \"%s\" is not a catalog name (a plain file name, without \"/\" or \"..\")\n",
                 args.name.c_str());
    return kExitFailure;
  }
  KORMsgCatalog catalog;
  if (!catalog.LoadMsgCatalog(args.name.c_str())) {
    std::fprintf(stderr,
                 "pelmweb catalog: no message catalog \"%s\" (looked for %s.catalog in PELMWEB_CATALOG_PATH, the "
                 "installed and the source catalogs)\n",
                 args.name.c_str(), args.name.c_str());
    return kExitFailure;
  }
  // Tested apart from fetching the message, so that a missing key is an error and not a line of
  // output.
  if (!catalog.HasKey(args.key.c_str())) {
    std::fprintf(stderr, "pelmweb catalog: no key \"%s\" in %s\n", args.key.c_str(),
                 catalog.GetCatalogPath().CastToCharPtr());
    return kExitFailure;
  }
  // Kept in command-line order, the first PARAM at index 0; without any, the count passed is 0.
  std::vector<KORUnicodeString> parameters;
  for (const std::string& parameter : args.parameters) parameters.emplace_back(parameter.c_str());
  const KORUnicodeString message =
      catalog.GetCatalogMsg(args.key.c_str(), parameters.data(), static_cast<int>(parameters.size()));
  std::printf("%s\n", message.ConvertToChar());
  // Buffered text can still fail to be written, so success is decided only after the flush.
  return FinishOutput("catalog") ? kExitOk : kExitFailure;
}

const PelmwebCommand command("catalog", "Print a message of a message catalog with its parameters", [](CLI::App& app) {
  // Parsing fills these fields after this function has returned; the copy held by the runner keeps
  // them alive until then.
  auto args = std::make_shared<CatalogArgs>();
  app.add_option("NAME", args->name, "Catalog name")->required();
  app.add_option("KEY", args->key, "Message key")->required();
  app.add_option("PARAM", args->parameters, "Parameters /p1, /p2, ...");
  return [args] { return RunCatalog(*args); };
});

}  // namespace
