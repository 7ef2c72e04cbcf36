// PELMWebByteRemap: replaces every byte of a buffer by its entry in a table
// of 256, with 256-bit lookups on processors that have them; the Huffman
// coder and decoder use it for codes that are all 8 bits long.
//
// Thread-safety: no state; calls may run at once.
#pragma once

#include <cstddef>

class PELMWebByteRemap final {
 public:
  PELMWebByteRemap() = delete;

  // out[i] = table[in[i]] for i below `n`; `in` and `out` may be the same
  // buffer, not otherwise overlapping ones.
  static void Apply(const unsigned char* table, const unsigned char* in, std::size_t n, unsigned char* out);
};
