/*
 * Keeps a table of memory buffers keyed by address, so that an address arriving as text leads to
 * bytes only if that buffer was registered. Register adds an entry and returns its address as
 * text, Lookup checks address and size, and ReadStreamAddress takes a whole stream address apart
 * with their help. Entries leave through Release if the table owns the bytes and through
 * Unregister if it does not. One mutex guards every access to the table.
 */
#include "PELMWebMemoryBufferRegistry.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace {

struct Entry {
  unsigned char* bytes;
  int size;
  // Owned bytes must come from new[], because Release frees them with delete[].
  bool owned;
};

std::mutex& Mutex() {
  // Built on first use, so the order in which static objects are initialised does not matter.
  static std::mutex mutex;
  return mutex;
}

std::map<std::uintptr_t, Entry>& Table() {
  static std::map<std::uintptr_t, Entry> table;
  return table;
}

// Reads hexadecimal with or without 0x: "0x1F" gives 1 * 16 + 15 = 31. A bare "0x" fails, since
// the prefix is skipped only if something follows and x is no digit.
bool ParseAddress(const KORUnicodeString& text, std::uintptr_t& address) {
  const std::string s = text.ToUTF8();
  if (s.empty() || s.size() > 2 + 2 * sizeof(std::uintptr_t)) return false;
  std::size_t i = (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) ? 2 : 0;
  if (i == s.size()) return false;
  std::uintptr_t value = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    value = value * 16 + static_cast<std::uintptr_t>(digit);
  }
  address = value;
  return true;
}

}  // namespace

bool PELMWebMemoryBufferRegistry::ParseSize(const KORUnicodeString& text, int& size) {
  const std::string s = text.ToUTF8();
  // Ten digits are enough for INT32_MAX and cannot overflow the long long; 2147483648 passes here
  // and is refused below.
  if (s.empty() || s.size() > 10) return false;
  long long value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > INT32_MAX) return false;
  size = static_cast<int>(value);
  return true;
}

KORUnicodeString PELMWebMemoryBufferRegistry::Register(unsigned char* bytes, int size, bool owned) {
  // An empty string means refusal, and the caller then still has the bytes to free. A size of zero
  // is accepted.
  if (bytes == nullptr || size < 0) return KORUnicodeString();
  std::lock_guard lock(Mutex());
  const auto key = reinterpret_cast<std::uintptr_t>(bytes);
  // emplace does not overwrite, so registering an address twice fails and keeps the first entry.
  if (!Table().emplace(key, Entry{bytes, size, owned}).second) return KORUnicodeString();
  char text[2 + 2 * sizeof(void*) + 8];
  std::snprintf(text, sizeof text, "%p", static_cast<void*>(bytes));
  return KORUnicodeString(text);
}

bool PELMWebMemoryBufferRegistry::Lookup(const KORUnicodeString& addressText, int size, const unsigned char*& bytes) {
  std::uintptr_t key = 0;
  if (size < 0 || !ParseAddress(addressText, key)) return false;
  std::lock_guard lock(Mutex());
  auto it = Table().find(key);
  // Asking for fewer bytes than registered is allowed. The lock ends with this call, so the buffer
  // must stay registered while the caller reads it.
  if (it == Table().end() || size > it->second.size) return false;
  bytes = it->second.bytes;
  return true;
}

bool PELMWebMemoryBufferRegistry::Release(const KORUnicodeString& addressText) {
  std::uintptr_t key = 0;
  if (!ParseAddress(addressText, key)) return false;
  unsigned char* bytes = nullptr;
  {
    std::lock_guard lock(Mutex());
    auto it = Table().find(key);
    if (it == Table().end() || !it->second.owned) return false;
    bytes = it->second.bytes;
    Table().erase(it);
  }
  // Freed outside the lock; the entry is already gone, so no Lookup can hand out the pointer any
  // more.
  delete[] bytes;
  return true;
}

bool PELMWebMemoryBufferRegistry::Unregister(const KORUnicodeString& addressText) {
  std::uintptr_t key = 0;
  if (!ParseAddress(addressText, key)) return false;
  std::lock_guard lock(Mutex());
  auto it = Table().find(key);
  // Owned entries are refused, as dropping one here would leak its bytes.
  if (it == Table().end() || it->second.owned) return false;
  Table().erase(it);
  return true;
}

HRESULT PELMWebMemoryBufferRegistry::ReadStreamAddress(const KORUnicodeString& stream, const unsigned char*& bytes,
                                                       int& size, KORUnicodeString& modelAddress) {
  const KORUnicodeString prefix("stream://");
  if (stream.SubString(0, prefix.GetLengthInChar()).Compare(prefix) <= 0) return E_FAIL;
  const int start = prefix.GetLengthInChar();
  const int bar1 = stream.SearchSubString("|", start);
  if (bar1 < 0) return E_FAIL;
  const int bar2 = stream.SearchSubString("|", bar1 + 1);
  if (bar2 < 0) return E_FAIL;
  int count = 0;
  if (!ParseSize(stream.SubString(start, bar1 - start), count)) return E_FAIL;
  const unsigned char* found = nullptr;
  if (!Lookup(stream.SubString(bar1 + 1, bar2 - bar1 - 1), count, found)) return E_FAIL;
  bytes = found;
  size = count;
  modelAddress = stream.SubString(bar2 + 1, stream.GetLengthInChar() - bar2 - 1);
  return S_OK;
}
