// PELMWebSTLCheck: tells ASCII from binary STL data before it is parsed, and
// refuses binary data whose triangle count does not fit its size, so that
// the parser only sees data it can read. Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <string>

class PELMWebSTLCheck final {
 public:
  PELMWebSTLCheck() = delete;

  // The header of binary STL: 80 free bytes, then the triangle count as a
  // 32-bit little-endian integer; each triangle then takes 50 bytes.
  static constexpr std::size_t kBinaryHeaderSize = 84;
  static constexpr std::size_t kBinaryTriangleSize = 50;

  // Checks the `size` bytes at `data`. True when they may be parsed, with
  // `parseSize` the number of leading bytes to hand the parser (binary data
  // followed by extra bytes is cut after its last triangle). False with a
  // reason in `error` for data that is empty, too short for any STL,
  // binary with no triangle, or binary with fewer bytes than its triangle
  // count needs.
  static bool Check(const char* data, std::size_t size, std::size_t& parseSize, std::string& error);
};
