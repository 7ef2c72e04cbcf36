// Base64: decoding any text, encode -> decode giving the bytes back, and the
// vector kernels giving the portable ones' results, on the input as it is
// and on its text wrapped in lines whose layout the input chooses.
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "PELMWebBase64Kernels.h"
#include "PELMWebViewerBase64.h"

namespace {

using Path = PELMWebBase64Kernels::Path;

struct Decoded {
  std::string bytes;
  int left = 0;
};

Decoded KernelDecode(const std::string& text, Path path) {
  PELMWebBase64Kernels::DecodeState state;
  std::string out(3 * (text.size() / 4) + 1, '\0');
  const std::size_t count =
      PELMWebBase64Kernels::Decode(state, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                   reinterpret_cast<unsigned char*>(out.data()), path);
  pelmweb_fuzz::Check(count < out.size(), "a decode stays in its buffer");
  out.resize(count);
  return Decoded{out, state.taken};
}

void CheckPathsAgree(const std::string& text) {
  if (!PELMWebBase64Kernels::Available(Path::kVector)) return;
  const Decoded vector = KernelDecode(text, Path::kVector);
  const Decoded portable = KernelDecode(text, Path::kPortable);
  pelmweb_fuzz::Check(vector.bytes == portable.bytes && vector.left == portable.left,
                      "the vector decode gives the portable decode's result");
}

// The text of `bytes` in lines: the first two input bytes choose the line
// length (1 to 160) and the break; every 8th line is one char shorter, and
// the third byte, when not zero, puts itself after the fourth line.
std::string Wrapped(const std::string& text, const std::uint8_t* data, std::size_t size) {
  static const char* const kBreaks[] = {"\n", "\r\n", "\r", "\n\n", "\r\n\r\n", "\n\r\n\r\n\r\n\r\n\r"};
  const std::size_t width = size > 0 ? 1 + data[0] % 160 : 76;
  const char* lineBreak = kBreaks[size > 1 ? data[1] % 6 : 1];
  std::string wrapped;
  std::size_t at = 0;
  for (int line = 0; at < text.size(); ++line) {
    const std::size_t take = line % 8 == 7 && width > 1 ? width - 1 : width;
    wrapped.append(text, at, take).append(lineBreak);
    at += take;
    if (line == 3 && size > 2 && data[2] != 0) wrapped += static_cast<char>(data[2]);
  }
  return wrapped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const auto length = static_cast<std::int32_t>(size);
  char* decoded = nullptr;
  std::int32_t decodedLength = 0;
  PELMWebViewerBase64::decode(bytes, length, decoded, decodedLength);
  delete[] decoded;
  CheckPathsAgree(std::string(bytes, size));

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

  const std::string wrapped = Wrapped(std::string(text.get(), static_cast<std::size_t>(encodedLength)), data, size);
  CheckPathsAgree(wrapped);
  // A char put between lines that is neither of the alphabet nor "=" is
  // skipped like the breaks.
  static const std::string kTaken = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  if (size <= 2 || data[2] == 0 || kTaken.find(static_cast<char>(data[2])) == std::string::npos)
    pelmweb_fuzz::Check(KernelDecode(wrapped, PELMWebBase64Kernels::Best()).bytes == std::string(bytes, size),
                        "wrapped text decodes to the bytes");
  return 0;
}
