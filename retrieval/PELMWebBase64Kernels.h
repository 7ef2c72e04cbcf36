// PELMWebBase64Kernels: the block coders behind PELMWebViewerBase64, writing
// into buffers of the caller's, for callers that code a stream block by
// block (the tool) or reuse their buffers. Two paths with the same results:
// the portable one, which is also the reference, and one with 256-bit vector
// instructions, chosen at run time on processors that have them.
//
// Thread-safety: no state of their own beyond a DecodeState the caller
// keeps; concurrent calls on different states are safe.
#pragma once

#include <cstddef>

#include "KORTypes.h"

class PELMWEB_EXPORT PELMWebBase64Kernels final {
 public:
  enum class Path { kPortable, kVector };

  // The chars of a group of four that a decode has taken but not finished;
  // a stream decoded block by block carries them from one call to the next.
  struct DecodeState {
    unsigned char chars[4] = {};
    int taken = 0;
  };

  PELMWebBase64Kernels() = delete;

  // The fastest path this processor runs.
  static Path Best();
  // Whether this processor runs `path`.
  static bool Available(Path path);

  // Writes the 4 * ceil(n / 3) chars of the Base64 text of the `n` bytes at
  // `in` to `out` (no terminating zero), the last group padded with "=".
  // A stream coded block by block gives the text of the whole when every
  // block but the last holds a multiple of 3 bytes.
  // REQUIRES: `path` is available.
  static void Encode(const unsigned char* in, std::size_t n, char* out, Path path = Best());

  // Decodes the `n` chars at `in`, continuing the groups of `state`, and
  // gives the number of bytes written to `out`. The rule: "=" is always
  // taken (with the value 127, so that in the first or second place of a
  // group it reads as 63); any other char outside the alphabet, bytes of 128
  // and more included, is skipped; each group of four taken chars gives 1
  // byte when its third char is "=", else 2 when its fourth is "=", else 3.
  // Taken chars of an unfinished group stay in `state` (one to three are
  // left there at the end of a text, and dropped by the caller).
  // REQUIRES: `out` holds 3 * ((state.taken + n) / 4) + 1 bytes (the byte
  // after the decoded ones may be overwritten); `path` is available.
  static std::size_t Decode(DecodeState& state, const unsigned char* in, std::size_t n, unsigned char* out,
                            Path path = Best());
};
