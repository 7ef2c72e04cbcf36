#include "PELMWebTrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KORDialog.h"
#include "KORDlgDocument.h"
#include "PELMWebTraceDialog.h"
#include "PELMWebTraceItem.h"
#include "PELMWebTraceOutput.h"
#include "PELMWebViewerDataMember.h"

std::atomic<unsigned char> PELMWebTrace::_inited{0};
std::atomic<unsigned char> PELMWebTrace::_traceAllowed{0};
std::atomic<PELMWebTraceDialog*> PELMWebTrace::_traceDialog{nullptr};
std::once_flag PELMWebTrace::_initOnce;
std::mutex PELMWebTrace::_dialogLock;

namespace {

// The length of the text vsnprintf wrote into `buffer` of `size` bytes, cut
// at a UTF-8 character boundary when the whole text did not fit; -1 when the
// format failed.
long FormattedLength(char* buffer, std::size_t size, const char* format, va_list args) {
  const int n = std::vsnprintf(buffer, size, format, args);
  if (n < 0) return -1;
  // The message is the text up to its first zero byte.
  if (static_cast<std::size_t>(n) < size) return static_cast<long>(::strnlen(buffer, static_cast<std::size_t>(n)));
  std::size_t length = size - 1;
  // Step back over the bytes of a character that did not fit whole.
  std::size_t start = length;
  while (start > 0 && (static_cast<unsigned char>(buffer[start - 1]) & 0xC0) == 0x80) --start;
  if (start > 0) {
    const auto lead = static_cast<unsigned char>(buffer[start - 1]);
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length - (start - 1) < need) length = start - 1;
  }
  buffer[length] = '\0';
  return static_cast<long>(::strnlen(buffer, length));
}

}  // namespace

void PELMWebTrace::FormatAndWrite(unsigned char encoded, const char* format, va_list args) {
  // On the stack: no allocation per message, nothing shared between threads
  // and nothing that could be gone when modules trace while the process ends.
  // A function of its own, so that filtered messages never set up the frame.
  char buffer[kFormatBufferSize];
  const long length = FormattedLength(buffer, sizeof buffer, format, args);
  if (length >= 0) PELMWebTraceOutput::WriteTraceOutput(encoded, buffer, static_cast<unsigned int>(length));
}

bool PELMWebTrace::IsTraceAllowed() {
  Init();
  return _traceAllowed.load(std::memory_order_acquire) != 0;
}

void PELMWebTrace::TestOutputRequest() {
  std::call_once(_initOnce, [] {
    const char* output = std::getenv("KOBALOUTPUT");
    if (output != nullptr && *output != '\0') _traceAllowed.store(1, std::memory_order_release);
    _inited.store(1, std::memory_order_release);
  });
}

void PELMWebTrace::Init() {
  if (_inited.load(std::memory_order_acquire) == 0) TestOutputRequest();
  if (_traceAllowed.load(std::memory_order_acquire) == 0 || _traceDialog.load(std::memory_order_acquire) != nullptr)
    return;
  MakeDialog();
}

void PELMWebTrace::MakeDialog() {
  const std::lock_guard<std::mutex> guard(_dialogLock);
  if (_traceDialog.load(std::memory_order_acquire) != nullptr) return;
  // No main document yet: a later call tries again.
  KORDlgDocument* document = PELMWebViewerDataMember::GetMainDocument();
  if (document == nullptr) return;
  auto* dialog = new PELMWebTraceDialog(document);  // the document's from now on
  _traceDialog.store(dialog, std::memory_order_release);
  if (!PELMWebViewerDataMember::IsRZV()) dialog->SetVisibility(KORDlgShow);
}

void PELMWebTrace::DialogGone(PELMWebTraceDialog* dialog) {
  PELMWebTraceDialog* expected = dialog;
  _traceDialog.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

// No exception leaves a trace call: a message that cannot be traced (an item
// that cannot be made for the lack of memory) is dropped.
void PELMWebTrace::Print(const KORUnicodeString& name, int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    Init();
    PELMWebTraceDialog* dialog = GetTraceDialog();
    // The item is made even when the message is then filtered out.
    PELMWebTraceItem* item = (dialog == nullptr || format == nullptr) ? nullptr : dialog->GetItem(name);
    if (item != nullptr && item->Accepts(priority)) FormatAndWrite(priority != 1 ? 1 : 0, format, args);
  } catch (...) {
  }
  va_end(args);
}

void PELMWebTrace::PrintData(const KORUnicodeString& name, int priority, const char* data, int length) {
  try {
    Init();
    PELMWebTraceDialog* dialog = GetTraceDialog();
    if (dialog == nullptr) return;
    PELMWebTraceItem* item = dialog->GetItem(name);
    // A negative length is no length: read as unsigned it would run far past
    // the caller's bytes.
    if (item == nullptr || !item->Accepts(priority) || data == nullptr || length < 0) return;
    PELMWebTraceOutput::WriteTraceOutput(priority != 1 ? 1 : 0, data, static_cast<unsigned int>(length));
  } catch (...) {
  }
}

void PELMWebTrace::PrintDefault(unsigned char encoded, const char* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    Init();
    if (_traceAllowed.load(std::memory_order_acquire) != 0 && format != nullptr) FormatAndWrite(encoded, format, args);
  } catch (...) {
  }
  va_end(args);
}
