#include "PELMWebAnswerText.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The number of bytes at the end of `data` that open a UTF-8 sequence whose
// continuation bytes have not all come (0 when the piece ends whole).
std::size_t CutSequence(const char* data, std::size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  std::size_t continuation = 0;
  while (continuation < 3 && continuation < n && (p[n - 1 - continuation] & 0xC0) == 0x80) ++continuation;
  if (continuation == n) return 0;
  const unsigned char lead = p[n - 1 - continuation];
  const std::size_t extra = (lead >= 0xC2 && lead <= 0xDF) ? 1 : (lead >= 0xE0 && lead <= 0xEF) ? 2
                            : (lead >= 0xF0 && lead <= 0xF4)                                      ? 3
                                                                                                  : 0;
  return extra > continuation ? continuation + 1 : 0;
}

}  // namespace

void PELMWebAnswerText::Start(long long announced) {
  _text = KORUnicodeString();
  _tags.Clear();
  _pendingSize = 0;
  // Never more code units than bytes (plus the cut sequence carried).
  if (announced > 0) _text.Reserve(static_cast<std::size_t>(announced) + 4);
}

void PELMWebAnswerText::Append(const char* data, std::size_t n) {
  if (n == 0) return;
  if (_pendingSize > 0) {
    // Complete the cut sequence with the first bytes of this piece.
    const std::size_t take = std::min(n, sizeof _pending - _pendingSize);
    char joined[sizeof _pending];
    std::memcpy(joined, _pending, _pendingSize);
    std::memcpy(joined + _pendingSize, data, take);
    const std::size_t joinedSize = _pendingSize + take;
    const std::size_t cut = CutSequence(joined, joinedSize);
    if (cut == joinedSize) {  // still cut (a piece of one or two bytes)
      std::memcpy(_pending, joined, joinedSize);
      _pendingSize = joinedSize;
      return;
    }
    // The sequence ends within `joined`: decode up to the start of any new
    // cut sequence, then go on after the bytes taken from this piece.
    const std::size_t whole = joinedSize - cut;
    Decode(joined, whole);
    const std::size_t used = whole - _pendingSize;  // bytes of this piece decoded
    _pendingSize = 0;
    data += used;
    n -= used;
  }
  const std::size_t cut = CutSequence(data, n);
  Decode(data, n - cut);
  std::memcpy(_pending, data + n - cut, cut);
  _pendingSize = cut;
}

void PELMWebAnswerText::Decode(const char* data, std::size_t n) {
  const std::size_t before = _text.Units().size();
  _text.AppendUTF8(data, n);
  _tags.Note(_text.Units().data(), before, _text.Units().size());
}

KORUnicodeString PELMWebAnswerText::Take() {
  if (_pendingSize > 0) Decode(_pending, _pendingSize);
  _pendingSize = 0;
  return std::exchange(_text, KORUnicodeString());
}

PELMWebAnswerTagIndex PELMWebAnswerText::TakeTags() { return std::exchange(_tags, PELMWebAnswerTagIndex()); }

KORHttpClient::BodyConsumer PELMWebAnswerText::Consumer() {
  KORHttpClient::BodyConsumer consumer;
  consumer.start = [this](long long announced) {
    Start(announced);
    return true;
  };
  consumer.data = [this](const char* data, std::size_t n) {
    Append(data, n);
    return true;
  };
  return consumer;
}
