#include "PELMWebHuffmanStreamEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "PELMWebHuffmanEncoder.h"
#include "PELMWebHuffmanTestInputs.h"

namespace {

using Bytes = std::vector<unsigned char>;

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The stream of `counted`, packing `packed` in pieces of `piece` bytes; empty
// when Start or Finish refuses. The buffer has a guard after the stream.
Bytes Stream(const std::string& counted, const std::string& packed, std::size_t piece, bool* guardIntact = nullptr) {
  PELMWebHuffmanStreamEncoder encoder;
  for (std::size_t at = 0; at < counted.size(); at += piece)
    encoder.Count(U(counted) + at, std::min(piece, counted.size() - at));
  std::uint64_t length = 0;
  if (FAILED(encoder.Start(length))) return {};
  Bytes buffer(length + 16, 0xEE);
  encoder.Begin(buffer.data());
  for (std::size_t at = 0; at < packed.size(); at += piece)
    encoder.Pack(U(packed) + at, std::min(piece, packed.size() - at));
  const HRESULT rc = encoder.Finish();
  if (guardIntact)
    *guardIntact = std::all_of(buffer.end() - 16, buffer.end(), [](unsigned char b) { return b == 0xEE; });
  if (FAILED(rc)) return {};
  buffer.resize(length);
  return buffer;
}

TEST(PELMWebHuffmanStreamEncoder, PiecesGiveTheStreamOfTheWhole) {
  std::uint32_t seed = 1;
  for (const auto& d : pelmweb_test::kDistributions) {
    // 300001 bytes: counted and packed by pairs as a whole, one code at a
    // time in pieces of one byte.
    for (const std::size_t size : {1u, 9u, 1000u, 70000u, 300001u}) {
      const std::string input = pelmweb_test::MakeInput(d.distribution, size, seed++);
      const Bytes whole = pelmweb_test::HuffmanCompress(input);
      for (const std::size_t piece : {1u, 7u, 64u, 4096u, 1u << 20}) {
        SCOPED_TRACE(std::string(d.name) + " / " + std::to_string(size) + " / " + std::to_string(piece));
        EXPECT_EQ(Stream(input, input, piece), whole);
      }
    }
  }
}

// A second pass that differs from the first is refused and never writes past
// the stream.
TEST(PELMWebHuffmanStreamEncoder, RefusesASecondPassThatDiffers) {
  std::mt19937 rng(2);
  std::string text(5000, 'a');
  for (char& c : text) c = "abcdefgh"[rng() % 8];
  std::string random(5000, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  std::string longText(300000, 'a');
  for (char& c : longText) c = "abcdefgh"[rng() % 8];
  std::string longOther = longText;
  longOther[150001] = 'z';
  std::swap(longOther[7], longOther[200000]);
  const struct {
    std::string counted, packed;
  } rows[] = {
      {text, text + "a"},      // longer
      {text, text.substr(1)},  // shorter
      {text, text + "z"},      // a byte that has no code
      {text, std::string(5000, 'h')},
      {random, random + random},  // the byte-remap path
      {random, random.substr(9)},
      {longText, longOther},  // packed by pairs, a byte that has no code
      {longText, longText.substr(0, 299999) + "h"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.packed.size());
    bool guard = false;
    EXPECT_TRUE(Stream(row.counted, row.packed, 333, &guard).empty());
    EXPECT_TRUE(guard);
  }
  std::uint64_t length = 0;
  PELMWebHuffmanStreamEncoder empty;
  EXPECT_EQ(empty.Start(length), E_FAIL);
}

}  // namespace
