/*
 * Checks a block cipher and the printable text form built on it. Encoding cuts the data into
 * 8-byte blocks, fills the last one with zeros, enciphers each as two big-endian words and writes
 * two characters per cipher byte. Decoding needs the original length as well, since the text alone
 * does not tell filling from data. The block functions serve as the reference for the text
 * encoders, and the key tests cover both parsing and the value that a process keeps after its
 * first read.
 */
#include "PELMWebTraceCipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "TraceTestSupport.h"

namespace {

using Key = PELMWebTraceCipher::Key;

// Both block functions work in place on the two words, so deciphering the result must restore the
// plain text.
TEST(PELMWebTraceCipher, PublishedXteaVector) {
  // Key 00 01 02 ... 0f, plain 41 42 43 44 45 46 47 48, cipher 497df3d072612cb5.
  const Key key = {0x00010203u, 0x04050607u, 0x08090A0Bu, 0x0C0D0E0Fu};
  std::uint32_t v[2] = {0x41424344u, 0x45464748u};
  PELMWebTraceCipher::EncipherBlock(v, key);
  EXPECT_EQ(v[0], 0x497DF3D0u);
  EXPECT_EQ(v[1], 0x72612CB5u);
  PELMWebTraceCipher::DecipherBlock(v, key);
  EXPECT_EQ(v[0], 0x41424344u);
  EXPECT_EQ(v[1], 0x45464748u);

  // The same block through the text form: big-endian words, two characters
  // of the code table per cipher byte.
  const std::string text = PELMWebTraceCipher::Encode("ABCDEFGH", 8, key);
  // The two cipher words from above, split with the high byte first.
  const unsigned char cipher[8] = {0x49, 0x7d, 0xf3, 0xd0, 0x72, 0x61, 0x2c, 0xb5};
  std::string expected;
  for (const unsigned char byte : cipher) expected += PELMWebTraceCipher::CodeOf(byte);
  EXPECT_EQ(text, expected);
}

// ByteOf must undo CodeOf for all 256 bytes, which needs 256 different pairs. A pair outside the
// table gives -1, a value no byte can have.
TEST(PELMWebTraceCipher, CodeTableIsDistinctPrintablePairs) {
  std::set<std::string> seen;
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::string code = PELMWebTraceCipher::CodeOf(static_cast<unsigned char>(byte));
    ASSERT_EQ(code.size(), 2u);
    // Leaves out the space, the control characters and 127, the delete character.
    for (const char c : code) EXPECT_TRUE(c > ' ' && c < 127) << int(c);
    EXPECT_EQ(PELMWebTraceCipher::ByteOf(code[0], code[1]), byte);
    seen.insert(code);
  }
  EXPECT_EQ(seen.size(), 256u);
  EXPECT_EQ(PELMWebTraceCipher::ByteOf('@', '#'), -1);
  // Both characters are above 127 and so negative where char is signed; used directly as table
  // indexes they would point before its start.
  EXPECT_EQ(PELMWebTraceCipher::ByteOf('\xC3', '\xA9'), -1);
}

TEST(PELMWebTraceCipher, RoundTripsAndTextLengths) {
  const Key& key = PELMWebTraceCipher::DefaultKey();
  // Lengths 0 to 25 cover no block, partial and full blocks, and one byte beyond three full
  // blocks.
  for (std::size_t length = 0; length <= 25; ++length) {
    SCOPED_TRACE(length);
    // Exactly `length` bytes on the heap, so that a read past them is seen.
    auto data = std::make_unique<char[]>(length + 1);
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<char>(0xF0 + i * 37);
    const std::string text = PELMWebTraceCipher::Encode(length ? data.get() : nullptr, length, key);
    // Rounds up to whole blocks of 16 characters: 9 bytes give (9 + 7) / 8 = 2 blocks and 32
    // characters, and 0 bytes give an empty text.
    EXPECT_EQ(text.size(), (length + 7) / 8 * 16);
    std::string plain, error;
    ASSERT_TRUE(PELMWebTraceCipher::Decode(text, length, key, plain, error)) << error;
    EXPECT_EQ(plain, std::string(data.get(), length));
  }
  EXPECT_EQ(PELMWebTraceCipher::Encode("x", 1, key).size(), 16u);
  EXPECT_EQ(PELMWebTraceCipher::Encode("12345678", 8, key).size(), 16u);
  EXPECT_EQ(PELMWebTraceCipher::Encode("123456789", 9, key).size(), 32u);
}

// The encoder picks wider vectors where the processor has them: every path
// gives the text that block-by-block enciphering gives.
TEST(PELMWebTraceCipher, EveryEncoderPathAgreesWithSingleBlocks) {
  const Key key = {0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u};
  std::string data;
  // Multiplying by 7 runs through all 256 byte values before repeating, so high bytes occur in the
  // data too.
  for (int i = 0; i < 300; ++i) data += static_cast<char>(i * 7 + 3);
  // Each length up to 40 is tried, then steps of 13, which end exactly at 300.
  for (std::size_t length = 0; length <= data.size(); length += length < 40 ? 1 : 13) {
    SCOPED_TRACE(length);
    std::string expected;
    for (std::size_t i = 0; i < length; i += 8) {
      // Zeroed for each block, so a short last block has its filling in place before the copy.
      unsigned char block[8] = {};
      std::memcpy(block, data.data() + i, std::min<std::size_t>(8, length - i));
      // The bytes are widened to unsigned 32 bits before the shift; as plain int, a byte of 0x80
      // or more shifted by 24 would reach the sign bit.
      std::uint32_t v[2] = {
          (std::uint32_t{block[0]} << 24) | (std::uint32_t{block[1]} << 16) | (std::uint32_t{block[2]} << 8) | block[3],
          (std::uint32_t{block[4]} << 24) | (std::uint32_t{block[5]} << 16) | (std::uint32_t{block[6]} << 8) |
              block[7]};
      PELMWebTraceCipher::EncipherBlock(v, key);
      for (const std::uint32_t word : v)
        for (int shift = 24; shift >= 0; shift -= 8)
          expected += PELMWebTraceCipher::CodeOf(static_cast<unsigned char>(word >> shift));
    }
    // The encoder writes into a buffer the caller has already sized, so TextLength has to be
    // exact. A character it failed to write would be left as a question mark.
    std::string portable(PELMWebTraceCipher::TextLength(length), '?');
    PELMWebTraceCipher::EncodeIntoPortable(data.data(), length, key, portable.data());
    EXPECT_EQ(portable, expected);
    EXPECT_EQ(PELMWebTraceCipher::Encode(data.data(), length, key), expected);
  }
}

TEST(PELMWebTraceCipher, LastBlockIsFilledWithZeros) {
  const Key& key = PELMWebTraceCipher::DefaultKey();
  // A block of just three bytes, so the encoder has to supply the filling itself and not read on
  // for it.
  const auto three = std::make_unique<char[]>(3);
  std::memcpy(three.get(), "abc", 3);
  EXPECT_EQ(PELMWebTraceCipher::Encode(three.get(), 3, key), PELMWebTraceCipher::Encode("abc\0\0\0\0\0", 8, key));
}

TEST(PELMWebTraceCipher, DecodeRejectsBadText) {
  const Key& key = PELMWebTraceCipher::DefaultKey();
  // Five bytes make one block, so this text has 16 characters and is valid for lengths 1 to 8.
  const std::string good = PELMWebTraceCipher::Encode("hello", 5, key);
  struct Row {
    std::string text;
    std::size_t length;
  } rows[] = {
      {good.substr(0, 15), 5},         // one character short
      {good + good, 5},                // a block too many
      {good, 9},                       // the length needs two blocks
      {"@" + good.substr(1), 5},       // a character outside the table
      {good.substr(0, 14) + "zz", 5},  // a pair outside the table
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text + " / " + std::to_string(row.length));
    // The starting text shows that a failed decode leaves the caller's string alone, even when
    // only the last pair is bad.
    std::string plain = "kept", error;
    EXPECT_FALSE(PELMWebTraceCipher::Decode(row.text, row.length, key, plain, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(plain, "kept");
  }
}

// Hex digits may be in either case, with spaces between the words. The "0x" row is 32 characters
// long like a good key, so its length alone does not rule it out.
TEST(PELMWebTraceCipher, ParseKey) {
  struct Row {
    const char* text;
    bool ok;
    Key key;
  } rows[] = {
      {"000102030405060708090a0b0c0d0e0f", true, {0x00010203u, 0x04050607u, 0x08090A0Bu, 0x0C0D0E0Fu}},
      {"DEADBEEF 01234567 89ABCDEF fedcba98", true, {0xDEADBEEFu, 0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u}},
      {"000102030405060708090a0b0c0d0e", false, {}},
      {"000102030405060708090a0b0c0d0e0f00", false, {}},
      {"0x0102030405060708090a0b0c0d0e0f", false, {}},
      {"", false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Key key = {1, 2, 3, 4};
    EXPECT_EQ(PELMWebTraceCipher::ParseKey(row.text, key), row.ok);
    // After a refusal the key must still hold the values it had before the call.
    EXPECT_EQ(key, (row.ok ? row.key : Key{1, 2, 3, 4}));
  }
}

// The key is read once, from the setting; a malformed setting gives no key.
TEST(PELMWebTraceCipher, KeySettingIsReadOnce) {
  // Each case runs in a child process because the key is kept for the life of a process: a read in
  // one case would decide the next. The child reports through its exit code, 0 for success.
  EXPECT_EQ(trace_test::RunInChild([] {
              ::setenv(PELMWebTraceCipher::kKeyVariable, "00010203 04050607 08090a0b 0c0d0e0f", 1);
              const Key* key = PELMWebTraceCipher::GetKey();
              ::setenv(PELMWebTraceCipher::kKeyVariable, "ffffffffffffffffffffffffffffffff", 1);
              const Key expected = {0x00010203u, 0x04050607u, 0x08090A0Bu, 0x0C0D0E0Fu};
              // The second call must return the same pointer although the variable has changed
              // since.
              return key && *key == expected && PELMWebTraceCipher::GetKey() == key ? 0 : 1;
            }),
            0);
  EXPECT_EQ(trace_test::RunInChild([] {
              ::unsetenv(PELMWebTraceCipher::kKeyVariable);
              const Key* key = PELMWebTraceCipher::GetKey();
              // An unset variable selects the default key, whereas a malformed one, tried below,
              // gives a null pointer.
              return key && *key == PELMWebTraceCipher::DefaultKey() ? 0 : 1;
            }),
            0);
  EXPECT_EQ(trace_test::RunInChild([] {
              ::setenv(PELMWebTraceCipher::kKeyVariable, "not a key", 1);
              return PELMWebTraceCipher::GetKey() == nullptr ? 0 : 1;
            }),
            0);
}

}  // namespace
