// PELMWebSocketBaseException: the one error type of the container channel
// (PELMWebSocketBase). It carries one message text; copies share the text,
// which goes with the last copy. A message made without text reads
// "Unspecified error". A wrapped message is the outer text, "\r\n", then the
// inner exception's text.
//
// The exception never leaves an operation that uses the channel: its users
// catch it and turn it into a result code. Copies may be used from several
// threads (the shared text is immutable).
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "KORTypes.h"

class PELMWEB_EXPORT PELMWebSocketBaseException final : public std::exception {
 public:
  // `text` null: "Unspecified error".
  explicit PELMWebSocketBaseException(const char* text = nullptr);
  // Outer text (null: "Unspecified error"), "\r\n", the inner text.
  PELMWebSocketBaseException(const char* outer, const PELMWebSocketBaseException& inner);

  // The message, zero-terminated; valid as long as a copy lives.
  const char* GetMessage() const noexcept { return _text->c_str(); }
  const char* what() const noexcept override { return GetMessage(); }

 private:
  std::shared_ptr<const std::string> _text;
};
