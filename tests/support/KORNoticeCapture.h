// KORNoticeCapture: records every message that notification windows show
// while it lives, instead of letting them reach the standard error, then puts
// the previous notice sink back. Not thread-safe; captures may nest.
#pragma once

#include <string>
#include <vector>

#include "KORDlgNotify.h"

namespace pelmweb_test {

struct KORNotice {
  std::string title;    // UTF-8
  std::string message;  // UTF-8
  std::string window;   // the window's name
  int style = 0;        // the window's style flags
  std::string parent;   // the window's parent's name; empty without parent
};

class KORNoticeCapture {
 public:
  KORNoticeCapture()
      : _previous(KORDlgNotify::SetNoticeSink(
            [this](const KORDlgNotify& window, const KORUnicodeString& message, const KORUnicodeString& title) {
              KORDialog* parent = window.GetParent();
              _notices.push_back(KORNotice{title.ToUTF8(), message.ToUTF8(), window.GetName().Str(), window.GetStyle(),
                                           parent ? parent->GetName().Str() : std::string()});
            })) {}
  ~KORNoticeCapture() { KORDlgNotify::SetNoticeSink(std::move(_previous)); }
  KORNoticeCapture(const KORNoticeCapture&) = delete;
  KORNoticeCapture& operator=(const KORNoticeCapture&) = delete;

  // Every notice shown so far, in order.
  const std::vector<KORNotice>& Notices() const { return _notices; }
  void Clear() { _notices.clear(); }

 private:
  KORDlgNotify::NoticeSink _previous;
  std::vector<KORNotice> _notices;
};

}  // namespace pelmweb_test
