#include "PELMWebHuffmanStreamDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PELMWebHuffmanDecoder.h"
#include "PELMWebHuffmanTestInputs.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Outcome {
  bool ok = false;
  std::string bytes;
};

Outcome Whole(const Bytes& stream) {
  char* output = nullptr;
  ULONG length = 0;
  PELMWebHuffmanDecoder decoder;
  if (decoder.Decompress(reinterpret_cast<const char*>(stream.data()), static_cast<ULONG>(stream.size()), output,
                         length) != S_OK)
    return {};
  Outcome outcome{true, std::string(output, length)};
  std::free(output);
  return outcome;
}

// Decodes `stream` with Read calls of `capacity` bytes, from the stream held
// whole or, with `chunk` above 0, from a reader that gives at most `chunk`
// bytes a call.
Outcome Streamed(const Bytes& stream, std::size_t capacity, std::size_t chunk) {
  PELMWebHuffmanStreamDecoder decoder;
  HRESULT rc;
  if (chunk == 0) {
    rc = decoder.Open(reinterpret_cast<const char*>(stream.data()), stream.size());
  } else {
    rc = decoder.Open(
        [&stream, chunk](std::uint64_t offset, char* buffer, std::size_t size) -> long long {
          if (offset >= stream.size()) return 0;
          const std::size_t n = std::min({size, chunk, static_cast<std::size_t>(stream.size() - offset)});
          std::memcpy(buffer, stream.data() + offset, n);
          return static_cast<long long>(n);
        },
        stream.size());
  }
  if (rc != S_OK) return {};
  std::string out;
  std::vector<char> block(capacity);
  std::uint64_t consumed = 0;
  for (;;) {
    std::size_t written = 0;
    if (decoder.Read(block.data(), capacity, written) != S_OK) return {};
    EXPECT_GE(decoder.InputConsumed(), consumed);
    consumed = decoder.InputConsumed();
    if (written == 0) break;
    EXPECT_LE(written, capacity);
    out.append(block.data(), written);
  }
  EXPECT_TRUE(decoder.End());
  EXPECT_EQ(decoder.InputConsumed(), stream.size());
  EXPECT_EQ(decoder.OutputProduced(), out.size());
  EXPECT_LE(out.size(), decoder.OutputBound());
  return {true, out};
}

void ExpectSameAsWhole(const Bytes& stream) {
  const Outcome whole = Whole(stream);
  for (const std::size_t capacity : {std::size_t{1}, std::size_t{63}, std::size_t{4096}, std::size_t{1} << 17}) {
    for (const std::size_t chunk : {std::size_t{0}, std::size_t{1} << 20, std::size_t{1000}}) {
      SCOPED_TRACE("capacity " + std::to_string(capacity) + ", reader chunk " + std::to_string(chunk));
      const Outcome streamed = Streamed(stream, capacity, chunk);
      ASSERT_EQ(streamed.ok, whole.ok);
      ASSERT_TRUE(streamed.bytes == whole.bytes);
    }
  }
}

// Every kind of code, over sizes that take several reader blocks and output
// blocks, gives what the whole decoder gives, however it is cut.
TEST(PELMWebHuffmanStreamDecoder, GivesWhatTheWholeDecoderGives) {
  for (const auto& [distribution, name] : pelmweb_test::kDistributions) {
    for (const std::size_t size : {std::size_t{1}, std::size_t{100}, std::size_t{700000}}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(size));
      const Bytes stream = pelmweb_test::HuffmanCompress(pelmweb_test::MakeInput(distribution, size, 7));
      ExpectSameAsWhole(stream);
      EXPECT_TRUE(Whole(stream).ok);
    }
  }
  SCOPED_TRACE("codes longer than 25 bits");
  ExpectSameAsWhole(pelmweb_test::HuffmanCompress(pelmweb_test::FibonacciInput(31, 11)));
}

// Damaged streams get the same verdict, and on success the same bytes.
TEST(PELMWebHuffmanStreamDecoder, RefusesWhatTheWholeDecoderRefuses) {
  std::mt19937 rng(31);
  const Bytes originals[] = {
      pelmweb_test::HuffmanCompress(pelmweb_test::MakeInput(pelmweb_test::ByteDistribution::kXmlBase64, 5000, 1)),
      pelmweb_test::HuffmanCompress(pelmweb_test::MakeInput(pelmweb_test::ByteDistribution::kSkewed, 3000, 2)),
      pelmweb_test::HuffmanCompress(pelmweb_test::MakeInput(pelmweb_test::ByteDistribution::kAllBytes, 2000, 3)),
  };
  int refused = 0;
  for (const Bytes& original : originals) {
    for (int i = 0; i < 200; ++i) {
      Bytes damaged = original;
      if (i % 2 == 0) damaged[rng() % damaged.size()] ^= static_cast<unsigned char>(1 + rng() % 255);
      if (i % 3 != 0) damaged.resize(rng() % damaged.size());
      SCOPED_TRACE(i);
      ExpectSameAsWhole(damaged);
      refused += !Whole(damaged).ok;
    }
  }
  EXPECT_GT(refused, 100);
}

TEST(PELMWebHuffmanStreamDecoder, DecodeHandsOutBlocksAndStopsWhenTheSinkSays) {
  const std::string input = pelmweb_test::MakeInput(pelmweb_test::ByteDistribution::kXmlBase64, 1000000, 4);
  const Bytes stream = pelmweb_test::HuffmanCompress(input);
  PELMWebHuffmanStreamDecoder decoder;
  ASSERT_EQ(decoder.Open(reinterpret_cast<const char*>(stream.data()), stream.size()), S_OK);
  std::string out;
  int blocks = 0;
  EXPECT_EQ(decoder.Decode([&](const char* bytes, std::size_t n) {
    EXPECT_LE(n, PELMWebHuffmanStreamDecoder::kBlockSize);
    out.append(bytes, n);
    ++blocks;
    return true;
  }),
            S_OK);
  EXPECT_TRUE(out == input);
  EXPECT_GT(blocks, 5);

  PELMWebHuffmanStreamDecoder stopped;
  ASSERT_EQ(stopped.Open(reinterpret_cast<const char*>(stream.data()), stream.size()), S_OK);
  blocks = 0;
  EXPECT_EQ(stopped.Decode([&](const char*, std::size_t) { return ++blocks < 2; }), S_FALSE);
  EXPECT_EQ(blocks, 2);
  EXPECT_FALSE(stopped.End());

  // A reader that fails, or a stream shorter than said.
  PELMWebHuffmanStreamDecoder failing;
  int calls = 0;
  ASSERT_EQ(failing.Open(
                [&](std::uint64_t offset, char* buffer, std::size_t size) -> long long {
                  if (++calls > 4) return -1;
                  std::memcpy(buffer, stream.data() + offset, std::min<std::size_t>(size, stream.size() - offset));
                  return static_cast<long long>(std::min<std::size_t>(size, stream.size() - offset));
                },
                stream.size()),
            S_OK);
  EXPECT_EQ(failing.Decode([](const char*, std::size_t) { return true; }), E_FAIL);
  char byte = 0;
  std::size_t written = 7;
  EXPECT_EQ(failing.Read(&byte, 1, written), E_FAIL);
  EXPECT_EQ(written, 0u);
}

}  // namespace
