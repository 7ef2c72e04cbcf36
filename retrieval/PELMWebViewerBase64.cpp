#include "PELMWebViewerBase64.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "PELMWebBase64Kernels.h"
#include "PELMWebHugePages.h"

namespace {

// A new array of n chars for a result, or null when memory is short; a large
// one is asked to be backed by huge pages.
char* NewResultArray(std::size_t n) {
  char* array = new (std::nothrow) char[n];
  PELMWebHugePages::Advise(array, n);
  return array;
}

}  // namespace

PELMWebViewerBase64* PELMWebViewerBase64::_instance = nullptr;

PELMWebViewerBase64::PELMWebViewerBase64() = default;

PELMWebViewerBase64::~PELMWebViewerBase64() = default;

PELMWebViewerBase64* PELMWebViewerBase64::getInstance() {
  static std::once_flag once;
  std::call_once(once, [] { _instance = new (std::nothrow) PELMWebViewerBase64(); });
  return _instance;
}

std::int32_t PELMWebViewerBase64::encodedLength(std::int32_t inputLength) {
  if (inputLength <= 0) return 0;
  const std::int64_t length = 4 * ((std::int64_t{inputLength} + 2) / 3);
  if (length > std::numeric_limits<std::int32_t>::max()) return -1;
  return static_cast<std::int32_t>(length);
}

void PELMWebViewerBase64::encode(const char* input, std::int32_t inputLength, char*& output,
                                 std::int32_t& outputLength) {
  const PELMWebViewerBase64* codec = getInstance();
  if (!codec) return;
  codec->encodeInternal(input, inputLength, output, outputLength);
}

void PELMWebViewerBase64::decode(const char* input, std::int32_t inputLength, char*& output,
                                 std::int32_t& outputLength) {
  const PELMWebViewerBase64* codec = getInstance();
  if (!codec) return;
  codec->decodeInternal(input, inputLength, output, outputLength);
}

void PELMWebViewerBase64::encodeInternal(const char* input, std::int32_t inputLength, char*& output,
                                         std::int32_t& outputLength) const {
  output = nullptr;
  outputLength = 0;
  const std::int32_t length = input ? encodedLength(inputLength) : 0;
  if (length <= 0) return;
  // The length is exact, so the text is written straight into the array that
  // is handed out.
  char* text = NewResultArray(static_cast<std::size_t>(length) + 1);
  if (!text) return;
  PELMWebBase64Kernels::Encode(reinterpret_cast<const unsigned char*>(input), static_cast<std::size_t>(inputLength),
                               text);
  text[length] = 0;
  output = text;
  outputLength = length;
}

void PELMWebViewerBase64::decodeInternal(const char* input, std::int32_t inputLength, char*& output,
                                         std::int32_t& outputLength) const {
  output = nullptr;
  outputLength = 0;
  const std::size_t n = input && inputLength > 0 ? static_cast<std::size_t>(inputLength) : 0;
  // Room for every char of the input being taken, plus the terminating zero.
  const std::size_t capacity = 3 * (n / 4) + 1;
  char* bytes = NewResultArray(capacity);
  if (!bytes) return;
  // One to three taken chars of an incomplete last group stay in the state
  // and are dropped.
  PELMWebBase64Kernels::DecodeState state;
  const std::size_t count = n ? PELMWebBase64Kernels::Decode(state, reinterpret_cast<const unsigned char*>(input), n,
                                                             reinterpret_cast<unsigned char*>(bytes))
                              : 0;
  bytes[count] = 0;
  // Skipped characters (line breaks, say) leave a little room unused; a text
  // that was mostly not Base64 gets an array of its own size, so that the
  // caller does not hold on to a mostly empty one.
  if (capacity - (count + 1) > capacity / 8) {
    char* exact = NewResultArray(count + 1);
    if (exact) {
      std::memcpy(exact, bytes, count + 1);
      delete[] bytes;
      bytes = exact;
    }
  }
  output = bytes;
  outputLength = static_cast<std::int32_t>(count);
}
