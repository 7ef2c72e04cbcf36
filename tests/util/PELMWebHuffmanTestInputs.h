// Inputs for the Huffman coder tests: byte strings of chosen distributions,
// made from a fixed seed so that every run sees the same bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "PELMWebHuffmanEncoder.h"

namespace pelmweb_test {

// The stream the encoder makes for `input` (empty, with a failed expectation,
// when it makes none).
inline std::vector<unsigned char> HuffmanCompress(const std::string& input) {
  char* output = nullptr;
  ULONG length = 0;
  PELMWebHuffmanEncoder encoder;
  EXPECT_EQ(encoder.Compress(input.data(), static_cast<int>(input.size()), output, length), S_OK);
  if (output == nullptr) return {};
  std::vector<unsigned char> bytes(output, output + length);
  std::free(output);
  return bytes;
}

enum class ByteDistribution { kOneSymbol, kTwoSymbols, kAllBytes, kSkewed, kXmlBase64 };

struct NamedDistribution {
  ByteDistribution distribution;
  const char* name;
};

inline constexpr NamedDistribution kDistributions[] = {
    {ByteDistribution::kOneSymbol, "one symbol"},      {ByteDistribution::kTwoSymbols, "two symbols"},
    {ByteDistribution::kAllBytes, "all 256"},          {ByteDistribution::kSkewed, "skewed"},
    {ByteDistribution::kXmlBase64, "XML with Base64"},
};

inline std::string MakeInput(ByteDistribution distribution, std::size_t size, std::uint32_t seed) {
  static constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(size);
  switch (distribution) {
    case ByteDistribution::kOneSymbol:
      out.assign(size, static_cast<char>(rng() & 0xFF));
      break;
    case ByteDistribution::kTwoSymbols: {
      const char a = static_cast<char>(0x80 | (rng() & 0x7F));
      const char b = static_cast<char>(rng() & 0x7F);
      while (out.size() < size) out += (rng() % 5 == 0) ? a : b;
      if (size >= 2) {
        out[0] = a;
        out[1] = b;
        std::shuffle(out.begin(), out.end(), rng);
      }
      break;
    }
    case ByteDistribution::kAllBytes:
      while (out.size() < size) out += static_cast<char>(rng() & 0xFF);
      break;
    case ByteDistribution::kSkewed: {
      // Geometric: each byte value half as likely as the one before it.
      std::geometric_distribution<int> geometric(0.5);
      const unsigned char base = static_cast<unsigned char>(rng());
      while (out.size() < size) out += static_cast<char>(base + std::min(geometric(rng), 255));
      break;
    }
    case ByteDistribution::kXmlBase64: {
      out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XmlBase64><ArchiveName>run</ArchiveName>";
      for (int file = 0; out.size() < size; ++file) {
        out += "<FileBase64 Name=\"file" + std::to_string(file) + ".bin\">";
        const std::size_t lines = 1 + rng() % 40;
        for (std::size_t line = 0; line < lines && out.size() < size; ++line) {
          for (int i = 0; i < 76; ++i) out += kBase64[rng() % 64];
          out += '\n';
        }
        out += "</FileBase64>";
      }
      out.resize(size);
      break;
    }
  }
  return out;
}

// Byte counts 1, 1, 2, 3, 5, 8, ... (each times `scale`) over `symbols` byte
// values, in a shuffled order: the Huffman tree of such counts is a chain
// `symbols - 1` deep.
inline std::string FibonacciInput(int symbols, std::uint32_t seed, std::size_t scale = 1) {
  std::string out;
  std::uint64_t a = 1, b = 1;
  for (int s = 0; s < symbols; ++s) {
    out.append(static_cast<std::size_t>(a) * scale, static_cast<char>(0x20 + s));
    const std::uint64_t c = a + b;
    a = b;
    b = c;
  }
  std::mt19937 rng(seed);
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

}  // namespace pelmweb_test
