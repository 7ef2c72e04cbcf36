// PELMWebHuffmanEncoder: the byte-oriented Huffman coder that shrinks the
// texts of archives.
//
// Compress writes a self-describing stream (multi-byte fields big-endian):
//   "HUF"; T, the table size in bytes (16 bits, 2 x leaf count); T bytes of
//   (symbol, code length) pairs, one per leaf in tree order (left subtree
//   first, which is increasing code order); the codes of the input bytes,
//   most significant bit first, the last byte filled with zero bits; the
//   number of padding bits in that last byte (0 to 7); and, when that number
//   is 0, one more byte 0x00.
// Codes are not stored: PELMWebHuffmanDecoder rebuilds them from the leaf
// order and lengths. An input of one repeated byte value gets a code of
// length 0 and no data bits, so its stream does not record its length.
//
// Each call works on state of its own: several encoders may run at once on
// different threads.
#pragma once

#include "KORTypes.h"

class PELMWEB_EXPORT PELMWebHuffmanEncoder {
 public:
  PELMWebHuffmanEncoder();
  PELMWebHuffmanEncoder(const PELMWebHuffmanEncoder&) = delete;
  PELMWebHuffmanEncoder& operator=(const PELMWebHuffmanEncoder&) = delete;
  virtual ~PELMWebHuffmanEncoder();

  // Codes the `inputLength` bytes at `input` into a new buffer allocated with
  // malloc, which `output` receives; `outputLength` receives its length. The
  // caller owns the buffer and frees it with free.
  // Gives S_OK, or E_FAIL, leaving `output` and `outputLength` untouched, when
  // `input` is null, `inputLength` is not positive, or the buffer cannot be
  // allocated.
  HRESULT Compress(const char* input, int inputLength, char*& output, ULONG& outputLength);
};
