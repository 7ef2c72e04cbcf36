// pelmweb base64 encode|decode [FILE]: the viewer's Base64 codec on a file or
// on the standard input, the result on the standard output.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "PELMWebViewerBase64.h"
#include "PelmwebCommand.h"

namespace {

constexpr const char* kFooter =
    "encode writes the Base64 text (standard alphabet, \"=\" padding) on one line.\n"
    "decode accepts line breaks and other white space between characters; any other\n"
    "character outside the alphabet, a misplaced \"=\" or an incomplete last group is\n"
    "an error (exit 1, nothing written). Concatenated Base64 texts decode to the\n"
    "concatenation of their bytes. Without FILE, or with \"-\", the standard input is read.";

// Reads the whole of `path` ("" or "-" for the standard input) into `bytes`; on
// failure prints why and gives false.
bool ReadAll(const std::string& path, std::string& bytes) {
  const bool standardInput = path.empty() || path == "-";
  FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (!file) {
    std::fprintf(stderr, "pelmweb base64: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  char chunk[1 << 16];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
  const bool failed = std::ferror(file);
  if (!standardInput) std::fclose(file);
  if (failed) {
    std::fprintf(stderr, "pelmweb base64: cannot read %s\n", standardInput ? "the standard input" : path.c_str());
    return false;
  }
  return true;
}

bool IsAlphabet(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The codec skips what it cannot read; the tool tells the user instead.
// Gives an empty text when `text` is well-formed, else what is wrong.
std::string CheckText(const std::string& text) {
  char problem[128];
  int place = 0;  // of the next taken char in its group of four
  bool padding = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') continue;
    if (c == '=') {
      if (place < 2) {
        std::snprintf(problem, sizeof problem, "misplaced \"=\" at offset %zu", i);
        return problem;
      }
      padding = true;
    } else if (!IsAlphabet(c)) {
      std::snprintf(problem, sizeof problem, "invalid character 0x%02x at offset %zu", c, i);
      return problem;
    } else if (padding) {
      std::snprintf(problem, sizeof problem, "character after \"=\" at offset %zu", i);
      return problem;
    }
    if (++place == 4) {
      place = 0;
      padding = false;
    }
  }
  if (place != 0) {
    std::snprintf(problem, sizeof problem, "incomplete last group (%d characters)", place);
    return problem;
  }
  return {};
}

bool WriteAll(const char* data, std::size_t size) {
  if ((size && std::fwrite(data, 1, size, stdout) != size) || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "pelmweb base64: cannot write the standard output\n");
    return false;
  }
  return true;
}

int RunBase64(const std::string& mode, const std::string& path) {
  std::string input;
  if (!ReadAll(path, input)) return kExitFailure;
  const char* name = path.empty() || path == "-" ? "standard input" : path.c_str();
  if (mode == "encode") {
    if (input.size() > INT32_MAX || PELMWebViewerBase64::encodedLength(static_cast<std::int32_t>(input.size())) < 0) {
      std::fprintf(stderr, "pelmweb base64: %s: too large to encode (%zu bytes)\n", name, input.size());
      return kExitFailure;
    }
    if (input.empty()) return kExitOk;
    char* text = nullptr;
    std::int32_t length = 0;
    PELMWebViewerBase64::encode(input.data(), static_cast<std::int32_t>(input.size()), text, length);
    const std::unique_ptr<char[]> owned(text);
    if (!text) {
      std::fprintf(stderr, "pelmweb base64: %s: out of memory\n", name);
      return kExitFailure;
    }
    text[length] = '\n';  // the terminating zero's place
    return WriteAll(text, static_cast<std::size_t>(length) + 1) ? kExitOk : kExitFailure;
  }

  if (input.size() > INT32_MAX) {
    std::fprintf(stderr, "pelmweb base64: %s: too large to decode (%zu bytes)\n", name, input.size());
    return kExitFailure;
  }
  if (const std::string problem = CheckText(input); !problem.empty()) {
    std::fprintf(stderr, "pelmweb base64: %s: not Base64: %s\n", name, problem.c_str());
    return kExitFailure;
  }
  char* bytes = nullptr;
  std::int32_t length = 0;
  PELMWebViewerBase64::decode(input.data(), static_cast<std::int32_t>(input.size()), bytes, length);
  const std::unique_ptr<char[]> owned(bytes);
  if (!bytes) {
    std::fprintf(stderr, "pelmweb base64: %s: out of memory\n", name);
    return kExitFailure;
  }
  return WriteAll(bytes, static_cast<std::size_t>(length)) ? kExitOk : kExitFailure;
}

const PelmwebCommand command("base64", "Encode or decode Base64 (a file or the standard input)", [](CLI::App& app) {
  auto mode = std::make_shared<std::string>();
  auto path = std::make_shared<std::string>();
  app.add_option("MODE", *mode, "encode or decode")->required()->check(CLI::IsMember({"encode", "decode"}));
  app.add_option("FILE", *path, "input file (default: the standard input)");
  app.footer(kFooter);
  return [mode, path] { return RunBase64(*mode, *path); };
});

}  // namespace
