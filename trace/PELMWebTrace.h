// PELMWebTrace: the trace facility of the viewer. Modules write diagnostic
// text under an item name and a priority; nothing is traced unless the
// environment variable "KOBALOUTPUT" held a non-empty value at the first
// call. When it did, the facility makes the trace dialog (PELMWebTraceDialog)
// on the main document, where the user picks the items traced and up to which
// priority; messages of those items go to the trace output
// (PELMWebTraceOutput): priority 1 as plain bytes, any other priority
// enciphered.
//
//   PELMWebTrace::Print("PELMWebSelector", 2, "picked %d objects\n", count);
//
// Thread-safe: the one-time test and the dialog's making happen once, and
// writes never interleave. The host must not destroy the main document while
// other threads trace.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <mutex>

#include "KORTypes.h"
#include "KORUnicodeString.h"

class PELMWebTraceDialog;

class PELMWEB_EXPORT PELMWebTrace final {
 public:
  // The room of a formatted message, with its terminator.
  static constexpr std::size_t kFormatBufferSize = 16384;

  PELMWebTrace() = delete;

  // Formats the message with the C formatting rules and traces it under item
  // `name` with `priority`: written when the item is selected and its
  // priority is `priority` or more. A message longer than the buffer is cut
  // at a UTF-8 character boundary; a format that fails writes nothing.
  static void Print(const KORUnicodeString& name, int priority, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  // Traces the `length` bytes at `data` the same way. A negative length or
  // null data writes nothing.
  static void PrintData(const KORUnicodeString& name, int priority, const char* data, int length);
  // Formats the message and hands it straight to the output, enciphered when
  // `encoded` is not 0, without item, priority or dialog. Does nothing when
  // tracing is off.
  static void PrintDefault(unsigned char encoded, const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The trace dialog once made (borrowed; it belongs to its document), null
  // before.
  static PELMWebTraceDialog* GetTraceDialog() { return _traceDialog.load(std::memory_order_acquire); }
  // Whether "KOBALOUTPUT" asked for tracing (tested at the first call of any
  // operation of this class).
  static bool IsTraceAllowed();

 private:
  friend class PELMWebTraceDialog;

  // Tests the output request once and makes the dialog when needed.
  static void Init();
  static void TestOutputRequest();
  static void MakeDialog();
  // Called by the dialog as it goes: a later call makes a new one.
  static void DialogGone(PELMWebTraceDialog* dialog);
  // Formats the message and hands it to the output.
  [[gnu::noinline]] static void FormatAndWrite(unsigned char encoded, const char* format, va_list args);

  static std::atomic<unsigned char> _inited;
  static std::atomic<unsigned char> _traceAllowed;
  static std::atomic<PELMWebTraceDialog*> _traceDialog;
  static std::once_flag _initOnce;
  static std::mutex _dialogLock;
};
