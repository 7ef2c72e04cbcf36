// pelmweb base64 encode|decode [FILE]: the viewer's Base64 codec on a file or
// on the standard input, the result on the standard output. Both stream in
// blocks, so that memory stays small whatever the input's size.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "PELMWebBase64Kernels.h"
#include "PELMWebProgress.h"
#include "PelmwebCommand.h"
#include "ToolIo.h"

namespace {

constexpr const char* kFooter =
    "encode writes the Base64 text (standard alphabet, \"=\" padding) on one line.\n"
    "decode accepts line breaks and other white space between characters; any other\n"
    "character outside the alphabet, a misplaced \"=\" or an incomplete last group is\n"
    "an error (exit 1). Nothing is written then when FILE is a regular file (it is\n"
    "checked whole first) or when the output is a regular file (it is cut back);\n"
    "otherwise what came before the error has been written. Concatenated Base64\n"
    "texts decode to the concatenation of their bytes. Without FILE, or with \"-\",\n"
    "the standard input is read.";

// Input bytes per block: a multiple of 3, so that the texts of the blocks
// join into the text of the whole.
constexpr std::size_t kEncodeBlock = 3 * (1u << 18);
constexpr std::size_t kDecodeBlock = 1u << 20;

struct Input {
  int fd = -1;
  bool standard = false;
  std::string name;
  std::int64_t size = -1;  // a regular file's size, else -1
  ~Input() {
    if (fd >= 0 && !standard) ::close(fd);
  }
};

bool OpenInput(const std::string& path, Input& input) {
  input.standard = path.empty() || path == "-";
  input.name = input.standard ? "standard input" : path;
  input.fd = input.standard ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (input.fd < 0) {
    std::fprintf(stderr, "pelmweb base64: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (::fstat(input.fd, &st) == 0 && S_ISREG(st.st_mode)) input.size = st.st_size;
  return true;
}

void ReadFailed(const Input& input) {
  std::fprintf(stderr, "pelmweb base64: cannot read %s: %s\n", input.name.c_str(), std::strerror(errno));
}

bool Write(const char* bytes, std::size_t size) {
  if (tool_io::WriteAll(1, bytes, size)) return true;
  std::fprintf(stderr, "pelmweb base64: cannot write the standard output: %s\n", std::strerror(errno));
  return false;
}

// Cuts a regular-file output back to where it stood before, after an error.
struct OutputStart {
  bool regular = false;
  off_t offset = 0;
  OutputStart() {
    struct stat st {};
    regular = ::fstat(1, &st) == 0 && S_ISREG(st.st_mode);
    // Output opened for appending writes at its end, wherever the offset
    // stands now.
    const int flags = ::fcntl(1, F_GETFL);
    if (regular) offset = flags >= 0 && (flags & O_APPEND) ? st.st_size : ::lseek(1, 0, SEEK_CUR);
    if (offset < 0) regular = false;
  }
  void Restore() const {
    if (regular && ::ftruncate(1, offset) == 0) ::lseek(1, offset, SEEK_SET);
  }
};

int Encode(const Input& input) {
  const auto bytes = std::make_unique<unsigned char[]>(kEncodeBlock);
  const auto text = std::make_unique<char[]>(4 * (kEncodeBlock / 3) + 1);
  const OutputStart start;
  PELMWebProgress progress("encode", input.name, input.size);
  std::int64_t done = 0;
  bool any = false, ended = false;
  for (;;) {
    const long n = tool_io::ReadFull(input.fd, reinterpret_cast<char*>(bytes.get()), kEncodeBlock);
    if (n < 0) {
      ReadFailed(input);
      return kExitFailure;
    }
    if (n == 0) break;
    any = true;
    const auto count = static_cast<std::size_t>(n);
    PELMWebBase64Kernels::Encode(bytes.get(), count, text.get());
    std::size_t length = 4 * ((count + 2) / 3);
    const bool last = count < kEncodeBlock;
    if (last) text[length++] = '\n';
    if (!Write(text.get(), length)) return kExitFailure;
    done += n;
    if (!progress.Report(done)) {
      // Stopped: no half text left behind in a file.
      start.Restore();
      return kExitFailure;
    }
    if (last) {
      ended = true;
      break;
    }
  }
  // An empty input gives no text; a whole number of blocks still ends its
  // line.
  if (any && !ended && !Write("\n", 1)) return kExitFailure;
  progress.Finish(true);
  return kExitOk;
}

// The strict reading of a text, checked block by block: white space may
// stand anywhere, "=" only in the last two places of a group and followed
// only by "=" up to the group's end, and the last group must be whole.
class Checker {
 public:
  Checker() {
    for (int c = 0; c < 256; ++c) _class[c] = kOther;
    for (const char* p = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"; *p; ++p)
      _class[static_cast<unsigned char>(*p)] = kAlphabet;
    for (const char* p = " \t\r\n\f\v"; *p; ++p) _class[static_cast<unsigned char>(*p)] = kSpace;
    _class[static_cast<unsigned char>('=')] = kPad;
  }

  // Gives an empty text when the block may belong to a well-formed text,
  // else what is wrong.
  std::string Check(const unsigned char* in, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
      // Eight alphabet chars outside a padded group leave the place in the
      // group as it was.
      if (!_padding && n - i >= 8) {
        const unsigned char any = _class[in[i]] | _class[in[i + 1]] | _class[in[i + 2]] | _class[in[i + 3]] |
                                  _class[in[i + 4]] | _class[in[i + 5]] | _class[in[i + 6]] | _class[in[i + 7]];
        if (any == kAlphabet) {
          i += 8;
          continue;
        }
      }
      const unsigned char c = in[i];
      const std::uint64_t offset = _offset + i++;
      char problem[128];
      switch (_class[c]) {
        case kSpace:
          continue;
        case kPad:
          if (_place < 2) {
            std::snprintf(problem, sizeof problem, "misplaced \"=\" at offset %llu",
                          static_cast<unsigned long long>(offset));
            return problem;
          }
          _padding = true;
          break;
        case kAlphabet:
          if (_padding) {
            std::snprintf(problem, sizeof problem, "character after \"=\" at offset %llu",
                          static_cast<unsigned long long>(offset));
            return problem;
          }
          break;
        default:
          std::snprintf(problem, sizeof problem, "invalid character 0x%02x at offset %llu", c,
                        static_cast<unsigned long long>(offset));
          return problem;
      }
      if (++_place == 4) {
        _place = 0;
        _padding = false;
      }
    }
    _offset += n;
    return {};
  }

  std::string Finish() const {
    if (_place == 0) return {};
    return "incomplete last group (" + std::to_string(_place) + " characters)";
  }

 private:
  static constexpr unsigned char kAlphabet = 1, kSpace = 3, kPad = 7, kOther = 15;
  unsigned char _class[256];
  std::uint64_t _offset = 0;
  int _place = 0;
  bool _padding = false;
};

void NotBase64(const Input& input, const std::string& problem) {
  std::fprintf(stderr, "pelmweb base64: %s: not Base64: %s\n", input.name.c_str(), problem.c_str());
}

// Reads the input to its end checking it; false when it is not well-formed
// or cannot be read.
bool CheckWhole(const Input& input, unsigned char* buffer, PELMWebProgress& progress, std::int64_t& done) {
  Checker checker;
  for (;;) {
    const long n = tool_io::ReadFull(input.fd, reinterpret_cast<char*>(buffer), kDecodeBlock);
    if (n < 0) {
      ReadFailed(input);
      return false;
    }
    if (n == 0) break;
    if (const std::string problem = checker.Check(buffer, static_cast<std::size_t>(n)); !problem.empty()) {
      NotBase64(input, problem);
      return false;
    }
    done += n;
    if (!progress.Report(done)) return false;
  }
  if (const std::string problem = checker.Finish(); !problem.empty()) {
    NotBase64(input, problem);
    return false;
  }
  return true;
}

int Decode(const Input& input) {
  const auto text = std::make_unique<unsigned char[]>(kDecodeBlock);
  const auto bytes = std::make_unique<unsigned char[]>(3 * (kDecodeBlock / 4) + 4);
  // A regular file is checked whole before a byte is written; any other
  // input is checked block by block as it is decoded.
  struct stat st {};
  const bool rereadable = ::fstat(input.fd, &st) == 0 && S_ISREG(st.st_mode) && ::lseek(input.fd, 0, SEEK_CUR) == 0;
  // A regular file is read twice: the work is twice its size.
  PELMWebProgress progress("decode", input.name, rereadable ? 2 * input.size : input.size);
  std::int64_t done = 0;
  if (rereadable) {
    if (!CheckWhole(input, text.get(), progress, done)) return kExitFailure;
    if (::lseek(input.fd, 0, SEEK_SET) != 0) {
      ReadFailed(input);
      return kExitFailure;
    }
  }
  const OutputStart start;
  Checker checker;
  PELMWebBase64Kernels::DecodeState state;
  for (;;) {
    const long n = tool_io::ReadFull(input.fd, reinterpret_cast<char*>(text.get()), kDecodeBlock);
    if (n < 0) {
      ReadFailed(input);
      start.Restore();
      return kExitFailure;
    }
    if (n == 0) break;
    const auto count = static_cast<std::size_t>(n);
    if (!rereadable) {
      if (const std::string problem = checker.Check(text.get(), count); !problem.empty()) {
        NotBase64(input, problem);
        start.Restore();
        return kExitFailure;
      }
    }
    const std::size_t length = PELMWebBase64Kernels::Decode(state, text.get(), count, bytes.get());
    if (!Write(reinterpret_cast<const char*>(bytes.get()), length)) return kExitFailure;
    done += n;
    if (!progress.Report(done)) {
      start.Restore();
      return kExitFailure;
    }
  }
  if (!rereadable) {
    if (const std::string problem = checker.Finish(); !problem.empty()) {
      NotBase64(input, problem);
      start.Restore();
      return kExitFailure;
    }
  }
  progress.Finish(true);
  return kExitOk;
}

int RunBase64(const std::string& mode, const std::string& path) {
  Input input;
  if (!OpenInput(path, input)) return kExitFailure;
  return mode == "encode" ? Encode(input) : Decode(input);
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
