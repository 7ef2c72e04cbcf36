// KORUnicodeChar: one UTF-16 code unit of a KORUnicodeString.
#pragma once

#include "KORTypes.h"

class KORUnicodeChar {
 public:
  constexpr KORUnicodeChar() = default;
  constexpr KORUnicodeChar(char16_t unit) : _unit(unit) {}                    // NOLINT: implicit
  constexpr KORUnicodeChar(char c) : _unit(static_cast<unsigned char>(c)) {}  // NOLINT

  constexpr char16_t Unit() const { return _unit; }
  // The 8-bit character: the unit itself below 256, '?' above.
  constexpr operator char() const {  // NOLINT: implicit, as the framework's
    return _unit < 256 ? static_cast<char>(_unit) : '?';
  }
  constexpr bool operator==(const KORUnicodeChar& o) const { return _unit == o._unit; }

 private:
  char16_t _unit = 0;
};
