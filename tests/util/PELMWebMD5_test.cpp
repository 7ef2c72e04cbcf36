#include "PELMWebMD5.h"

#include <gtest/gtest.h>
#include <openssl/md5.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

// The reference digest; OpenSSL 3 marks the one-shot call deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

std::string Hex(const unsigned char* digest) {
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(&hex[2 * i], 3, "%02x", digest[i]);
  return hex;
}

std::string Digest(const std::string& message) {
  PELMWebMD5 md5;
  md5.Init();
  md5.Update(message.data(), static_cast<int>(message.size()));
  unsigned char digest[16];
  md5.Final(digest);
  return Hex(digest);
}

std::string OpenSslDigest(const std::string& message) {
  unsigned char digest[16];
  MD5(reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest);
  return Hex(digest);
}

std::string RandomBytes(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(PELMWebMD5, PublishedTestSuite) {
  const struct {
    const char* message;
    const char* digest;
  } rows[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    EXPECT_EQ(Digest(row.message), row.digest);
    EXPECT_EQ(PELMWebMD5::ComputeMD5Key(row.message), row.digest);
  }
}

// Every length up to 300 crosses each padding case (55, 56, 63, 64, 119 and
// 120 bytes among them), then a few long messages.
TEST(PELMWebMD5, RandomMessagesMatchOpenSsl) {
  std::mt19937 rng(1321);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n : {1000u, 4096u, 65537u, (1u << 20) + 13, 3u << 20}) lengths.push_back(n);
  for (const std::size_t n : lengths) {
    SCOPED_TRACE(n);
    const std::string message = RandomBytes(rng, n);
    ASSERT_EQ(Digest(message), OpenSslDigest(message));
  }
}

TEST(PELMWebMD5, PiecesOfAnySizeGiveTheSameDigest) {
  std::mt19937 rng(5);
  const std::string message = RandomBytes(rng, 5000);
  const std::string expected = OpenSslDigest(message);
  const std::vector<std::vector<std::size_t>> patterns = {
      {0}, {1}, {63}, {64}, {65}, {0, 1, 63, 64, 65}, {55, 1, 8}, {127, 129},
  };
  for (const auto& pattern : patterns) {
    SCOPED_TRACE(testing::PrintToString(pattern));
    PELMWebMD5 md5;
    md5.Init();
    std::size_t at = 0;
    for (std::size_t k = 0; at < message.size(); ++k) {
      const std::size_t size = std::min(pattern[k % pattern.size()], message.size() - at);
      md5.Update(message.data() + at, static_cast<int>(size));
      at += size;
      if (k > 100000) break;  // a pattern of zeros alone never advances
    }
    if (at < message.size()) md5.Update(message.data() + at, static_cast<int>(message.size() - at));
    unsigned char digest[16];
    md5.Final(digest);
    EXPECT_EQ(Hex(digest), expected);
  }
}

TEST(PELMWebMD5, CopyForksARunningDigest) {
  std::mt19937 rng(9);
  const std::string head = RandomBytes(rng, 100);
  const std::string tail = RandomBytes(rng, 77);
  PELMWebMD5 md5;
  md5.Init();
  md5.Update(head.data(), static_cast<int>(head.size()));
  PELMWebMD5 copy(md5);
  PELMWebMD5 assigned;
  assigned = md5;
  unsigned char a[16], b[16], c[16];
  for (PELMWebMD5* m : {&md5, &copy, &assigned}) m->Update(tail.data(), static_cast<int>(tail.size()));
  md5.Final(a);
  copy.Final(b);
  assigned.Final(c);
  EXPECT_EQ(Hex(a), OpenSslDigest(head + tail));
  EXPECT_EQ(Hex(b), Hex(a));
  EXPECT_EQ(Hex(c), Hex(a));
}

TEST(PELMWebMD5, InitStartsAgainAndBadArgumentsAddNothing) {
  PELMWebMD5 md5;  // usable before Init
  md5.Update("abc", 3);
  md5.Update("xyz", 0);
  md5.Update("xyz", -1);
  md5.Update(nullptr, 5);
  unsigned char digest[16];
  md5.Final(digest);
  EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
  md5.Init();
  md5.Update("a", 1);
  md5.Final(digest);
  EXPECT_EQ(Hex(digest), "0cc175b9c0f1b6a831c399e269772661");
}

TEST(PELMWebMD5, KeyHashesTheUtf8FormUpToAZero) {
  const struct {
    KORUnicodeString text;
    std::string bytes;
  } rows[] = {
      {KORUnicodeString("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9"},
      {KORUnicodeString::FromUTF16(u"\u20ac"), "\xE2\x82\xAC"},
      {KORUnicodeString::FromUTF16(std::u16string(u"ab\0cd", 5)), "ab"},
      {KORUnicodeString("stream://3|0x55d0c0ffee00|http://srv/a.vzm"), "stream://3|0x55d0c0ffee00|http://srv/a.vzm"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bytes);
    const KORUnicodeString key = PELMWebMD5::ComputeMD5Key(row.text);
    EXPECT_EQ(key, OpenSslDigest(row.bytes).c_str());
    ASSERT_EQ(key.GetLengthInChar(), 32);
    for (int i = 0; i < 32; ++i) {
      const char c = static_cast<char>(key[i]);
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
    }
  }
}

}  // namespace
