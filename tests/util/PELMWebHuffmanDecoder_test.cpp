/*
 * Tests a Huffman decoder with streams from the encoder, streams built bit by bit and damaged
 * ones. Most go through the Decompress helper, which checks the outputs, copies the text and frees
 * the buffer. A stream is "HUF", a two-byte table size, pairs of symbol and code length in code
 * order, the data bits and a padding count. Stream writes this layout for tables the encoder might
 * not produce, and a Python reader serves as a second opinion on encoder streams.
 */
#include "PELMWebHuffmanDecoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "PELMWebHuffmanEncoder.h"
#include "PELMWebHuffmanTestInputs.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Compress(const std::string& input) { return pelmweb_test::HuffmanCompress(input); }

// Decodes `stream`; checks that a failure allocates nothing.
std::pair<HRESULT, std::string> Decompress(const Bytes& stream) {
  // Both outputs start with values that a failure has to overwrite: a non-null pointer and a
  // length of 99.
  char sentinel = 0;
  char* output = &sentinel;
  ULONG length = 99;
  PELMWebHuffmanDecoder decoder;
  const HRESULT rc = decoder.Decompress(reinterpret_cast<const char*>(stream.data()), static_cast<ULONG>(stream.size()),
                                        output, length);
  if (rc != S_OK) {
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(length, 0u);
    return {rc, {}};
  }
  EXPECT_NE(output, nullptr);
  EXPECT_GT(length, 0u);
  std::string decoded(output, length);
  // The buffer belongs to the caller and is released with free, so the text is copied out first.
  std::free(output);
  return {rc, decoded};
}

// What a round trip gives back: the input, or its byte once when the input is
// one byte value repeated, whose stream records no count.
std::string RoundTripped(const std::string& input) {
  return input.find_first_not_of(input[0]) == std::string::npos ? input.substr(0, 1) : input;
}

// A stream from table pairs and data given as a text of '0' and '1'.
Bytes Stream(const Bytes& pairs, const std::string& bits) {
  // The size counts bytes, not pairs, and goes high byte first: three pairs give 0x00 0x06.
  Bytes out = {'H', 'U', 'F', static_cast<unsigned char>(pairs.size() >> 8), static_cast<unsigned char>(pairs.size())};
  for (unsigned char b : pairs) out.push_back(b);
  for (std::size_t b = 0; b < bits.size(); b += 8) {
    unsigned byte = 0;
    // Bits fill each byte from the top; places past the end of the text become 0, which is the
    // padding.
    for (std::size_t k = 0; k < 8; ++k) byte = (byte << 1) | (b + k < bits.size() && bits[b + k] == '1' ? 1 : 0);
    out.push_back(static_cast<unsigned char>(byte));
  }
  // Ten bits take two bytes with 6 places left, so the stream ends in 6. Eight bits fill their
  // byte, and the stream ends in two zero bytes, the count and one more.
  const unsigned padding = bits.size() % 8 == 0 ? 0 : 8 - bits.size() % 8;
  out.push_back(static_cast<unsigned char>(padding));
  if (padding == 0) out.push_back(0);
  return out;
}

// A chain of `depth` + 1 leaves: symbol k has code 1^k 0 (length k + 1), and
// the last symbol, `depth`, has the all-ones code of length `depth`.
Bytes ChainPairs(unsigned depth) {
  Bytes pairs;
  for (unsigned k = 0; k < depth; ++k) {
    pairs.push_back(static_cast<unsigned char>(k));
    // For depth 3 the pairs are (0,1) (1,2) (2,3) (3,3), with the codes 0, 10, 110 and 111. The
    // last two leaves share the full depth, which makes the code complete.
    pairs.push_back(static_cast<unsigned char>(k + 1 < depth ? k + 1 : depth));
  }
  pairs.push_back(static_cast<unsigned char>(depth));
  pairs.push_back(static_cast<unsigned char>(depth));
  return pairs;
}

std::string ChainCode(unsigned depth, unsigned symbol) {
  return symbol + 1 < depth ? std::string(symbol, '1') + '0'
                            : std::string(depth - 1, '1') + (symbol == depth ? '1' : '0');
}

TEST(PELMWebHuffmanDecoder, RoundTripsInputsOfEveryKind) {
  std::uint32_t seed = 100;
  for (const auto& d : pelmweb_test::kDistributions) {
    for (std::size_t size : {1, 2, 3, 7, 8, 9, 63, 64, 65, 1000, 4096, 65537, 300000}) {
      SCOPED_TRACE(std::string(d.name) + " / " + std::to_string(size));
      const std::string input = pelmweb_test::MakeInput(d.distribution, size, seed++);
      const auto [rc, decoded] = Decompress(Compress(input));
      EXPECT_EQ(rc, S_OK);
      // Compared inside EXPECT_TRUE so that a failure doesn't print inputs of up to 300000 bytes.
      EXPECT_TRUE(decoded == RoundTripped(input));
    }
  }
}

// Outputs of several MB get a buffer of large pages.
TEST(PELMWebHuffmanDecoder, RoundTripsLargeOutputs) {
  for (const auto distribution :
       {pelmweb_test::ByteDistribution::kXmlBase64, pelmweb_test::ByteDistribution::kAllBytes}) {
    const std::string input = pelmweb_test::MakeInput(distribution, 9u << 20, 12);
    const auto [rc, decoded] = Decompress(Compress(input));
    EXPECT_EQ(rc, S_OK);
    EXPECT_TRUE(decoded == input);
  }
}

TEST(PELMWebHuffmanDecoder, RoundTripsCodesLongerThan25Bits) {
  // Fibonacci counts are the classic worst case for Huffman code lengths: each merge adds one leaf
  // to the tree built so far, which becomes a chain.
  const std::string input = pelmweb_test::FibonacciInput(31, 11);
  const auto [rc, decoded] = Decompress(Compress(input));
  EXPECT_EQ(rc, S_OK);
  EXPECT_TRUE(decoded == input);
}

TEST(PELMWebHuffmanDecoder, OneSymbolStreamGivesTheSymbolOnce) {
  // The stream of "zzzz" is that of "z": a code of length 0 records no count.
  EXPECT_EQ(Compress("zzzz"), Compress("z"));
  EXPECT_EQ(Decompress(Compress("zzzz")), std::make_pair(S_OK, std::string("z")));
}

TEST(PELMWebHuffmanDecoder, ReadsCodesUpTo56Bits) {
  // Symbols 56 and 55 both have 56 bits and part only at the last one. The six codes take 56 + 56
  // + 1 + 14 + 55 + 56 = 238 bits, so 30 bytes with 2 bits of padding.
  const std::string bits = ChainCode(56, 56) + ChainCode(56, 55) + ChainCode(56, 0) + ChainCode(56, 13) +
                           ChainCode(56, 54) + ChainCode(56, 56);
  // The brace list keeps symbol 0 as a character in the middle; a C string would end there.
  const std::string expected = {56, 55, 0, 13, 54, 56};
  EXPECT_EQ(Decompress(Stream(ChainPairs(56), bits)), std::make_pair(S_OK, expected));
  // Long codes at the start of a longer stream go through the fast loop.
  std::string many;
  std::string manyBits;
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; ++i) {
    // About a third of the symbols have codes of 41 to 56 bits (40 to 56), the others 1 to 12 bits
    // (0 to 11), so long and short codes mix.
    const unsigned symbol = rng() % 3 == 0 ? 40 + rng() % 17 : rng() % 12;
    many += static_cast<char>(symbol);
    manyBits += ChainCode(56, symbol);
  }
  EXPECT_EQ(Decompress(Stream(ChainPairs(56), manyBits)), std::make_pair(S_OK, many));
}

// With 256 codes of 8 bits each data byte is the position of its leaf in the
// table; streams of every length up to past a few vector blocks, leaves in
// table order and shuffled.
TEST(PELMWebHuffmanDecoder, DecodesEightBitCodesAsAByteRemap) {
  std::mt19937 rng(88);
  for (const bool shuffled : {false, true}) {
    Bytes symbols(256);
    for (unsigned i = 0; i < 256; ++i) symbols[i] = static_cast<unsigned char>(i);
    if (shuffled) std::shuffle(symbols.begin(), symbols.end(), rng);
    Bytes pairs;
    // Equal lengths make the codes count up in table order, so the leaf at position 5 has the code
    // 00000101 whatever its symbol is.
    for (const unsigned char symbol : symbols) pairs.insert(pairs.end(), {symbol, 8});
    for (std::size_t n : {1u, 31u, 63u, 64u, 65u, 200u, 4099u}) {
      SCOPED_TRACE(std::to_string(n) + (shuffled ? " shuffled" : " in order"));
      std::string bits, expected;
      for (std::size_t k = 0; k < n; ++k) {
        const unsigned leaf = rng() % 256;
        for (int b = 7; b >= 0; --b) bits += (leaf >> b) & 1 ? '1' : '0';
        expected += static_cast<char>(symbols[leaf]);
      }
      EXPECT_EQ(Decompress(Stream(pairs, bits)), std::make_pair(S_OK, expected));
      // A stream that ends inside a code is refused on this path too.
      EXPECT_EQ(Decompress(Stream(pairs, bits.substr(0, bits.size() - 3))).first, E_FAIL);
    }
  }
}

// Texts of mostly 6-bit codes (Base64 characters), with line breaks and rare
// characters whose codes are longer, of every length around the fast loop's
// rounds.
TEST(PELMWebHuffmanDecoder, RoundTripsTextsOfMostlySixBitCodes) {
  static constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(64);
  for (const std::size_t n : {1u, 8u, 64u, 65u, 1000u, 4097u, 100000u}) {
    for (const unsigned rare : {0u, 50u, 5000u}) {
      SCOPED_TRACE(std::to_string(n) + " / " + std::to_string(rare));
      std::string text;
      for (std::size_t i = 0; i < n; ++i) {
        // With rare at 0 the test stops before it draws a number. Otherwise a byte from 0x80 to
        // 0x87 turns up about once in that many characters, sometimes in place of a line break.
        if (rare && rng() % rare == 0)
          text += static_cast<char>(0x80 + rng() % 8);
        else
          text += i % 77 == 76 ? '\n' : kBase64[rng() % 64];
      }
      const auto [rc, decoded] = Decompress(Compress(text));
      EXPECT_EQ(rc, S_OK);
      EXPECT_TRUE(decoded == RoundTripped(text));
    }
  }
}

TEST(PELMWebHuffmanDecoder, RefusesMalformedStreams) {
  // c=00 b=01 a=1.
  const Bytes abc = {'c', 2, 'b', 2, 'a', 1};
  // 1111 is aaaa, 0101 is bb and 00 is c. The 14 bytes are 5 of header, 6 of table, 2 of data and
  // the padding count 6; the offsets changed below rest on this layout.
  const Bytes valid = Stream(abc,
                             "11110101"
                             "00");
  ASSERT_EQ(Decompress(valid), std::make_pair(S_OK, std::string("aaaabbc")));
  auto with = [&](std::size_t at, unsigned char value) {
    Bytes s = valid;
    s[at] = value;
    return s;
  };
  // 0x0202 is 514 bytes or 257 pairs, one more than there are byte values. The 600 bytes keep the
  // table within the buffer.
  Bytes bigTable = {'H', 'U', 'F', 0x02, 0x02};
  bigTable.resize(600, 1);
  // The code lengths of several symbols have to fill the code space exactly: the valid table gives
  // 1/4 + 1/4 + 1/2 = 1, while lengths 1, 1, 1 give 3/2 and 2, 2, 2 give 3/4. A lone symbol has
  // length 0 and no data.
  const struct {
    const char* name;
    Bytes stream;
  } rows[] = {
      {"empty", {}},
      {"header only", {'H', 'U', 'F', 0x00, 0x06}},
      {"bad magic", with(2, 'G')},
      {"table size odd", with(4, 5)},
      {"table size 0", with(4, 0)},
      {"table past the buffer", with(4, 0xFE)},
      {"table above 256 leaves", bigTable},
      {"symbol listed twice", Stream({'c', 2, 'c', 2, 'a', 1}, "1111")},
      {"over-subscribed", Stream({'c', 1, 'b', 1, 'a', 1}, "1111")},
      {"incomplete at the end", Stream({'c', 2, 'b', 2, 'a', 2}, "0000")},
      {"gap in the middle", Stream({'c', 2, 'b', 1, 'a', 1}, "0000")},
      {"length 0 among several", Stream({'c', 0, 'b', 1, 'a', 1}, "0000")},
      {"length above 56", Stream(ChainPairs(57), "0")},
      {"one symbol of length 1", Stream({'a', 1}, "")},
      {"one symbol with data", Stream({'a', 0}, "00000000")},
      {"no data", Stream(abc, "")},
      {"data ends inside a code", Stream(abc,
                                         "11110101"
                                         "0")},
      {"padding count 8", with(valid.size() - 1, 8)},
      {"padding count 255", with(valid.size() - 1, 255)},
      {"padding bits not zero", with(valid.size() - 2, 0x03)},
      {"0x00 after a padding count of 6",
       [&] {
         Bytes s = valid;
         s.push_back(0);
         return s;
       }()},
      {"last byte cut", Bytes(valid.begin(), valid.end() - 1)},
      {"0x00 of a full last byte missing",
       [] {
         // Eight bits fill the byte, so the stream ends in two zeros, and one of them is taken
         // away.
         Bytes s = Stream({'b', 1, 'a', 1}, "10101010");
         s.pop_back();
         return s;
       }()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Decompress(row.stream).first, E_FAIL);
  }
  // The outputs must be cleared even when a null input is refused.
  char* output = reinterpret_cast<char*>(1);
  ULONG length = 5;
  PELMWebHuffmanDecoder decoder;
  EXPECT_EQ(decoder.Decompress(nullptr, 20, output, length), E_FAIL);
  EXPECT_EQ(output, nullptr);
  EXPECT_EQ(length, 0u);
}

TEST(PELMWebHuffmanDecoder, SurvivesDamagedStreams) {
  // Flipped bytes and cuts at random places must give an error or some
  // output, never a fault; the sanitizer builds check the memory accesses.
  std::mt19937 rng(2024);
  const Bytes originals[] = {
      Compress(pelmweb_test::MakeInput(pelmweb_test::ByteDistribution::kXmlBase64, 3000, 1)),
      Compress(pelmweb_test::MakeInput(pelmweb_test::ByteDistribution::kSkewed, 2000, 2)),
      Compress(pelmweb_test::MakeInput(pelmweb_test::ByteDistribution::kAllBytes, 1500, 3)),
      Compress(pelmweb_test::FibonacciInput(20, 4)),
      Stream(ChainPairs(56), ChainCode(56, 56) + ChainCode(56, 3) + ChainCode(56, 55)),
  };
  int failures = 0;
  int iterations = 0;
  for (const Bytes& original : originals) {
    for (int i = 0; i < 1500; ++i, ++iterations) {
      Bytes damaged = original;
      const unsigned kind = rng() % 3;
      // Kind 0 flips, kind 1 cuts and kind 2 does both. The XOR value is 1 to 255, never 0, so a
      // single flip does change its byte. A cut can go down to an empty stream.
      if (kind != 1) {
        const unsigned flips = 1 + rng() % 4;
        for (unsigned f = 0; f < flips; ++f)
          damaged[rng() % damaged.size()] ^= static_cast<unsigned char>(1 + rng() % 255);
      }
      if (kind != 0) damaged.resize(rng() % damaged.size());
      if (Decompress(damaged).first != S_OK) ++failures;
    }
  }
  // Most damage is caught by the stream's own checks.
  EXPECT_GT(failures, iterations / 2);
}

TEST(PELMWebHuffmanDecoder, AgreesWithASecondReader) {
  if (std::system("python3 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not available";
  // The process id keeps test processes that run at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("pelmweb-huffman-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::vector<std::string> inputs;
  std::uint32_t seed = 900;
  for (const auto& d : pelmweb_test::kDistributions)
    for (std::size_t size : {1, 9, 4000, 20000})
      inputs.push_back(pelmweb_test::MakeInput(d.distribution, size, seed++));
  inputs.push_back(pelmweb_test::FibonacciInput(26, 3));

  std::string command = std::string("python3 '") + PELMWEB_TEST_SOURCE_DIR + "/tests/util/huffman_reader.py'";
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Bytes stream = Compress(inputs[i]);
    // The unnamed ofstream closes at the end of its statement, so the file is complete when the
    // reader starts.
    std::ofstream(folder / ("in" + std::to_string(i)), std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    command += " '" + (folder / ("in" + std::to_string(i))).string() + "' '" +
               (folder / ("out" + std::to_string(i))).string() + "'";
  }
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    std::ifstream file(folder / ("out" + std::to_string(i)), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string theirs((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto [rc, ours] = Decompress(Compress(inputs[i]));
    EXPECT_EQ(rc, S_OK);
    EXPECT_TRUE(theirs == ours);
    EXPECT_TRUE(ours == RoundTripped(inputs[i]));
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
