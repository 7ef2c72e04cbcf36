// PELMWebAnswerText: the text of an answer whose UTF-8 bytes arrive in
// pieces (a transfer's body), decoded as they come into one string made
// once at the announced size, so that neither the bytes nor a second copy
// of the text are ever held whole. The result is what
// KORUnicodeString::BuildFromUTF8 gives for all the bytes at once: a
// sequence cut between two pieces is decoded with the next. The places of
// its tags are noted on the way (PELMWebAnswerTagIndex), while each piece's
// units are fresh in the processor's caches. Not thread-safe: one transfer
// fills one object.
#pragma once

#include <cstddef>

#include "KORHttpClient.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"
#include "PELMWebAnswerTagIndex.h"

class PELMWEB_EXPORT PELMWebAnswerText final {
 public:
  PELMWebAnswerText() = default;
  PELMWebAnswerText(const PELMWebAnswerText&) = delete;
  PELMWebAnswerText& operator=(const PELMWebAnswerText&) = delete;

  // Forgets what came; `announced` bytes are to come (-1: not known).
  void Start(long long announced);
  // The next piece.
  void Append(const char* data, std::size_t n);
  // The whole text (the object is then empty).
  KORUnicodeString Take();
  // The places of the tags of the text Take gave, to be bound to it where
  // it is kept (the object then holds none).
  PELMWebAnswerTagIndex TakeTags();

  // A consumer for an HTTP client that fills this object.
  KORHttpClient::BodyConsumer Consumer();

 private:
  // Appends the decoded `n` bytes at `data` and notes their tags.
  void Decode(const char* data, std::size_t n);

  KORUnicodeString _text;
  PELMWebAnswerTagIndex _tags;
  // The start of a sequence that the last piece cut (at most 3 bytes).
  char _pending[4] = {};
  std::size_t _pendingSize = 0;
};
