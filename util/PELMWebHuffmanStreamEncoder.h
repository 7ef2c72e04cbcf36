// PELMWebHuffmanStreamEncoder: the Huffman coder of PELMWebHuffmanEncoder for
// a text given in pieces, so that the text never has to be held whole: a
// first pass counts its bytes, which fixes the code and the stream's length,
// and a second pass gives the same bytes again, in pieces of any sizes, and
// writes the stream (described in PELMWebHuffmanEncoder.h) into one buffer.
// The stream is the one PELMWebHuffmanEncoder::Compress gives for the whole
// text.
//
// Not thread-safe: one object per text; objects are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "KORTypes.h"

class PELMWEB_EXPORT PELMWebHuffmanStreamEncoder final {
 public:
  PELMWebHuffmanStreamEncoder();
  PELMWebHuffmanStreamEncoder(const PELMWebHuffmanStreamEncoder&) = delete;
  PELMWebHuffmanStreamEncoder& operator=(const PELMWebHuffmanStreamEncoder&) = delete;
  ~PELMWebHuffmanStreamEncoder();

  // First pass: counts `n` more bytes of the text.
  void Count(const unsigned char* bytes, std::size_t n);

  // Ends the first pass: builds the code and gives the stream's length.
  // E_FAIL when no byte was counted, the stream would pass 4 GB, or a code
  // would be too long to pack (inputs of 32-bit length never have one).
  HRESULT Start(std::uint64_t& streamLength);

  // Second pass. Begin writes the stream's start into `stream`, which holds
  // the streamLength bytes Start gave and must outlive Finish; Pack codes `n`
  // more bytes of the text; Finish writes the stream's end. A large stream
  // buffer is asked to be backed by huge pages (a hint only: it is still
  // the caller's, freed as it was allocated).
  // REQUIRES: Start gave S_OK.
  void Begin(unsigned char* stream);
  void Pack(const unsigned char* bytes, std::size_t n);
  // E_FAIL when the bytes given to Pack were not those counted, in another
  // order at most (the stream then is not to be used); nothing is ever
  // written past the stream's length.
  HRESULT Finish();

 private:
  friend class PELMWebHuffmanEncoder;
  // Pack without the recount that lets Finish check the second pass, for
  // bytes known to be the counted ones.
  void PackCounted(const unsigned char* bytes, std::size_t n);

  struct State;
  std::unique_ptr<State> _state;
};
