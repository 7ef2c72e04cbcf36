// Helpers of the fuzz targets: a check that stops the run on a broken
// promise (a round trip that does not give its input back), and the texts
// of an input. Single-threaded, like libFuzzer's calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "KORUnicodeString.h"

namespace pelmweb_fuzz {

// Stops the run, so that libFuzzer keeps the input, when `holds` is false.
inline void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The input read as UTF-8 (invalid sequences replaced), as the library reads
// texts from outside.
inline KORUnicodeString Text(std::string_view bytes) {
  KORUnicodeString text;
  text.BuildFromUTF8(bytes.data(), static_cast<int>(bytes.size()));
  return text;
}

// Splits the input at its first zero byte: two inputs for one run.
inline std::pair<std::string_view, std::string_view> Split(std::string_view bytes) {
  const std::size_t zero = bytes.find('\0');
  if (zero == std::string_view::npos) return {bytes, std::string_view()};
  return {bytes.substr(0, zero), bytes.substr(zero + 1)};
}

}  // namespace pelmweb_fuzz
