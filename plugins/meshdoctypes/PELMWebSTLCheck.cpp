/*
 * Decides from the size, the triangle count and the opening word whether STL bytes may be parsed,
 * and how many of them. An exact binary size wins over the opening word; only then does "solid"
 * mark the data as text.
 */
#include "PELMWebSTLCheck.h"

#include <cstdint>
#include <cstring>

namespace {

// ASCII STL opens with "solid" after optional white space; binary STL may
// open with it too, so the size decides first.
bool OpensWithSolid(const char* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
  return size - i >= 5 && std::memcmp(data + i, "solid", 5) == 0;
}

// Assembled from unsigned bytes, so neither host byte order, alignment nor sign extension matters:
// 10 02 00 00 (hex) gives 528.
std::uint32_t ReadLittleEndian32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

}  // namespace

bool PELMWebSTLCheck::Check(const char* data, std::size_t size, std::size_t& parseSize, std::string& error) {
  parseSize = 0;
  if (data == nullptr || size == 0) {
    error = "the data is empty";
    return false;
  }
  if (size >= kBinaryHeaderSize) {
    const std::uint64_t count = ReadLittleEndian32(data + 80);
    // 64-bit arithmetic: a count near 2^32 must not wrap into a small size.
    const std::uint64_t needed = kBinaryHeaderSize + count * kBinaryTriangleSize;
    // Two triangles need 84 + 2 * 50 = 184 bytes.
    if (needed == size && count > 0) {
      parseSize = size;
      return true;
    }
    if (!OpensWithSolid(data, size)) {
      if (count == 0) {
        error = "the binary data holds no triangle";
        return false;
      }
      if (needed > size) {
        error = "the binary data is truncated: its header announces " + std::to_string(count) + " triangles (" +
                std::to_string(needed) + " bytes) but it holds " + std::to_string(size) + " bytes";
        return false;
      }
      // With two triangles in 200 bytes, the last 16 are left out.
      parseSize = static_cast<std::size_t>(needed);
      return true;
    }
  }
  // Only data shorter than 84 bytes can fail here; longer data without "solid" has returned above.
  if (!OpensWithSolid(data, size)) {
    error = "the data is neither ASCII STL (opening with \"solid\") nor binary STL (" + std::to_string(size) +
            " bytes, fewer than the 84 of a binary header)";
    return false;
  }
  parseSize = size;
  return true;
}
