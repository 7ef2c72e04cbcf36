#include "PELMWebHuffmanDecoder.h"

#include <cstdint>
#include <cstdlib>

#include "PELMWebHuffmanStreamDecoder.h"
#include "PELMWebHugePages.h"

PELMWebHuffmanDecoder::PELMWebHuffmanDecoder() = default;

PELMWebHuffmanDecoder::~PELMWebHuffmanDecoder() = default;

HRESULT PELMWebHuffmanDecoder::Decompress(const char* input, ULONG inputLength, char*& output, ULONG& outputLength) {
  output = nullptr;
  outputLength = 0;
  PELMWebHuffmanStreamDecoder decoder;
  if (input == nullptr || FAILED(decoder.Open(input, inputLength))) return E_FAIL;
  // The whole output in one buffer, decoded in one go: the bound is the
  // size of that buffer, shrunk afterwards to what was decoded.
  const std::uint64_t capacity = decoder.OutputBound();
  if (capacity == 0) return E_FAIL;  // fewer data bits than the shortest code
  auto* buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(capacity) + 1));
  if (buffer == nullptr) return E_FAIL;
  // Written once from its start to its end right after it was allocated:
  // large pages spare a trap on every 4 KB page of it.
  PELMWebHugePages::Advise(buffer, static_cast<std::size_t>(capacity));
  std::size_t used = 0;
  if (FAILED(decoder.Read(buffer, static_cast<std::size_t>(capacity), used)) || used == 0 || !decoder.End()) {
    std::free(buffer);
    return E_FAIL;
  }
  if (used < capacity) {
    if (void* smaller = std::realloc(buffer, used)) buffer = static_cast<char*>(smaller);
  }
  output = buffer;
  outputLength = static_cast<ULONG>(used);
  return S_OK;
}
