/*
 * Shows a notice by recording it in the dialog and handing it to a process-wide sink, or to
 * standard error when none is installed. Title, message and count are updated before the sink
 * runs, so it can read them from the dialog it receives.
 */
#include "KORDlgNotify.h"

#include <cstdio>
#include <string>
#include <utility>

KOR_IMPLEMENT_CLASS(KORDlgNotify, KORTypeOfClassImplementation, KORDialog, "KORNull")

namespace {

KORDlgNotify::NoticeSink& InstalledSink() {
  static auto* const sink = new KORDlgNotify::NoticeSink();
  return *sink;
}

void WriteToStandardError(const KORUnicodeString& message, const KORUnicodeString& title) {
  const std::string line = title.ToUTF8() + ": " + message.ToUTF8() + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

KORDlgNotify::KORDlgNotify(KORDialog* parent, const KORString& name, int style) : KORDialog(parent, name, style) {}

void KORDlgNotify::DisplayBlocked(const KORUnicodeString& message, const KORUnicodeString& title) {
  SetTitle(title);
  _message = message;
  ++_displayCount;
  // A copy: the sink may install another one while it runs.
  const NoticeSink sink = InstalledSink();
  if (sink)
    sink(*this, message, title);
  else
    WriteToStandardError(message, title);
}

// Returns the previous sink so that a caller can put it back; an empty sink restores output to
// standard error.
KORDlgNotify::NoticeSink KORDlgNotify::SetNoticeSink(NoticeSink sink) {
  return std::exchange(InstalledSink(), std::move(sink));
}
