// pelmweb xml FILE|-: parses FILE (or the standard input) with the light XML parser and prints the tree
// back as XML text on the standard output.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "KORLightXmlElement.h"
#include "KORLightXmlParser.h"
#include "PelmwebCommand.h"
#include "ToolIo.h"

namespace {

// Takes XML through a full round trip: the input is read whole, parsed into an element tree,
// written from that tree into a new buffer and sent to the standard output. Each stage runs only
// if the one before succeeded, and a failure prints its reason and gives the failure code, so
// malformed input produces no partial output.
int RunXml(const std::string& path) {
  std::string content;
  std::string reason;
  if (!ReadInputFile(path, content, reason)) {
    std::fprintf(stderr, "pelmweb xml: %s\n", reason.c_str());
    return kExitFailure;
  }
  // The stream buffer takes its length as an int, so a larger size must be refused before the cast
  // below.
  if (content.size() > static_cast<std::size_t>(INT_MAX)) {
    std::fprintf(stderr, "pelmweb xml: %s: file too large\n", path.c_str());
    return kExitFailure;
  }

  KORLightXmlInputStreamBuffer input(content.data(), static_cast<int>(content.size()));
  KORLightXmlElement root;
  KORUnicodeString error;
  if (!KORLightXmlParser::Parse(input, root, &error)) {
    std::fprintf(stderr, "pelmweb xml: %s: malformed XML: %s\n", path.c_str(), error.ConvertToChar());
    return kExitFailure;
  }

  KORLightXmlOutputStreamBuffer output;
  char* bytes = nullptr;
  int length = 0;
  if (!KORLightXmlParser::GetXml(root, output) || FAILED(output.GetBuffer(bytes, length))) {
    std::fprintf(stderr, "pelmweb xml: %s: cannot write the tree back as XML\n", path.c_str());
    return kExitFailure;
  }
  // The buffer is released with free on both returns below, including the one after a failed
  // write.
  const std::unique_ptr<char, decltype(&std::free)> owned(bytes, &std::free);
  if (std::fwrite(bytes, 1, static_cast<std::size_t>(length), stdout) != static_cast<std::size_t>(length) ||
      std::fflush(stdout) != 0) {
    std::fprintf(stderr, "pelmweb xml: cannot write to the standard output\n");
    return kExitFailure;
  }
  return kExitOk;
}

const PelmwebCommand command("xml", "Parse an XML file and print it back", [](CLI::App& app) {
  // Shared with the runner, because the parse fills it after this function has returned.
  auto file = std::make_shared<std::string>();
  app.add_option("FILE", *file, "XML file (\"-\": the standard input)")->required();
  return [file] { return RunXml(*file); };
});

}  // namespace
