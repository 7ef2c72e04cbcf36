#include "PELMWebHuffmanEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "PELMWebHuffmanTestInputs.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The stream built the plain way: one node per symbol, qsort and merges as
// the coder does them, codes as bit texts, bits packed one by one.
Bytes ReferenceStream(const std::string& input) {
  struct Node {
    std::uint32_t count;
    unsigned char symbol;
    Node* left;
    Node* right;
  };
  std::deque<Node> nodes;
  std::vector<Node*> slots;
  for (int s = 0; s < 256; ++s) {
    nodes.push_back(Node{0, static_cast<unsigned char>(s), nullptr, nullptr});
    slots.push_back(&nodes.back());
  }
  for (char c : input) ++slots[static_cast<unsigned char>(c)]->count;
  const auto compare = [](const void* a, const void* b) {
    const auto x = static_cast<std::int32_t>((*static_cast<Node* const*>(a))->count);
    const auto y = static_cast<std::int32_t>((*static_cast<Node* const*>(b))->count);
    return x < y ? -1 : (x > y ? 1 : 0);
  };
  std::qsort(slots.data(), 256, sizeof(Node*), compare);
  std::size_t i = 0;
  while (slots[i]->count == 0) ++i;
  for (; i < 255; ++i) {
    nodes.push_back(Node{slots[i]->count + slots[i + 1]->count, 0, slots[i], slots[i + 1]});
    slots[i + 1] = &nodes.back();
    std::qsort(slots.data() + i + 1, 255 - i, sizeof(Node*), compare);
  }

  std::string codes[256];
  Bytes table;
  const std::function<void(const Node*, const std::string&)> walk = [&](const Node* n, const std::string& code) {
    if (n->left == nullptr) {
      codes[n->symbol] = code;
      table.push_back(n->symbol);
      table.push_back(static_cast<unsigned char>(code.size()));
      return;
    }
    walk(n->left, code + '0');
    walk(n->right, code + '1');
  };
  walk(slots[255], "");

  Bytes out = {'H', 'U', 'F', static_cast<unsigned char>(table.size() >> 8), static_cast<unsigned char>(table.size())};
  for (unsigned char b : table) out.push_back(b);
  std::vector<bool> bits;
  for (char c : input)
    for (char bit : codes[static_cast<unsigned char>(c)]) bits.push_back(bit == '1');
  for (std::size_t b = 0; b < bits.size(); b += 8) {
    unsigned byte = 0;
    for (std::size_t k = 0; k < 8; ++k) byte = (byte << 1) | (b + k < bits.size() && bits[b + k] ? 1 : 0);
    out.push_back(static_cast<unsigned char>(byte));
  }
  const unsigned padding = bits.size() % 8 == 0 ? 0 : 8 - bits.size() % 8;
  out.push_back(static_cast<unsigned char>(padding));
  if (padding == 0) out.push_back(0);
  return out;
}

Bytes Compress(const std::string& input) { return pelmweb_test::HuffmanCompress(input); }

TEST(PELMWebHuffmanEncoder, RefusesNullOrEmptyInput) {
  const struct {
    const char* input;
    int length;
  } rows[] = {{nullptr, 5}, {"abc", 0}, {"abc", -1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.length);
    char sentinel = 0;
    char* output = &sentinel;
    ULONG length = 77;
    PELMWebHuffmanEncoder encoder;
    EXPECT_EQ(encoder.Compress(row.input, row.length, output, length), E_FAIL);
    EXPECT_EQ(output, &sentinel);
    EXPECT_EQ(length, 77u);
  }
}

TEST(PELMWebHuffmanEncoder, WritesTheStreamsOfSmallInputs) {
  const struct {
    std::string input;
    Bytes stream;
  } rows[] = {
      // One symbol: length 0, no data, padding 0 and the trailing 0x00.
      {"a", {'H', 'U', 'F', 0x00, 0x02, 'a', 0x00, 0x00, 0x00}},
      {std::string(1000, '\0'), {'H', 'U', 'F', 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}},
      {"\xFF\xFF\xFF", {'H', 'U', 'F', 0x00, 0x02, 0xFF, 0x00, 0x00, 0x00}},
      // The rarer byte is the left leaf, code 0: 1 1 1 0 and 4 padding bits.
      {"aaab", {'H', 'U', 'F', 0x00, 0x04, 'b', 0x01, 'a', 0x01, 0xE0, 0x04}},
      // Bytes above 0x7F count as 128 to 255: 0 1 1.
      {"\x80\xFF\xFF", {'H', 'U', 'F', 0x00, 0x04, 0x80, 0x01, 0xFF, 0x01, 0x60, 0x05}},
      // Data ending on a byte boundary: padding count 0, then 0x00.
      {"aaaaaabb", {'H', 'U', 'F', 0x00, 0x04, 'b', 0x01, 'a', 0x01, 0xFC, 0x00, 0x00}},
      // c=00 b=01 a=1, listed in tree order: 1111 0101 00 and 6 padding bits.
      {"aaaabbc", {'H', 'U', 'F', 0x00, 0x06, 'c', 0x02, 'b', 0x02, 'a', 0x01, 0xF5, 0x00, 0x06}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input.substr(0, 16));
    EXPECT_EQ(Compress(row.input), row.stream);
  }
}

TEST(PELMWebHuffmanEncoder, MatchesThePlainConstruction) {
  using pelmweb_test::kDistributions;
  std::uint32_t seed = 1;
  for (const auto& d : kDistributions) {
    for (std::size_t size : {1, 2, 3, 7, 8, 9, 15, 16, 17, 255, 256, 1000, 4099, 65536, 100003}) {
      SCOPED_TRACE(std::string(d.name) + " / " + std::to_string(size));
      const std::string input = pelmweb_test::MakeInput(d.distribution, size, seed++);
      EXPECT_EQ(Compress(input), ReferenceStream(input));
    }
  }
}

TEST(PELMWebHuffmanEncoder, PacksCodesLongerThan25Bits) {
  // Fibonacci counts over 28 and 31 byte values make chains 27 and 30 deep:
  // codes past 25 bits, which overflow an accumulator of 32 bits.
  for (int symbols : {28, 31}) {
    SCOPED_TRACE(symbols);
    const std::string input = pelmweb_test::FibonacciInput(symbols, 7);
    const Bytes stream = Compress(input);
    ASSERT_GE(stream.size(), 5u);
    const std::size_t tableSize = (std::size_t{stream[3]} << 8) | stream[4];
    ASSERT_EQ(tableSize, 2u * static_cast<unsigned>(symbols));
    unsigned deepest = 0;
    for (std::size_t i = 0; i < tableSize; i += 2) deepest = std::max<unsigned>(deepest, stream[5 + i + 1]);
    EXPECT_EQ(deepest, static_cast<unsigned>(symbols - 1));
    EXPECT_EQ(stream, ReferenceStream(input));
  }
}

// Texts long enough to be counted and packed a pair of bytes at a time: each
// kind of input, codes whose longest length takes each way of joining pairs
// (4, 3, 2 or 1 pairs per flush, and none past 28 bits), with the longest
// codes spread out and in runs, all 256 byte values
// with codes of several lengths, and lengths around the steps of the pairs.
TEST(PELMWebHuffmanEncoder, PacksLongTextsAsThePlainConstruction) {
  std::vector<std::pair<std::string, std::string>> inputs;
  std::uint32_t seed = 1;
  for (const auto& d : pelmweb_test::kDistributions)
    inputs.emplace_back(d.name, pelmweb_test::MakeInput(d.distribution, 300007, seed++));
  for (const int symbols : {8, 9, 10, 11, 15, 16, 29, 30}) {
    std::string input = pelmweb_test::FibonacciInput(symbols, seed++);
    input = pelmweb_test::FibonacciInput(symbols, seed++, (300000 + input.size() - 1) / input.size());
    inputs.emplace_back("chain of " + std::to_string(symbols), input);
    // The rarest bytes first: runs of the longest codes, which fill each
    // flush as far as its bound.
    std::sort(input.begin(), input.end());
    inputs.emplace_back("sorted chain of " + std::to_string(symbols), input);
  }
  {
    // Every byte value, the first 16 far more often than the rest.
    std::mt19937 rng(seed++);
    std::string input(1100003, '\0');
    for (char& c : input) c = static_cast<char>(rng() % 4 != 0 ? rng() % 16 : rng() % 256);
    inputs.emplace_back("all 256, skewed", input);
  }
  for (const auto& [name, input] : inputs) {
    SCOPED_TRACE(name + " / " + std::to_string(input.size()));
    EXPECT_EQ(Compress(input), ReferenceStream(input));
  }
  const std::string text = pelmweb_test::MakeInput(pelmweb_test::ByteDistribution::kXmlBase64, 262144 + 17, 5);
  for (std::size_t cut = 0; cut <= 17; ++cut) {
    SCOPED_TRACE(262144 + cut);
    const std::string input = text.substr(0, 262144 + cut);
    EXPECT_EQ(Compress(input), ReferenceStream(input));
  }
}

}  // namespace
