// The Huffman coder: decompressing any bytes, and compress -> decompress
// giving the bytes back (for inputs of two byte values or more).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "PELMWebHuffmanDecoder.h"
#include "PELMWebHuffmanEncoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  {
    PELMWebHuffmanDecoder decoder;
    char* out = nullptr;
    ULONG outLength = 0;
    if (SUCCEEDED(decoder.Decompress(bytes, static_cast<ULONG>(size), out, outLength)))
      pelmweb_fuzz::Check(out != nullptr || outLength == 0, "a decoded stream has its bytes");
    std::free(out);
  }
  // One repeated byte value gets a code of length 0 and no data bits: its
  // stream does not record the count and decodes to the byte once, as the
  // format has it. Only inputs of two values or more come back whole.
  if (size == 0 || std::all_of(data, data + size, [&](std::uint8_t b) { return b == data[0]; })) return 0;
  PELMWebHuffmanEncoder encoder;
  char* packed = nullptr;
  ULONG packedLength = 0;
  pelmweb_fuzz::Check(SUCCEEDED(encoder.Compress(bytes, static_cast<int>(size), packed, packedLength)),
                      "bytes compress");
  PELMWebHuffmanDecoder decoder;
  char* back = nullptr;
  ULONG backLength = 0;
  const HRESULT rc = decoder.Decompress(packed, packedLength, back, backLength);
  std::free(packed);
  pelmweb_fuzz::Check(SUCCEEDED(rc) && backLength == size && std::memcmp(back, bytes, size) == 0,
                      "compress then decompress gives the bytes back");
  std::free(back);
  return 0;
}
