/*
 * Walks a position through JSON text and builds nothing: each step passes blanks first, then moves
 * p beyond what it recognised. Skip rests on the others, using String and Token for plain values
 * and a depth count for containers. No step reads at or past end, but p may have moved even when a
 * step fails.
 */
#include "PELMWebJsonSteps.h"

#include <cstddef>
#include <cstring>

void PELMWebJsonSteps::Blank(const char*& p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
}

bool PELMWebJsonSteps::Is(const char*& p, const char* end, char c) {
  Blank(p, end);
  if (p < end && *p == c) {
    ++p;
    return true;
  }
  return false;
}

bool PELMWebJsonSteps::String(const char*& p, const char* end, std::string_view& raw) {
  Blank(p, end);
  if (p >= end || *p != '"') return false;
  const char* start = ++p;
  // The closing quote is the first one not escaped: one after an even
  // number of backslashes.
  for (;;) {
    const void* found = std::memchr(p, '"', static_cast<std::size_t>(end - p));
    if (found == nullptr) return false;
    const char* quote = static_cast<const char*>(found);
    std::size_t backslashes = 0;
    while (quote - backslashes > start && quote[-1 - static_cast<std::ptrdiff_t>(backslashes)] == '\\') ++backslashes;
    p = quote + 1;
    // An even run is made of escaped backslashes, so in \\" the quote closes the string; in \" the
    // single backslash escapes it and the search goes on behind it.
    if (backslashes % 2 == 0) {
      raw = std::string_view(start, static_cast<std::size_t>(quote - start));
      return true;
    }
  }
}

std::string_view PELMWebJsonSteps::Token(const char*& p, const char* end) {
  Blank(p, end);
  const char* start = p;
  while (p < end && ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '-' ||
                     *p == '+' || *p == '.'))
    ++p;
  return std::string_view(start, static_cast<std::size_t>(p - start));
}

bool PELMWebJsonSteps::Skip(const char*& p, const char* end) {
  // The count stands in for a call stack: for [1,[2]] it goes 1, 2, 1, 0, and the loop ends at the
  // last bracket.
  std::size_t depth = 0;
  do {
    Blank(p, end);
    if (p >= end) return false;
    const char c = *p;
    if (c == '"') {
      std::string_view ignored;
      if (!String(p, end, ignored)) return false;
    } else if (c == '{' || c == '[') {
      ++depth;
      ++p;
      continue;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return false;
      --depth;
      ++p;
    } else if (c == ',' || c == ':') {
      if (depth == 0) return false;
      ++p;
      continue;
    } else if (Token(p, end).empty()) {
      return false;
    }
    // Inside a container, what follows a value is a separator or its end.
    if (depth > 0) {
      Blank(p, end);
      if (p < end && (*p == ',' || *p == ':')) ++p;
    }
  } while (depth > 0);
  return true;
}
