#include "PELMWebTraceOutput.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "KORSystem.h"
#include "PELMWebTraceCipher.h"

namespace {

constexpr const char* kFileEnding = "_Trace_D7.txt";

// The state of the output for the life of the process, under its lock.
struct OutputState {
  std::mutex lock;
  bool enabled = true;
  bool chosen = false;
  bool console = false;
  int fd = -1;
};

OutputState& State() {
  // Never destroyed: modules may trace from static destructors.
  static OutputState* const state = new OutputState();
  return *state;
}

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

bool WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// Chooses and opens the destination; false when there is none.
bool Open(OutputState& state) {
  std::string fileName;
  switch (PELMWebTraceOutput::ChooseDestination(fileName)) {
    case PELMWebTraceOutput::Destination::kNone:
      return false;
    case PELMWebTraceOutput::Destination::kConsole:
      // The console is the standard error stream; a closed one is none.
      if (::fcntl(STDERR_FILENO, F_GETFD) == -1) return false;
      state.console = true;
      return true;
    case PELMWebTraceOutput::Destination::kFile:
      break;
  }
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // An earlier file of that name keeps its mode through O_TRUNC: traces are
  // the user's own.
  (void)::fchmod(fd, 0600);
  state.fd = fd;
  return true;
}

}  // namespace

PELMWebTraceOutput::Destination PELMWebTraceOutput::ChooseDestination(std::string& fileName) {
  fileName.clear();
  const char* logName = KORGetEnv("RZV_LOG_NAME");
  if (IsSet(logName)) {
    const char* out = KORGetEnv("BRQ_RZV_OUT");
    const char* slash = KORGetEnv("BRQ_RZV_SLASH");
    if (out == nullptr || slash == nullptr) return Destination::kNone;
    fileName = std::string(out) + slash + logName + kFileEnding;
  } else {
    const char* output = KORGetEnv("KOBALOUTPUT");
    if (!IsSet(output)) return Destination::kNone;
    if (::strcasecmp(output, "console") == 0) return Destination::kConsole;
    fileName = std::string(output) + kFileEnding;
  }
  // A name cut to fit would open another file: a name too long opens none.
  if (fileName.size() + 1 > kMaxFileName) {
    fileName.clear();
    return Destination::kNone;
  }
  return Destination::kFile;
}

namespace {

// The enciphered line of the data: "@#$<length>:" written into `header`
// (with room for 32 bytes), then the text and the line feed at `text`, which
// holds LineTextLength(length) bytes.
std::size_t LineHeader(std::size_t length, char* header) {
  return static_cast<std::size_t>(std::snprintf(header, 32, "@#$%zu:", length));
}
std::size_t LineTextLength(std::size_t length) { return PELMWebTraceCipher::TextLength(length) + 1; }
void LineText(const char* data, std::size_t length, const PELMWebTraceCipher::Key& key, char* text) {
  PELMWebTraceCipher::EncodeInto(data, length, key, text);
  text[PELMWebTraceCipher::TextLength(length)] = '\n';
}

}  // namespace

std::string PELMWebTraceOutput::EncodeTraceData(const char* data, std::size_t length) {
  const PELMWebTraceCipher::Key* key = PELMWebTraceCipher::GetKey();
  if (key == nullptr) return {};
  char header[32];
  const std::size_t headerLength = LineHeader(length, header);
  std::string line(headerLength + LineTextLength(length), '\0');
  std::memcpy(line.data(), header, headerLength);
  LineText(data, length, *key, line.data() + headerLength);
  return line;
}

void PELMWebTraceOutput::WriteTraceOutput(unsigned char encoded, const char* data, unsigned int length) {
  if (data == nullptr) return;
  OutputState& state = State();
  const std::size_t count = length == kCountedLength ? std::strlen(data) : length;
  // Enciphering needs no lock: only the write is serialised. Lines of short
  // messages are built on the stack.
  char stackLine[2048];
  std::unique_ptr<char[]> heapLine;
  char* line = nullptr;
  std::size_t lineLength = 0;
  if (encoded) {
    const PELMWebTraceCipher::Key* key = PELMWebTraceCipher::GetKey();
    if (key == nullptr) return;  // nothing can be enciphered
    char header[32];
    const std::size_t headerLength = LineHeader(count, header);
    lineLength = headerLength + LineTextLength(count);
    if (lineLength > sizeof stackLine) heapLine.reset(new char[lineLength]);
    line = heapLine ? heapLine.get() : stackLine;
    std::memcpy(line, header, headerLength);
    LineText(data, count, *key, line + headerLength);
  }
  const std::lock_guard<std::mutex> guard(state.lock);
  if (!state.enabled) return;
  if (!state.chosen) {
    state.chosen = true;
    if (!Open(state)) {
      state.enabled = false;
      return;
    }
  }
  if (state.console) {
    // Enciphered messages are not shown on the console.
    if (!encoded && count > 0 && !WriteAll(STDERR_FILENO, data, count)) state.enabled = false;
    return;
  }
  const bool written = encoded ? WriteAll(state.fd, line, lineLength) : WriteAll(state.fd, data, count);
  if (!written) {
    ::close(state.fd);
    state.fd = -1;
    state.enabled = false;
  }
}

bool PELMWebTraceOutput::IsEnabled() {
  OutputState& state = State();
  const std::lock_guard<std::mutex> guard(state.lock);
  return state.enabled;
}
