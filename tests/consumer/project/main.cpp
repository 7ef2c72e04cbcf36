/*
 * Builds a string, appends to it, and exits 0 only if the result matches.
 */
#include <cstdio>

#include "KORUnicodeString.h"

int main() {
  KORUnicodeString s("consumer");
  s += " ok";
  std::printf("%s\n", s.ConvertToChar());
  return s == "consumer ok" ? 0 : 1;
}
