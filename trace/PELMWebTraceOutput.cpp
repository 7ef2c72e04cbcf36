#include "PELMWebTraceOutput.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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
  // Never through a symbolic link, and without waiting: a FIFO planted at the
  // name would block the open (with the output's lock held) until a reader
  // came. Nothing is emptied before the file is known to be ours.
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Only a regular file of our own with no other name: a device, a FIFO, a
  // file of another user or a hard link to some other file is not written.
  struct stat info {};
  const bool ours = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
                    info.st_uid == ::geteuid();
  // An earlier file of that name keeps its mode through the emptying:
  // traces are the user's own.
  if (!ours || ::ftruncate(fd, 0) != 0 || ::fchmod(fd, 0600) != 0 ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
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

// Writes the line of `count` bytes of `data` after its header, enciphering
// whole blocks into `scratch` (of `room` bytes) one piece at a time.
bool WriteLongLine(int fd, const char* header, std::size_t headerLength, const char* data, std::size_t count,
                   const PELMWebTraceCipher::Key& key, char* scratch, std::size_t room) {
  if (!WriteAll(fd, header, headerLength)) return false;
  const std::size_t blocksPerPiece = room / PELMWebTraceCipher::kTextPerBlock;
  for (std::size_t done = 0; done < count;) {
    const std::size_t piece = std::min(count - done, blocksPerPiece * 8);
    PELMWebTraceCipher::EncodeInto(data + done, piece, key, scratch);
    if (!WriteAll(fd, scratch, PELMWebTraceCipher::TextLength(piece))) return false;
    done += piece;
  }
  return WriteAll(fd, "\n", 1);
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
  // messages are built whole on the stack; longer ones are enciphered piece
  // by piece into it while written, so that a message of any size needs no
  // memory (and cannot fail for the lack of it).
  char stackLine[2048];
  char header[32];
  std::size_t headerLength = 0;
  std::size_t lineLength = 0;
  const PELMWebTraceCipher::Key* key = nullptr;
  if (encoded) {
    key = PELMWebTraceCipher::GetKey();
    if (key == nullptr) return;  // nothing can be enciphered
    headerLength = LineHeader(count, header);
    lineLength = headerLength + LineTextLength(count);
    if (lineLength <= sizeof stackLine) {
      std::memcpy(stackLine, header, headerLength);
      LineText(data, count, *key, stackLine + headerLength);
    }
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
  bool written = false;
  if (!encoded)
    written = WriteAll(state.fd, data, count);
  else if (lineLength <= sizeof stackLine)
    written = WriteAll(state.fd, stackLine, lineLength);
  else
    written = WriteLongLine(state.fd, header, headerLength, data, count, *key, stackLine, sizeof stackLine);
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
