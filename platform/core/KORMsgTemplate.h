// A message text split into literal pieces and parameter references, built
// once when a catalog is read and filled in on every message. Immutable once
// parsed, so one template may be filled by any number of threads at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "KORUnicodeString.h"

namespace kor {

class MsgTemplate {
 public:
  // How the text is read: a catalog text takes the backslash escapes "\n",
  // "\t", "\s" (a blank), "\\" and "\/" (a slash that starts no parameter);
  // a default text given in code is taken as it is, parameters apart.
  enum class Escapes { kCatalog, kNone };

  MsgTemplate() = default;

  // Parses UTF-8 `text`. A parameter is "/p" followed by decimal digits,
  // "/p1" being the first. Gives false and sets `*error` for an unknown
  // escape or a backslash at the end (only with Escapes::kCatalog).
  static bool Parse(std::string_view text, Escapes escapes, MsgTemplate* out, std::string* error);

  // The text with parameter n replaced by parameters[n - 1]. A reference to
  // a parameter that was not given keeps its placeholder text ("/p3").
  // `parameters` may be null when `count` is 0 or less.
  KORUnicodeString Fill(const KORUnicodeString* parameters, int count) const;

 private:
  struct Piece {
    std::u16string literal;      // used when parameter is 0
    int parameter = 0;           // 1-based parameter number; 0 for a literal
    std::u16string placeholder;  // the reference as written, for a missing parameter
  };
  std::vector<Piece> _pieces;
};

}  // namespace kor
