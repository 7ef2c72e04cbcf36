// Input and output of the pelmweb subcommands, the same way in every one:
// reads and writes on file descriptors that check every call, output files
// that replace their target only once written whole, files read whole with
// a bound ("-" names the standard input; a folder is refused), and the
// checked end of the standard output.
//
// Thread-safety: none needed; each object belongs to one subcommand run.
#pragma once

#include <cstddef>
#include <string>

namespace tool_io {

// Reads up to `size` bytes, stopping early only at the end of the input;
// gives the count, or -1 with errno set.
long ReadFull(int fd, char* buffer, std::size_t size);

// Writes all `size` bytes; false with errno set on failure.
bool WriteAll(int fd, const char* bytes, std::size_t size);

// An output file written under a temporary name in the target's folder and
// renamed over the target by Commit, so that the target is either its old
// self or the whole new file. Never writes through the target: a symbolic or
// hard link at the target's name is replaced, not followed. Destroyed
// without Commit, it removes the temporary file and leaves the target alone.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  // Creates the temporary file; false, with the reason in `error`, when it
  // cannot be made.
  bool Open(const std::string& target, std::string& error);
  int Fd() const { return _fd; }
  // Writes `size` bytes; false, with the reason in `error`, on failure.
  bool Write(const char* bytes, std::size_t size, std::string& error);
  // Flushes the file to disk and closes it, keeping it under its temporary
  // name (so that many files can wait for their Commit without holding a
  // descriptor each); false, with the reason in `error`, on failure.
  bool Close(std::string& error);
  // Flushes the file to disk and closes it, unless Close did, and renames it
  // over the target; false, with the reason in `error` (the temporary file
  // then removed), on failure.
  bool Commit(std::string& error);

 private:
  std::string _target;
  std::string _temporary;
  std::string _closeError;
  int _fd = -1;
};

}  // namespace tool_io

// The largest file a subcommand reads whole: PELMWEB_MAX_INPUT_BYTES when set
// to a number of bytes above 0, else 256 MiB.
std::size_t MaxInputBytes();
// Empty when PELMWEB_MAX_INPUT_BYTES is unset or a number of bytes above 0,
// and the mesh reader's settings (PELMWEB_MESH_READER_*) are unset or
// within their ranges; else the sentence that says what is wrong with the
// first one that is not.
std::string CheckMaxInputBytes();

// Reads the whole of `path` ("-": the standard input) into `content`, at
// most `limit` bytes. False with `error` set (a sentence naming the file,
// after `what`, e.g. "the script ") when it cannot be opened, is a folder,
// cannot be read, or holds more.
bool ReadInputFile(const std::string& path, std::string& content, std::string& error, const std::string& what = "",
                   std::size_t limit = MaxInputBytes());

// Flushes the standard output and checks that every write to it went
// through. On failure says so on the standard error ("pelmweb SUBCOMMAND:
// cannot write the output: REASON") and gives false.
bool FinishOutput(const char* subcommand);
