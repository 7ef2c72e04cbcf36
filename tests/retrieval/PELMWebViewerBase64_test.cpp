#include "PELMWebViewerBase64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <climits>
#include <cstdlib>
#include <latch>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Owns a codec result and gives it back as a string.
struct Result {
  char* data = nullptr;
  std::int32_t length = -1;
  ~Result() { delete[] data; }
  std::string Str() const { return data ? std::string(data, static_cast<std::size_t>(length)) : std::string(); }
};

std::unique_ptr<Result> Encode(const std::string& in) {
  auto r = std::make_unique<Result>();
  PELMWebViewerBase64::encode(in.data(), static_cast<std::int32_t>(in.size()), r->data, r->length);
  return r;
}

std::unique_ptr<Result> Decode(const std::string& in) {
  auto r = std::make_unique<Result>();
  PELMWebViewerBase64::decode(in.data(), static_cast<std::int32_t>(in.size()), r->data, r->length);
  return r;
}

std::string RandomBytes(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

std::string OpenSslEncode(const std::string& in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The decoding rule written out plainly, one char at a time: "=" is taken
// with the value 127, any other char outside the alphabet is skipped, every
// four taken chars give 1 (third is "="), 2 (fourth is "=") or 3 bytes, and an
// incomplete last group is dropped.
std::string ReferenceDecode(const std::string& in) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  char chars[4];
  unsigned values[4];
  int taken = 0;
  for (const char c : in) {
    unsigned value;
    if (c == '=') {
      value = 127;
    } else {
      const auto pos = alphabet.find(c);
      if (c == '\0' || pos == std::string::npos) continue;
      value = static_cast<unsigned>(pos);
    }
    chars[taken] = c;
    values[taken] = value;
    if (++taken < 4) continue;
    taken = 0;
    const int count = chars[2] == '=' ? 1 : chars[3] == '=' ? 2 : 3;
    out += static_cast<char>(((values[0] & 63) << 2) | ((values[1] >> 4) & 3));
    if (count > 1) out += static_cast<char>((values[1] << 4) | ((values[2] >> 2) & 15));
    if (count > 2) out += static_cast<char>((values[2] << 6) | (values[3] & 63));
  }
  return out;
}

TEST(PELMWebViewerBase64, PublishedVectorsBothWays) {
  const struct {
    const char* bytes;
    const char* text;
  } rows[] = {
      {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},   {"abc", "YWJj"},      {"ab", "YWI="},
      {"a", "YQ=="},         {"\xff\xfe\xfd", "//79"}, {"\xfb\xff", "+/8="},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto encoded = Encode(row.bytes);
    EXPECT_EQ(encoded->Str(), row.text);
    EXPECT_EQ(encoded->length, static_cast<std::int32_t>(std::string(row.text).size()));
    ASSERT_NE(encoded->data, nullptr);
    EXPECT_EQ(encoded->data[encoded->length], '\0');
    const auto decoded = Decode(row.text);
    EXPECT_EQ(decoded->Str(), row.bytes);
    EXPECT_EQ(decoded->data[decoded->length], '\0');
  }
}

TEST(PELMWebViewerBase64, EmptyAndNullInputs) {
  char sentinel = 'x';
  char* out = &sentinel;  // overwritten, not freed
  std::int32_t length = -1;
  PELMWebViewerBase64::encode("abc", 0, out, length);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(length, 0);
  PELMWebViewerBase64::encode("abc", -3, out, length);
  EXPECT_EQ(out, nullptr);
  PELMWebViewerBase64::encode(nullptr, 3, out, length);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(length, 0);

  for (const std::int32_t n : {0, -1}) {
    out = &sentinel;
    length = -1;
    PELMWebViewerBase64::decode("YWJj", n, out, length);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, &sentinel);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(length, 0);
    delete[] out;
  }
  out = nullptr;
  PELMWebViewerBase64::decode(nullptr, 4, out, length);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(length, 0);
  delete[] out;
}

TEST(PELMWebViewerBase64, DecodingSkipsForeignCharsAndKeepsGroupsApart) {
  const struct {
    std::string text;
    std::string bytes;
  } rows[] = {
      {"YW\nJj", "abc"},
      {"YW\r\nJj\r\n", "abc"},
      {" Y W J j ", "abc"},
      {"YW\x80J\xffj", "abc"},  // bytes of 128 and more are foreign too
      {std::string("YW\0Jj", 5), "abc"},
      {"YW-J_j.", "abc"},  // the URL-safe characters are not in the alphabet
      {"YWJjZA", "abc"},   // incomplete last group dropped
      {"YWJjZ", "abc"},
      {"YWJjZA=", "abc"},
      {"Y", ""},
      {"YQ=", ""},
      {"YQ==YWI=", "aab"},  // padding in the middle: groups decode one by one
      {"YQ==\nYQ==", "aa"},
      {"Y=Q=", "c\xf4"},               // third char is a letter, fourth "=": two bytes
      {"AA=A", std::string(1, '\0')},  // third "=": one byte, whatever follows
      {"====", "\xff"},                // "=" early in a group reads as 63
      {"=AAA", std::string("\xfc\0\0", 3)},
      {"A=AA", std::string("\x03\xf0\0", 3)},
      {"AA=", ""},
      {"QUJD\nREVG\nR0g=", "ABCDEFGH"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.text));
    EXPECT_EQ(ReferenceDecode(row.text), row.bytes);  // the table and the plain rule agree
    const auto decoded = Decode(row.text);
    EXPECT_EQ(decoded->Str(), row.bytes);
    EXPECT_EQ(decoded->data[decoded->length], '\0');
  }
}

// Random texts mixing long runs of alphabet chars with foreign chars and "="
// in any place, so that the whole-group path hands over to the char-by-char
// path and back at every offset.
TEST(PELMWebViewerBase64, DecodingMatchesThePlainRuleOnMixedTexts) {
  std::mt19937 rng(20240611);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string foreign = std::string("=\n\r \t-_.*\x80\xc3\xff") + std::string(1, '\0');
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = round < 1000 ? static_cast<std::size_t>(round % 300) : rng() % 2000;
    const unsigned foreignPercent = rng() % 4 == 0 ? 30 : 3;
    std::string text(n, 'A');
    for (char& c : text) c = rng() % 100 < foreignPercent ? foreign[rng() % foreign.size()] : alphabet[rng() % 64];
    SCOPED_TRACE(testing::PrintToString(text));
    ASSERT_EQ(Decode(text)->Str(), ReferenceDecode(text));
  }
}

TEST(PELMWebViewerBase64, RandomBuffersMatchOpenSslAndRoundTrip) {
  std::mt19937 rng(42);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n : {1000u, 4095u, 4096u, 4097u, 65537u, (1u << 20) + 1, 3u << 20}) lengths.push_back(n);
  for (const std::size_t n : lengths) {
    SCOPED_TRACE(n);
    const std::string bytes = RandomBytes(rng, n);
    const auto encoded = Encode(bytes);
    const std::string expected = OpenSslEncode(bytes);
    ASSERT_EQ(encoded->Str(), expected);
    ASSERT_EQ(encoded->length, static_cast<std::int32_t>(expected.size()));
    if (n) {
      ASSERT_EQ(encoded->data[encoded->length], '\0');
    }
    const auto decoded = Decode(expected);
    ASSERT_EQ(decoded->Str(), bytes);
    ASSERT_EQ(decoded->data[decoded->length], '\0');
  }
}

TEST(PELMWebViewerBase64, DecodesTextWrappedInLines) {
  std::mt19937 rng(7);
  const std::string bytes = RandomBytes(rng, 100000);
  const std::string text = OpenSslEncode(bytes);
  for (const char* lineBreak : {"\n", "\r\n"}) {
    for (const std::size_t width : {76u, 64u, 7u}) {
      SCOPED_TRACE(std::to_string(width) + (lineBreak[1] ? " CRLF" : " LF"));
      std::string wrapped;
      for (std::size_t i = 0; i < text.size(); i += width) wrapped += text.substr(i, width) + lineBreak;
      EXPECT_EQ(Decode(wrapped)->Str(), bytes);
    }
  }
}

TEST(PELMWebViewerBase64, RefusesTextsLongerThanA32BitLength) {
  EXPECT_EQ(PELMWebViewerBase64::encodedLength(-7), 0);
  EXPECT_EQ(PELMWebViewerBase64::encodedLength(0), 0);
  EXPECT_EQ(PELMWebViewerBase64::encodedLength(1), 4);
  EXPECT_EQ(PELMWebViewerBase64::encodedLength(3), 4);
  EXPECT_EQ(PELMWebViewerBase64::encodedLength(4), 8);
  EXPECT_EQ(PELMWebViewerBase64::encodedLength(1610612733), 2147483644);  // largest that fits
  EXPECT_EQ(PELMWebViewerBase64::encodedLength(1610612734), -1);
  EXPECT_EQ(PELMWebViewerBase64::encodedLength(INT32_MAX), -1);

  // Refused before a byte is read, so a small buffer is enough to show it.
  char small[4] = {'a', 'b', 'c', 'd'};
  char* out = small;
  std::int32_t length = -1;
  PELMWebViewerBase64::encode(small, INT32_MAX, out, length);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(length, 0);
}

// Two threads make their first calls at the same moment. The test runs in a
// fresh process of its own so that its calls are the very first ones.
void RaceFirstCalls() {
  std::latch start(2);
  bool ok[2] = {false, false};
  auto run = [&](int which) {
    start.arrive_and_wait();
    char* out = nullptr;
    std::int32_t length = 0;
    if (which == 0) {
      PELMWebViewerBase64::encode("foobar", 6, out, length);
      ok[0] = out && std::string(out, static_cast<std::size_t>(length)) == "Zm9vYmFy";
    } else {
      PELMWebViewerBase64::decode("Zm9v\nYmFy", 9, out, length);
      ok[1] = out && std::string(out, static_cast<std::size_t>(length)) == "foobar";
    }
    delete[] out;
  };
  std::thread a(run, 0);
  std::thread b(run, 1);
  a.join();
  b.join();
  std::exit(ok[0] && ok[1] ? 0 : 1);
}

TEST(PELMWebViewerBase64, TwoFirstCallsAtOnceBothSucceed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int i = 0; i < 3; ++i) EXPECT_EXIT(RaceFirstCalls(), testing::ExitedWithCode(0), "");
}

}  // namespace
