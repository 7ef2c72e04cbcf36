// PELMWebHuffmanDecoder: reads back the streams of PELMWebHuffmanEncoder
// (the stream is described in PELMWebHuffmanEncoder.h).
//
// The codes are rebuilt from the table's leaf order and lengths; a stream
// that does not hold together is refused whole. Holds no state between
// calls; several decoders may run at once on different threads.
#pragma once

#include "KORTypes.h"

class PELMWEB_EXPORT PELMWebHuffmanDecoder {
 public:
  PELMWebHuffmanDecoder();
  PELMWebHuffmanDecoder(const PELMWebHuffmanDecoder&) = delete;
  PELMWebHuffmanDecoder& operator=(const PELMWebHuffmanDecoder&) = delete;
  virtual ~PELMWebHuffmanDecoder();

  // Decodes the `inputLength` bytes at `input` into a new buffer allocated
  // with malloc, which `output` receives; `outputLength` receives its length.
  // The caller owns the buffer and frees it with free.
  //
  // A stream whose table holds one symbol (code length 0) carries no data
  // bits and so no count: it decodes to that symbol once.
  //
  // Gives S_OK, or E_FAIL with `output` null and `outputLength` 0 when the
  // stream is malformed: no "HUF" at the start; a table size that is 0, odd,
  // above 512 or runs past the buffer; a symbol listed twice; lengths that do
  // not form a complete prefix code in the listed order (a code that leaves a
  // gap, so that some bit sequence decodes to nothing, is refused like one
  // that overlaps; one symbol must have length 0); a length above 56, which no
  // input of 32-bit length can produce; a last byte that is neither a padding
  // count of 1 to 7 nor a 0x00 after a padding count of 0; padding bits that
  // are not zero; data that is empty or ends inside a code. Also E_FAIL when
  // the output buffer cannot be allocated or would pass 2^31 - 1 bytes.
  HRESULT Decompress(const char* input, ULONG inputLength, char*& output, ULONG& outputLength);
};
