#include "KORUnicodeString.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "KORUtf8.h"

namespace {

// Linear-time substring search. Horspool's skip table (indexed by the low
// byte of a unit) makes the common case sublinear; when it has spent more
// than a few comparisons per text unit, the search restarts from where it
// stands with Knuth-Morris-Pratt, whose cost is linear whatever the input.
template <class It>
It SearchLinear(It first, It last, It nfirst, It nlast) {
  const std::ptrdiff_t n = last - first;
  const std::ptrdiff_t m = nlast - nfirst;
  if (m == 0 || m > n) return last;
  if (m == 1) {
    for (It it = first; it != last; ++it)
      if (*it == *nfirst) return it;
    return last;
  }
  std::array<std::ptrdiff_t, 256> skip;
  skip.fill(m);
  for (std::ptrdiff_t i = 0; i < m - 1; ++i) skip[static_cast<unsigned char>(nfirst[i])] = m - 1 - i;

  const std::ptrdiff_t budget = 4 * n + 64;
  std::ptrdiff_t spent = 0;
  std::ptrdiff_t pos = 0;
  const auto lastUnit = nfirst[m - 1];
  while (pos <= n - m) {
    const auto tail = first[pos + m - 1];
    if (tail == lastUnit) {
      std::ptrdiff_t i = m - 2;
      while (i >= 0 && first[pos + i] == nfirst[i]) --i;
      spent += m - 1 - i;
      if (i < 0) return first + pos;
    }
    ++spent;
    if (spent > budget) break;
    pos += skip[static_cast<unsigned char>(tail)];
  }
  if (pos > n - m) return last;

  // Knuth-Morris-Pratt from `pos` on.
  std::vector<std::ptrdiff_t> fail(static_cast<std::size_t>(m), 0);
  for (std::ptrdiff_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && nfirst[i] != nfirst[k]) k = fail[static_cast<std::size_t>(k - 1)];
    if (nfirst[i] == nfirst[k]) ++k;
    fail[static_cast<std::size_t>(i)] = k;
  }
  for (std::ptrdiff_t i = pos, k = 0; i < n; ++i) {
    while (k > 0 && first[i] != nfirst[k]) k = fail[static_cast<std::size_t>(k - 1)];
    if (first[i] == nfirst[k]) ++k;
    if (k == m) return first + (i - m + 1);
  }
  return last;
}

char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

char16_t LowerUnit(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
  return c;
}

char16_t UpperUnit(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 32);
  return c;
}

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

KORUnicodeString::KORUnicodeString(const char* text) {
  if (text != nullptr) _units = kor::Utf8ToUtf16(std::string_view(text));
}

KORUnicodeString::KORUnicodeString(const char* text, int byteCount) {
  if (text == nullptr || byteCount <= 0) return;
  const void* zero = std::memchr(text, 0, static_cast<std::size_t>(byteCount));
  const std::size_t len = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text)
                               : static_cast<std::size_t>(byteCount);
  _units = kor::Utf8ToUtf16(std::string_view(text, len));
}

KORUnicodeString::KORUnicodeString(KORUnicodeChar c, int count) {
  if (count > 0) _units.assign(static_cast<std::size_t>(count), c.Unit());
}

KORUnicodeString& KORUnicodeString::operator=(const char* text) {
  _units = text ? kor::Utf8ToUtf16(std::string_view(text)) : std::u16string();
  InvalidateNarrow();
  return *this;
}

KORUnicodeString KORUnicodeString::FromUTF16(std::u16string_view units) {
  KORUnicodeString s;
  s._units.assign(units);
  return s;
}

bool KORUnicodeString::operator==(const char* text) const {
  if (text == nullptr) return _units.empty();
  return std::string_view(ConvertToChar()) == std::string_view(text);
}

int KORUnicodeString::Compare(const KORUnicodeString& other) const {
  if (_units == other._units) return 2;
  if (_units.size() != other._units.size()) return 0;
  for (std::size_t i = 0; i < _units.size(); ++i)
    if (FoldAscii(_units[i]) != FoldAscii(other._units[i])) return 0;
  return 1;
}

KORUnicodeString KORUnicodeString::operator+(const KORUnicodeString& other) const {
  KORUnicodeString r;
  r._units.reserve(_units.size() + other._units.size());
  r._units = _units;
  r._units += other._units;
  return r;
}

KORUnicodeString KORUnicodeString::operator+(const char* text) const { return *this + KORUnicodeString(text); }

KORUnicodeString operator+(const char* text, const KORUnicodeString& s) { return KORUnicodeString(text) + s; }

KORUnicodeString& KORUnicodeString::operator+=(const KORUnicodeString& other) {
  _units += other._units;
  InvalidateNarrow();
  return *this;
}

KORUnicodeString& KORUnicodeString::operator+=(const char* text) {
  if (text != nullptr) kor::AppendUtf8AsUtf16(std::string_view(text), _units);
  InvalidateNarrow();
  return *this;
}

KORUnicodeString& KORUnicodeString::operator+=(KORUnicodeChar c) {
  _units.push_back(c.Unit());
  InvalidateNarrow();
  return *this;
}

KORUnicodeString& KORUnicodeString::Append(const KORUnicodeString& other) { return *this += other; }
KORUnicodeString& KORUnicodeString::Append(const char* text) { return *this += text; }

KORUnicodeString KORUnicodeString::SubString(int start, int length) const {
  KORUnicodeString r;
  if (start < 0 || length <= 0 || static_cast<std::size_t>(start) >= _units.size()) return r;
  r._units = _units.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
  return r;
}

KORUnicodeString& KORUnicodeString::Remove(int position, int count) {
  if (position < 0 || count <= 0 || static_cast<std::size_t>(position) >= _units.size()) return *this;
  _units.erase(static_cast<std::size_t>(position), static_cast<std::size_t>(count));
  InvalidateNarrow();
  return *this;
}

int KORUnicodeString::SearchSubString(const KORUnicodeString& text, int start, KORSearchMode mode) const {
  const std::u16string& needle = text._units;
  if (needle.empty() || start < 0 || static_cast<std::size_t>(start) > _units.size()) return -1;
  if (mode == KORSearchBackward) {
    // Search the reversed text for the reversed needle.
    const auto end = _units.begin() + static_cast<std::ptrdiff_t>(_units.size() - static_cast<std::size_t>(start));
    const auto rfirst = std::make_reverse_iterator(end);
    const auto rlast = _units.rend();
    const auto found = SearchLinear(rfirst, rlast, needle.rbegin(), needle.rend());
    if (found == rlast) return -1;
    const auto endOfMatch = found.base();  // one past the last unit of the match
    return static_cast<int>((endOfMatch - _units.begin()) - static_cast<std::ptrdiff_t>(needle.size()));
  }
  const char16_t* base = _units.data();
  const char16_t* last = base + _units.size();
  const char16_t* found = SearchLinear(base + start, last, needle.data(), needle.data() + needle.size());
  return found == last ? -1 : static_cast<int>(found - base);
}

KORUnicodeString& KORUnicodeString::ToLower() {
  for (char16_t& c : _units) c = LowerUnit(c);
  InvalidateNarrow();
  return *this;
}

KORUnicodeString& KORUnicodeString::ToUpper() {
  for (char16_t& c : _units) c = UpperUnit(c);
  InvalidateNarrow();
  return *this;
}

int KORUnicodeString::ReplaceAll(const KORUnicodeString& from, const KORUnicodeString& to) {
  if (from._units.empty() || _units.empty()) return 0;
  std::u16string out;
  int count = 0;
  const char16_t* base = _units.data();
  const char16_t* last = base + _units.size();
  const char16_t* cur = base;
  const char16_t* nf = from._units.data();
  const char16_t* nl = nf + from._units.size();
  while (cur < last) {
    const char16_t* hit = SearchLinear(cur, last, nf, nl);
    if (hit == last) break;
    if (count == 0) out.reserve(_units.size());
    out.append(cur, hit);
    out += to._units;
    cur = hit + from._units.size();
    ++count;
  }
  if (count == 0) return 0;
  out.append(cur, last);
  _units.swap(out);
  InvalidateNarrow();
  return count;
}

const char* KORUnicodeString::ConvertToChar() const {
  if (!_narrowValid) {
    _narrow.clear();
    kor::AppendUtf16AsUtf8(_units, _narrow);
    _narrowValid = true;
  }
  return _narrow.c_str();
}

const char16_t* KORUnicodeString::ConvertToUCChar() const { return _units.c_str(); }

int KORUnicodeString::ConvertToUTF8(char* buffer) const {
  if (buffer == nullptr) return 0;
  const char* narrow = ConvertToChar();
  const std::size_t len = _narrow.size();
  std::memcpy(buffer, narrow, len + 1);
  return static_cast<int>(len);
}

HRESULT KORUnicodeString::BuildFromUTF8(const char* bytes, int count) {
  if (count > 0 && bytes == nullptr) return E_FAIL;
  _units = count > 0 ? kor::Utf8ToUtf16(std::string_view(bytes, static_cast<std::size_t>(count))) : std::u16string();
  InvalidateNarrow();
  return S_OK;
}

std::string KORUnicodeString::ToUTF8() const {
  ConvertToChar();
  return _narrow;
}

HRESULT KORUnicodeString::ConvertToNum(int* value, const char* format) const {
  if (value == nullptr) return E_FAIL;
  const char* s = ConvertToChar();
  while (IsCSpace(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = (*s++ == '-');
  if (*s < '0' || *s > '9') return E_FAIL;
  long long v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (*s - '0');
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  *value = static_cast<int>(v);
  return S_OK;
}

HRESULT KORUnicodeString::ConvertToNum(double* value, const char* format) const {
  if (value == nullptr) return E_FAIL;
  const char* s = ConvertToChar();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s, &end);
  if (end == s) return E_FAIL;
  *value = v;
  return S_OK;
}

HRESULT KORUnicodeString::BuildFromNum(int value, const char* format) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, format ? format : "%d", value);
  if (n < 0) return E_FAIL;
  *this = buf;
  return S_OK;
}

HRESULT KORUnicodeString::BuildFromNum(double value, const char* format) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, format ? format : "%lf", value);
  if (n < 0) return E_FAIL;
  *this = buf;
  return S_OK;
}

CATULONG KORUnicodeString::ComputeHashKey() const {
  // FNV-1a over the units, then a final avalanche so that every input bit
  // reaches every output bit.
  std::uint32_t h = 2166136261u;
  for (char16_t c : _units) {
    h ^= static_cast<std::uint32_t>(c);
    h *= 16777619u;
  }
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

KORUnicodeChar KORUnicodeString::operator[](int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= _units.size()) return KORUnicodeChar();
  return KORUnicodeChar(_units[static_cast<std::size_t>(index)]);
}
