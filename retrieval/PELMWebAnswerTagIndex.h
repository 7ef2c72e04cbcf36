// PELMWebAnswerTagIndex: the places of the tag openings ("<") of one
// answer's text, found once (as the text is decoded), so that the readers
// of the answer's fields find the first occurrence of a tag among those
// places instead of searching the whole text again for every field. A
// large answer is then searched once, however many fields are read, and a
// field it does not hold costs no pass over it.
//
// At most kMaxPlaces places are kept; past the last place kept, finding
// searches the text itself, so that every result is the plain search's.
// While a Scope lives, the readers of PELMWebViewerXMLTools called on this
// thread with the text the index was bound to use it. A value type; not
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KORTypes.h"
#include "KORUnicodeString.h"

class PELMWEB_EXPORT PELMWebAnswerTagIndex {
 public:
  static constexpr std::size_t kMaxPlaces = 4096;

  // An index of nothing: bound to no text, never used.
  PELMWebAnswerTagIndex() = default;

  // Forgets every place and the binding.
  void Clear();
  // Notes the places of "<" among the units [from, to) of `units`, which
  // follow those noted before (from is where the last call ended, 0 at
  // first).
  void Note(const char16_t* units, std::size_t from, std::size_t to);
  // Ties the index to `text`, the text whose units were noted (all of them:
  // otherwise the index is not used).
  void Bind(const KORUnicodeString& text);

  // The first position at or after `from` where the ASCII text `what`
  // occurs in `text`, -1 when none does: what `text`.SearchSubString gives
  // (found among the places when `what` is a tag, starting with "<").
  // REQUIRES: IsFor(text).
  int Find(const KORUnicodeString& text, const char* what, int from) const;
  // True when the index was bound to `text` as it is now.
  bool IsFor(const KORUnicodeString& text) const;

  // Makes the readers of this thread use `index` for `text` while it
  // lives (nothing when the index is not bound to `text`); scopes nest.
  class PELMWEB_EXPORT Scope {
   public:
    Scope(const PELMWebAnswerTagIndex& index, const KORUnicodeString& text);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    const Scope* _outer;
    const PELMWebAnswerTagIndex* _index;
    const KORUnicodeString* _text;
    friend class PELMWebAnswerTagIndex;
  };
  // The index a Scope of this thread gives for `text`, or null.
  static const PELMWebAnswerTagIndex* InUseFor(const KORUnicodeString& text);

 private:
  std::vector<std::uint32_t> _places;
  // Every "<" before this position is in _places.
  std::size_t _complete = 0;
  // Units noted so far.
  std::size_t _noted = 0;
  // The text bound to: its units' address and count then.
  const char16_t* _boundUnits = nullptr;
  std::size_t _boundSize = 0;
  bool _bound = false;
};
