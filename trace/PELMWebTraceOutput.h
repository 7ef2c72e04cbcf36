// PELMWebTraceOutput: the trace output, a file or the console (the standard
// error stream; the standard output carries the tools' reports). The first
// write chooses the destination from the environment and the choice stays for
// the life of the process:
//   - "RZV_LOG_NAME" set and not empty: the file "BRQ_RZV_OUT" "BRQ_RZV_SLASH"
//     "RZV_LOG_NAME" "_Trace_D7.txt" when the two other variables are set,
//     else no destination;
//   - else "KOBALOUTPUT" holding "console" in any letter case: the console;
//   - else "KOBALOUTPUT" not empty: the file "KOBALOUTPUT" "_Trace_D7.txt";
//   - else no destination.
// The file is emptied on opening, made with mode 0600, never opened through
// a symbolic link nor waited for (a FIFO), and used only when it is a regular
// file of the process's user with no other name (a device, a FIFO, another
// user's file or a hard link is left as it is and turns the output off);
// every write goes straight to it. A message of any length is written
// without taking memory for it. Plain messages are
// written as their bytes alone; enciphered ones as the line
// "@#$<plain length>:<text>\n" (PELMWebTraceCipher), and not at all on the
// console. No destination, a name that does not fit in kMaxFileName bytes
// with its terminator, a file that cannot be opened or a failed write turn
// the output off for good, silently.
//
// Thread-safe: one write at a time, so that lines never interleave.
#pragma once

#include <cstddef>
#include <string>

#include "KORTypes.h"

class PELMWEB_EXPORT PELMWebTraceOutput final {
 public:
  // The length that asks for the data's length up to its first zero byte.
  static constexpr unsigned int kCountedLength = 0xFFFFFFFFu;
  // The room of a trace file name, with its terminator.
  static constexpr std::size_t kMaxFileName = 4096;

  enum class Destination { kNone, kConsole, kFile };

  PELMWebTraceOutput() = delete;

  // Writes `length` bytes of `data` (or up to its first zero byte for
  // kCountedLength), enciphered when `encoded` is not 0. Null data does
  // nothing (and chooses no destination).
  static void WriteTraceOutput(unsigned char encoded, const char* data, unsigned int length);

  // The enciphered line of `length` bytes: "@#$<length>:<text>\n". Empty when
  // the key setting is not a key.
  static std::string EncodeTraceData(const char* data, std::size_t length);

  // The destination that the environment names now, and for kFile its file
  // name (kNone as well when the name does not fit in kMaxFileName bytes).
  static Destination ChooseDestination(std::string& fileName);

  // Whether the output is still on (true until a write has turned it off).
  static bool IsEnabled();
};
