// KORDlgNotify: a notification window that shows a message to the user.
// Headless: DisplayBlocked returns at once, after handing the message and the
// title to the process-wide notice sink. The default sink writes one line,
// "title: message", on the standard error; a host or a test installs its own
// with SetNoticeSink. Ownership as for every dialog (KORDialog.h); not
// thread-safe: the sink is called on the calling (user-interface) thread.
#pragma once

#include <functional>

#include "KORDialog.h"

class KOR_EXPORT KORDlgNotify : public KORDialog {
  KOR_DECLARE_CLASS(KORDlgNotify)
 public:
  // Receives every message shown, with the window showing it.
  using NoticeSink =
      std::function<void(const KORDlgNotify& window, const KORUnicodeString& message, const KORUnicodeString& title)>;

  KORDlgNotify(KORDialog* parent, const KORString& name, int style = 0);

  // Shows `message` under `title`: the window's title becomes `title` and the
  // sink receives both. Returns when the user has seen it (at once here).
  void DisplayBlocked(const KORUnicodeString& message, const KORUnicodeString& title);
  // The last message shown, and how many were.
  const KORUnicodeString& GetMessage() const { return _message; }
  int GetDisplayCount() const { return _displayCount; }

  // Installs `sink` (empty: the default sink) and gives the one it replaces
  // (empty when that was the default).
  static NoticeSink SetNoticeSink(NoticeSink sink);

 protected:
  ~KORDlgNotify() override = default;

 private:
  KORUnicodeString _message;
  int _displayCount = 0;
};
