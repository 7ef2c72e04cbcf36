/*
 * Collects the positions of "<" while text arrives in consecutive ranges, then answers tag
 * searches from that sorted list. Note must cover the whole text from 0 before Bind, which accepts
 * the text only if the counts agree. Find walks the kept places first and searches the text itself
 * only beyond the point where the list filled up. Scope objects form a per-thread linked chain on
 * the stack, which InUseFor walks from the innermost outwards.
 */
#include "PELMWebAnswerTagIndex.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

thread_local const PELMWebAnswerTagIndex::Scope* tInnermost = nullptr;

// True when the ASCII text `what` (of `n` characters) stands at `at`.
bool StandsAt(const char16_t* units, std::size_t size, std::size_t at, const char* what, std::size_t n) {
  // Needs at <= size, or the unsigned subtraction would wrap; places noted from this text satisfy
  // it.
  if (n > size - at) return false;
  for (std::size_t k = 0; k < n; ++k)
    if (units[at + k] != static_cast<unsigned char>(what[k])) return false;
  return true;
}

}  // namespace

void PELMWebAnswerTagIndex::Clear() { *this = PELMWebAnswerTagIndex(); }

void PELMWebAnswerTagIndex::Note(const char16_t* units, std::size_t from, std::size_t to) {
  // A gap or overlap sets the count to the largest size_t, so later ranges are refused too and
  // Bind fails until Clear.
  if (from != _noted || to < from) {
    // Not the continuation of what was noted: the index cannot be used.
    _noted = static_cast<std::size_t>(-1);
    return;
  }
  _noted = to;
  // Until the list fills, _complete equals from; once full, it stays at the first "<" not kept,
  // which lies before any later range.
  if (_complete < from) return;  // full already
  std::size_t i = from;
  const auto note = [&](std::size_t at) {
    if (_places.size() == kMaxPlaces) return false;
    _places.push_back(static_cast<std::uint32_t>(at));
    return true;
  };
#if defined(__SSE2__)
  // Eight units a step; most answers have few tags among many units.
  const __m128i open = _mm_set1_epi16(u'<');
  for (; i + 8 <= to; i += 8) {
    __m128i v;
    std::memcpy(&v, units + i, sizeof v);
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, open)));
    while (mask != 0) {
      // Each matching unit sets two mask bits: "<" at i + 3 sets bits 6 and 7, and 6 / 2 gives 3.
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask)) / 2;
      if (!note(at)) {
        _complete = at;
        return;
      }
      mask &= mask - 1;
      mask &= mask - 1;  // the two bytes of one unit
    }
  }
#endif
  for (; i < to; ++i)
    if (units[i] == u'<' && !note(i)) {
      _complete = i;
      return;
    }
  _complete = to;
}

void PELMWebAnswerTagIndex::Bind(const KORUnicodeString& text) {
  const std::u16string& units = text.Units();
  _bound = _noted == units.size();
  _boundUnits = units.data();
  _boundSize = units.size();
}

bool PELMWebAnswerTagIndex::IsFor(const KORUnicodeString& text) const {
  return _bound && text.Units().data() == _boundUnits && text.Units().size() == _boundSize;
}

int PELMWebAnswerTagIndex::Find(const KORUnicodeString& text, const char* what, int from) const {
  const std::u16string& units = text.Units();
  const std::size_t n = std::strlen(what);
  if (from < 0 || static_cast<std::size_t>(from) > units.size() || n == 0) return -1;
  const auto start = static_cast<std::size_t>(from);
  // Only a tag is found among the places.
  if (what[0] != '<') return text.SearchSubString(KORUnicodeString(what), from, KORSearchForward);
  // Ranges are noted in ascending order, so the places are sorted, as the binary search requires.
  for (auto it = std::lower_bound(_places.begin(), _places.end(), static_cast<std::uint32_t>(start));
       it != _places.end(); ++it)
    if (StandsAt(units.data(), units.size(), *it, what, n)) return static_cast<int>(*it);
  if (_complete >= units.size()) return -1;
  // Past the places kept: the text itself.
  return text.SearchSubString(KORUnicodeString(what), static_cast<int>(std::max(start, _complete)), KORSearchForward);
}

// Only pointers are stored, so the index and the text must outlive the scope.
PELMWebAnswerTagIndex::Scope::Scope(const PELMWebAnswerTagIndex& index, const KORUnicodeString& text)
    : _outer(tInnermost), _index(&index), _text(&text) {
  tInnermost = this;
}

PELMWebAnswerTagIndex::Scope::~Scope() { tInnermost = _outer; }

const PELMWebAnswerTagIndex* PELMWebAnswerTagIndex::InUseFor(const KORUnicodeString& text) {
  // The same string object is required, not equal contents.
  for (const Scope* s = tInnermost; s != nullptr; s = s->_outer)
    if (s->_text == &text && s->_index->IsFor(text)) return s->_index;
  return nullptr;
}
