// PELMWebByteRemap: replaces every byte of a buffer by its entry in a table
// of 256, with vector lookups on processors that have them (chosen at run
// time: 64-byte permutes with AVX-512 VBMI, 32-byte nibble lookups with
// AVX2, else eight bytes a step); the Huffman coder and decoder use it for
// codes that are all 8 bits long.
//
// Thread-safety: calls may run at once; SetKernel is for tests and
// benchmarks (an atomic choice that calls under way may or may not see).
#pragma once

#include <cstddef>

#include "KORTypes.h"

class PELMWEB_EXPORT PELMWebByteRemap final {
 public:
  PELMWebByteRemap() = delete;

  enum class Kernel { kScalar, kAvx2, kAvx512Vbmi };

  // out[i] = table[in[i]] for i below `n`; `in` and `out` may be the same
  // buffer, not otherwise overlapping ones.
  static void Apply(const unsigned char* table, const unsigned char* in, std::size_t n, unsigned char* out);

  // The best kernel this processor runs.
  static Kernel BestKernel();
  // The kernel Apply uses (BestKernel unless SetKernel chose another).
  static Kernel ActiveKernel();
  // Makes Apply use `kernel`, or the best one this processor runs when it
  // does not run `kernel`; gives the kernel used before.
  static Kernel SetKernel(Kernel kernel);
  // "avx512vbmi", "avx2" or "scalar".
  static const char* KernelName(Kernel kernel);
};
