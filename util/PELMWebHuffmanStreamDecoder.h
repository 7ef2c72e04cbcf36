// PELMWebHuffmanStreamDecoder: reads back the streams of
// PELMWebHuffmanEncoder (the stream is described in PELMWebHuffmanEncoder.h)
// a block of output at a time, from a stream held whole or read in blocks by
// a caller's reader, so that neither the stream nor what it decodes to has
// to be held whole.
//
// It accepts exactly the streams that PELMWebHuffmanDecoder::Decompress
// accepts. Most faults are found when the stream is opened; a few (data that
// ends inside a code, an output past 2^31 - 1 bytes) only at its end, after
// earlier blocks were handed out: a caller that passes blocks on must be
// ready to drop them when the end is refused.
//
// Not thread-safe: one object per stream; objects are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "KORTypes.h"

class PELMWEB_EXPORT PELMWebHuffmanStreamDecoder final {
 public:
  // Copies up to `size` bytes of the stream, from `offset` on, into `buffer`;
  // gives the count (fewer than `size` only at the stream's end), or -1 when
  // the stream cannot be read.
  using Reader = std::function<long long(std::uint64_t offset, char* buffer, std::size_t size)>;
  // Takes the next `size` decoded bytes (only valid during the call); false
  // stops the decoding.
  using Sink = std::function<bool(const char* bytes, std::size_t size)>;

  // The output a block that Decode hands out holds at most.
  static constexpr std::size_t kBlockSize = std::size_t{1} << 17;

  PELMWebHuffmanStreamDecoder();
  PELMWebHuffmanStreamDecoder(const PELMWebHuffmanStreamDecoder&) = delete;
  PELMWebHuffmanStreamDecoder& operator=(const PELMWebHuffmanStreamDecoder&) = delete;
  ~PELMWebHuffmanStreamDecoder();

  // Starts on the `length` bytes at `stream`, which must stay valid and
  // unchanged until the decoder is done with them (only read). S_OK; E_FAIL
  // when the stream's header, table or end are malformed (see
  // PELMWebHuffmanDecoder::Decompress), or memory runs out.
  HRESULT Open(const char* stream, std::uint64_t length);
  // Starts on a stream of `length` bytes that `read` gives; the reader is
  // called again as decoding goes on, with increasing offsets, and must
  // outlive the decoder's use. E_FAIL as above, or when it cannot be read.
  HRESULT Open(Reader read, std::uint64_t length);

  // Decodes the next bytes into `out` (room for `capacity`); `written`
  // receives their count, 0 only once the whole stream is decoded (then
  // End() is true). S_OK; E_FAIL when the stream is refused at its end (data
  // that ends inside a code, more than 2^31 - 1 bytes of output) or can no
  // longer be read; the decoder then stays failed.
  // E_INVALIDARG, changing nothing, for a null `out` or a capacity of 0.
  // REQUIRES: Open gave S_OK.
  HRESULT Read(char* out, std::size_t capacity, std::size_t& written);

  // Decodes the rest of the stream into `sink`, in blocks of at most
  // kBlockSize bytes. S_OK once the whole stream was decoded and accepted;
  // S_FALSE when the sink stopped it; E_FAIL as for Read.
  HRESULT Decode(const Sink& sink);

  // True once the whole stream is decoded.
  bool End() const;
  // The bytes of the stream taken so far, header and table included.
  std::uint64_t InputConsumed() const;
  // The bytes decoded so far.
  std::uint64_t OutputProduced() const;
  // A bound on the whole output (at most 2^31 - 1), known once opened.
  std::uint64_t OutputBound() const;

 private:
  HRESULT Start(std::uint64_t length);

  struct State;
  std::unique_ptr<State> _state;
};
