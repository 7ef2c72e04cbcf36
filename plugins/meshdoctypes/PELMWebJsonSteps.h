// PELMWebJsonSteps: steps over JSON text without building anything, for the
// scanners of glTF that read a few members and pass over the rest: blanks,
// a string (its raw text, escapes left in), a plain token (a number or a
// word), and any value nested to any depth without recursion. Each step
// takes the position `p` in the text that ends at `end`, moves it past what
// it read and says false when the text is not that (or is cut short).
// Stateless; thread-safe.
#pragma once

#include <string_view>

class PELMWebJsonSteps final {
 public:
  PELMWebJsonSteps() = delete;

  static void Blank(const char*& p, const char* end);
  // The character `c` (after blanks): stepped over, or false and nothing
  // but the blanks stepped over.
  static bool Is(const char*& p, const char* end, char c);
  // A string (after blanks): `raw` the text between its quotes.
  static bool String(const char*& p, const char* end, std::string_view& raw);
  // A number or a word (after blanks); empty when there is none.
  static std::string_view Token(const char*& p, const char* end);
  // One value of any kind (after blanks).
  static bool Skip(const char*& p, const char* end);
};
