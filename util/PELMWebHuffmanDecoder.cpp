#include "PELMWebHuffmanDecoder.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "PELMWebHuffmanStreamDecoder.h"

namespace {

// Outputs from this size on are worth large pages.
constexpr std::size_t kLargeOutput = std::size_t{8} << 20;

// A large output buffer is written once from its start to its end, right
// after it was allocated: with large pages the system makes and clears its
// memory 2 MB at a time instead of trapping on every 4 KB page, which costs
// about as much as the decoding itself. Only a hint; the pages of the
// buffer's ends are left as they are.
void AskForLargePages(char* buffer, std::size_t size) {
  if (size < kLargeOutput) return;
  const std::size_t page = 4096;
  const auto begin = (reinterpret_cast<std::uintptr_t>(buffer) + page - 1) & ~std::uintptr_t{page - 1};
  const auto end = (reinterpret_cast<std::uintptr_t>(buffer) + size) & ~std::uintptr_t{page - 1};
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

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
  AskForLargePages(buffer, static_cast<std::size_t>(capacity));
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
