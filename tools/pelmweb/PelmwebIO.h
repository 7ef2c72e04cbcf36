// Reading the tool's input files and finishing its standard output, the same
// way in every subcommand: "-" names the standard input, a folder or a
// device that never ends is refused with a clear message, and every file
// read is bounded in size (checked while reading).
#pragma once

#include <cstddef>
#include <string>

// The largest file a subcommand reads whole: PELMWEB_MAX_INPUT_BYTES when set
// to a number of bytes above 0, else 256 MiB.
std::size_t MaxInputBytes();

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
