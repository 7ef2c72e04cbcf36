// zlib as the Huffman coder's reference: raw Huffman-only deflate (level 1)
// and inflate of its output, each into a fresh malloc'd buffer given the
// same large-page hint the coder gives its own large outputs, so that both
// sides pay the same for their fresh pages. The caller frees with free.
#pragma once

#include <zlib.h>

#include <cstdlib>
#include <string>

#include "PELMWebHugePages.h"

namespace bench_zlib {

// zlib's raw Huffman-only stream of `input`; its length in `size`.
inline unsigned char* Deflate(const std::string& input, std::size_t* size) {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_HUFFMAN_ONLY);
  const uLong bound = deflateBound(&z, static_cast<uLong>(input.size()));
  auto* out = static_cast<unsigned char*>(std::malloc(bound));
  PELMWebHugePages::Advise(out, bound);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = out;
  z.avail_out = static_cast<uInt>(bound);
  deflate(&z, Z_FINISH);
  *size = z.total_out;
  deflateEnd(&z);
  return out;
}

// The `outputSize` bytes of the raw stream at `stream`; the count made in
// `produced`.
inline unsigned char* Inflate(const unsigned char* stream, std::size_t size, std::size_t outputSize,
                              std::size_t* produced) {
  z_stream z{};
  inflateInit2(&z, -15);
  auto* out = static_cast<unsigned char*>(std::malloc(outputSize));
  PELMWebHugePages::Advise(out, outputSize);
  z.next_in = const_cast<Bytef*>(stream);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(outputSize);
  inflate(&z, Z_FINISH);
  *produced = z.total_out;
  inflateEnd(&z);
  return out;
}

}  // namespace bench_zlib
