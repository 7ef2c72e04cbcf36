#include "PELMWebBase64Kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using Path = PELMWebBase64Kernels::Path;

std::string Encode(const std::string& bytes, Path path) {
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  PELMWebBase64Kernels::Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text.data(), path);
  return text;
}

// The decoded bytes and the taken chars left over, `text` fed in blocks of
// `block` chars (0: all at once).
std::string Decode(const std::string& text, Path path, std::size_t block = 0, int* left = nullptr) {
  PELMWebBase64Kernels::DecodeState state;
  std::string out;
  std::size_t at = 0;
  do {
    const std::size_t n = block ? std::min(block, text.size() - at) : text.size();
    std::string piece(3 * ((static_cast<std::size_t>(state.taken) + n) / 4) + 1, '\0');
    const std::size_t count =
        PELMWebBase64Kernels::Decode(state, reinterpret_cast<const unsigned char*>(text.data()) + at, n,
                                     reinterpret_cast<unsigned char*>(piece.data()), path);
    EXPECT_LT(count, piece.size());
    out.append(piece, 0, count);
    at += n;
  } while (at < text.size());
  if (left) *left = state.taken;
  return out;
}

class PELMWebBase64KernelsVector : public testing::Test {
 protected:
  void SetUp() override {
    if (!PELMWebBase64Kernels::Available(Path::kVector)) GTEST_SKIP() << "no vector instructions here";
  }
};

TEST(PELMWebBase64Kernels, PortableIsAlwaysAvailableAndBestIsAvailable) {
  EXPECT_TRUE(PELMWebBase64Kernels::Available(Path::kPortable));
  EXPECT_TRUE(PELMWebBase64Kernels::Available(PELMWebBase64Kernels::Best()));
}

// Texts built so that the first foreign char, "=" or incomplete group falls
// at every place of a 32-char vector block and of the 44-char margin.
TEST_F(PELMWebBase64KernelsVector, DecodesEdgeTextsAsThePortablePath) {
  const std::string clean = Encode(std::string(300, '\x5a') + "\x01\xff\x80\x7f", Path::kPortable);
  const std::string long_clean = Encode(std::string(3000, '\x33') + "\xfe", Path::kPortable);
  std::vector<std::string> rows = {
      "", "QQ", "QUJD", "QUJDRA==", std::string(44, 'A'), std::string(43, '/'), std::string(88, '+') + "=", clean};
  for (const char inserted : {'=', '\n', '\r', ' ', '-', '\x80', '\xff', '\0', '@', '[', '`', '{', ':', '.'}) {
    for (std::size_t at = 0; at < 100; ++at) {
      std::string text = clean;
      text.insert(at, 1, inserted);
      rows.push_back(text);
      rows.push_back(text.substr(0, at + 1 + at % 7));  // ends soon after
    }
  }
  // Runs of line breaks, short and longer than a vector block skips at
  // once, and breaks followed by other foreign chars or "=".
  for (const std::string inserted :
       {"\r\n", "\n\n\n", "\r\n\r\n\r\n\r\n\r\n", "\n=", "\r\n-", "\n\n\n\n\n\n\n\n\n\n\n\n\nA"}) {
    for (std::size_t at = 0; at < 100; ++at) {
      std::string text = clean;
      text.insert(at, inserted);
      text.insert(std::min(text.size(), at + 40 + at % 13), inserted);
      rows.push_back(text);
    }
  }
  for (const std::size_t width : {4u, 8u, 12u, 20u, 28u, 32u, 36u, 64u, 76u}) {
    std::string wrapped;
    for (std::size_t i = 0; i < clean.size(); i += width) wrapped += clean.substr(i, width) + "\r\n";
    rows.push_back(wrapped);
  }
  // Lines that break the rhythm of the lines before them: other lengths,
  // other breaks, a foreign char or "=" where the next break was due.
  std::string many(6000, '\0');
  std::mt19937 rng(76);
  for (char& ch : many) ch = static_cast<char>(rng());
  const std::string lines = Encode(many, Path::kPortable);
  for (std::size_t odd = 0; odd < 12; ++odd) {
    std::string wrapped;
    std::size_t i = 0;
    for (int line = 0; i < lines.size(); ++line) {
      const std::size_t width = line % 5 == 4 ? 60 + 4 * odd : 76;
      wrapped += lines.substr(i, width);
      i += width;
      wrapped += line % 7 == 6 ? std::string("\n") : line % 11 == 10 ? std::string(odd % 2 ? "=" : "-") : "\r\n";
    }
    rows.push_back(wrapped);
  }
  // Every char code in every place of a block.
  for (int c = 0; c < 256; ++c) {
    std::string text = clean.substr(0, 64);
    text[static_cast<std::size_t>(c % 64)] = static_cast<char>(c);
    rows.push_back(text);
  }
  for (const std::string& text : rows) {
    SCOPED_TRACE(testing::PrintToString(text));
    int leftVector = -1, leftPortable = -2;
    ASSERT_EQ(Decode(text, Path::kVector, 0, &leftVector), Decode(text, Path::kPortable, 0, &leftPortable));
    EXPECT_EQ(leftVector, leftPortable);
  }
}

// Wrapped text in many layouts: the vector path joins its blocks over the
// breaks wherever they fall and guesses where the next one is; any line that
// breaks the guess must still decode by the char-by-char rule.
TEST_F(PELMWebBase64KernelsVector, WrappedLinesDecodeAsThePortablePath) {
  std::mt19937 rng(7676);
  std::string bytes(4000, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  const std::string text = Encode(bytes, Path::kPortable);
  struct Layout {
    const char* name;
    std::size_t width;
    std::string lineBreak;
  };
  const std::vector<Layout> layouts = {{"LF 76", 76, "\n"},
                                       {"CRLF 76", 76, "\r\n"},
                                       {"CRLF 64", 64, "\r\n"},
                                       {"LF 64", 64, "\n"},
                                       {"CRLF 70", 70, "\r\n"},
                                       {"LF 77", 77, "\n"},
                                       {"CRLF 33", 33, "\r\n"},
                                       {"LF 31", 31, "\n"},
                                       {"CR 100", 100, "\r"},
                                       {"CRLF CRLF 76", 76, "\r\n\r\n"},
                                       {"8 breaks 76", 76, "\r\n\r\n\r\n\r\n"},
                                       {"9 breaks 76", 76, "\n\n\n\n\n\n\n\n\n"},
                                       {"LF 128", 128, "\n"}};
  // Each layout as it is, then with one line changed: "=" inside it, a
  // foreign char or a space before its break, a shorter line, another break,
  // and the text cut so that its last group is incomplete.
  for (const Layout& layout : layouts) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < text.size(); i += layout.width) lines.push_back(text.substr(i, layout.width));
    const auto join = [&](const std::vector<std::string>& ls, std::size_t oddLine, const std::string& oddBreak) {
      std::string out;
      for (std::size_t i = 0; i < ls.size(); ++i) out += ls[i] + (i == oddLine ? oddBreak : layout.lineBreak);
      return out;
    };
    const std::string plain = join(lines, SIZE_MAX, "");
    ASSERT_EQ(Decode(plain, Path::kVector), bytes) << layout.name;
    std::vector<std::pair<std::string, std::string>> rows;
    for (const std::size_t odd : {3u, 6u, 11u}) {
      const std::string at = " line " + std::to_string(odd);
      std::vector<std::string> changed = lines;
      changed[odd].insert(layout.width / 2, "=");
      rows.emplace_back(std::string("\"=\" inside") + at, join(changed, SIZE_MAX, ""));
      rows.emplace_back(std::string("junk between lines") + at, join(lines, odd, "-" + layout.lineBreak));
      rows.emplace_back(std::string("space before the break") + at, join(lines, odd, " " + layout.lineBreak));
      rows.emplace_back(std::string("junk after the break") + at, join(lines, odd, layout.lineBreak + "*"));
      rows.emplace_back(std::string("other break") + at, join(lines, odd, layout.lineBreak == "\n" ? "\r\n" : "\n"));
      changed = lines;
      changed[odd].resize(changed[odd].size() - 1 - odd % 3);
      rows.emplace_back(std::string("shorter line") + at, join(changed, SIZE_MAX, ""));
      changed = lines;
      changed[odd] += "QU";
      rows.emplace_back(std::string("longer line") + at, join(changed, SIZE_MAX, ""));
    }
    for (const std::size_t cut : {1u, 2u, 3u, 5u, 40u, 47u})
      rows.emplace_back("cut by " + std::to_string(cut), plain.substr(0, plain.size() - cut));
    for (const auto& [what, wrapped] : rows) {
      SCOPED_TRACE(std::string(layout.name) + ", " + what);
      int leftVector = -1, leftPortable = -2;
      ASSERT_EQ(Decode(wrapped, Path::kVector, 0, &leftVector), Decode(wrapped, Path::kPortable, 0, &leftPortable));
      EXPECT_EQ(leftVector, leftPortable);
    }
  }
}

TEST_F(PELMWebBase64KernelsVector, RandomInputsGiveTheSameResultsOnBothPaths) {
  std::mt19937 rng(1501);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int round = 0; round < 2000; ++round) {
    const std::size_t n = round < 400 ? static_cast<std::size_t>(round) : rng() % 5000;
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    SCOPED_TRACE(n);
    const std::string text = Encode(bytes, Path::kVector);
    ASSERT_EQ(text, Encode(bytes, Path::kPortable));
    ASSERT_EQ(Decode(text, Path::kVector), bytes);

    // Mostly alphabet chars with a few foreign ones, "=" and any byte.
    std::string mixed(n, 'A');
    const unsigned percent = rng() % 3 == 0 ? 20 : 1;
    for (char& c : mixed) c = rng() % 100 < percent ? static_cast<char>(rng() % 2 ? '=' : rng()) : alphabet[rng() % 64];
    ASSERT_EQ(Decode(mixed, Path::kVector), Decode(mixed, Path::kPortable));
  }
}

TEST(PELMWebBase64Kernels, BlocksGiveTheTextAndBytesOfTheWhole) {
  std::mt19937 rng(15);
  std::string bytes(10000, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  const Path path = PELMWebBase64Kernels::Best();
  const std::string whole = Encode(bytes, path);

  // Encoding in blocks of a multiple of 3 bytes.
  std::string pieces;
  for (std::size_t at = 0; at < bytes.size(); at += 999) pieces += Encode(bytes.substr(at, 999), path);
  EXPECT_EQ(pieces, whole);

  std::string wrapped;
  for (std::size_t i = 0; i < whole.size(); i += 76) wrapped += whole.substr(i, 76) + "\r\n";
  for (const std::size_t block : {1u, 3u, 5u, 64u, 77u, 4096u}) {
    SCOPED_TRACE(block);
    EXPECT_EQ(Decode(whole, path, block), bytes);
    EXPECT_EQ(Decode(wrapped, path, block), bytes);
  }
  // A group split over blocks, and the taken chars left at the end.
  int left = -1;
  EXPECT_EQ(Decode("YW\nJjZA", path, 3, &left), "abc");
  EXPECT_EQ(left, 2);
  EXPECT_EQ(Decode("YQ==YWI=", path, 1, &left), "aab");
  EXPECT_EQ(left, 0);
}

}  // namespace
