/*
 * Compresses in two passes over the same input: one counts it, so that the stream's length is
 * known before allocation, and the other packs it into a single buffer of that length.
 */
#include "PELMWebHuffmanEncoder.h"

#include <cstdint>
#include <cstdlib>

#include "PELMWebHuffmanStreamEncoder.h"

PELMWebHuffmanEncoder::PELMWebHuffmanEncoder() = default;

PELMWebHuffmanEncoder::~PELMWebHuffmanEncoder() = default;

HRESULT PELMWebHuffmanEncoder::Compress(const char* input, int inputLength, char*& output, ULONG& outputLength) {
  if (input == nullptr || inputLength <= 0) return E_FAIL;
  const auto* in = reinterpret_cast<const unsigned char*>(input);
  const auto n = static_cast<std::size_t>(inputLength);
  PELMWebHuffmanStreamEncoder encoder;
  encoder.Count(in, n);
  std::uint64_t length = 0;
  if (FAILED(encoder.Start(length))) return E_FAIL;
  // Never resized later: this length is also the one reported to the caller.
  auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(length)));
  if (buffer == nullptr) return E_FAIL;
  encoder.Begin(buffer);
  encoder.PackCounted(in, n);
  if (FAILED(encoder.Finish())) {
    std::free(buffer);
    return E_FAIL;
  }
  // Ownership passes to the caller only here, past the last failure.
  output = reinterpret_cast<char*>(buffer);
  outputLength = static_cast<ULONG>(length);
  return S_OK;
}
