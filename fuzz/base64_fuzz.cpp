// Base64: decoding any text, and encode -> decode giving the bytes back.
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "PELMWebViewerBase64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const auto length = static_cast<std::int32_t>(size);
  char* decoded = nullptr;
  std::int32_t decodedLength = 0;
  PELMWebViewerBase64::decode(bytes, length, decoded, decodedLength);
  delete[] decoded;

  char* encoded = nullptr;
  std::int32_t encodedLength = 0;
  PELMWebViewerBase64::encode(bytes, length, encoded, encodedLength);
  std::unique_ptr<char[]> text(encoded);
  if (size == 0) return 0;
  pelmweb_fuzz::Check(text != nullptr, "bytes have a Base64 text");
  char* back = nullptr;
  std::int32_t backLength = 0;
  PELMWebViewerBase64::decode(text.get(), encodedLength, back, backLength);
  std::unique_ptr<char[]> again(back);
  pelmweb_fuzz::Check(backLength == length && again && std::memcmp(again.get(), bytes, size) == 0,
                      "encode then decode gives the bytes back");
  return 0;
}
