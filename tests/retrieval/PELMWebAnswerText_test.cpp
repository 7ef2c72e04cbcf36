// The text of an answer decoded piece by piece gives what decoding all its
// bytes at once gives, wherever the pieces are cut: valid and broken UTF-8
// (cut sequences, stray continuation bytes, bad leads, surrogates, the end
// inside a sequence).
#include "PELMWebAnswerText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

KORUnicodeString Whole(const std::string& bytes) {
  KORUnicodeString text;
  text.BuildFromUTF8(bytes.data(), static_cast<int>(bytes.size()));
  return text;
}

TEST(PELMWebAnswerText, PiecesCutAnywhereDecodeAsTheWhole) {
  const std::string samples[] = {
      "plain ascii text",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 done",          // 2, 3 and 4 byte sequences
      "\xe2\x82 cut \xf0\x9f\x98 short \xc3",                    // sequences that end early, the end in one
      "\x80\xbf stray \xc0\xaf \xf5\x80 bad leads \xed\xa0\x80",  // continuation bytes alone, overlong, surrogate
      "\xe2\x82\xe2\x82\xac\xf0\xf0\x9f\x98\x80\xc3",
  };
  std::mt19937 rng(5);
  std::string random;
  const char alphabet[] = {'a', '\x80', '\xbf', '\xc3', '\xa9', '\xe2', '\x82', '\xac', '\xf0', '\x9f', '\xf4', '\xff'};
  for (int i = 0; i < 4000; ++i) random += alphabet[rng() % sizeof alphabet];
  std::vector<std::string> inputs(std::begin(samples), std::end(samples));
  inputs.push_back(random);
  for (const std::string& input : inputs) {
    const KORUnicodeString expected = Whole(input);
    for (std::size_t piece = 1; piece <= 9; ++piece) {
      SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes, input of " + std::to_string(input.size()));
      PELMWebAnswerText text;
      text.Start(static_cast<long long>(input.size()));
      for (std::size_t at = 0; at < input.size(); at += piece)
        text.Append(input.data() + at, std::min(piece, input.size() - at));
      EXPECT_EQ(text.Take().Units(), expected.Units());
    }
    // Pieces of random sizes, the length not announced.
    PELMWebAnswerText text;
    text.Start(-1);
    for (std::size_t at = 0; at < input.size();) {
      const std::size_t n = std::min<std::size_t>(1 + rng() % 7, input.size() - at);
      text.Append(input.data() + at, n);
      at += n;
    }
    EXPECT_EQ(text.Take().Units(), expected.Units());
  }
}

}  // namespace
