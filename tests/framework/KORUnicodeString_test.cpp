/*
 * Pins down a string class that counts in UTF-16 units: building from UTF-8, comparing, slicing,
 * searching, replacing, converting to and from numbers, and giving back narrow text. Most tests
 * compare with fixed literals. The last one makes pseudo-random texts instead and takes its
 * expected positions from std::u16string, in both search directions.
 */
#include "KORUnicodeString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

TEST(KORUnicodeString, BuildsFromNarrowText) {
  EXPECT_EQ(KORUnicodeString(nullptr).GetLengthInChar(), 0);
  EXPECT_EQ(KORUnicodeString("abc").GetLengthInChar(), 3);
  EXPECT_EQ(KORUnicodeString("abcdef", 3), "abc");
  // The length is an upper bound: reading stops at the first NUL, so five bytes of this text give
  // two characters.
  EXPECT_EQ(KORUnicodeString("ab\0cd", 5), "ab");
  EXPECT_EQ(KORUnicodeString(KORUnicodeChar('x'), 3), "xxx");
  // Positions count UTF-16 units: "é" is one, "😀" is two.
  EXPECT_EQ(KORUnicodeString("\xC3\xA9").GetLengthInChar(), 1);
  EXPECT_EQ(KORUnicodeString("\xF0\x9F\x98\x80").GetLengthInChar(), 2);
  // On the way back the two surrogate units must join into the original four bytes.
  EXPECT_STREQ(KORUnicodeString("\xF0\x9F\x98\x80").ConvertToChar(), "\xF0\x9F\x98\x80");
}

TEST(KORUnicodeString, InvalidUtf8BecomesReplacementCharacter) {
  const struct {
    const char* in;
    // The number of UTF-16 units expected. A sequence cut short, such as E2 82, and an encoded
    // surrogate, ED A0 80, each give one U+FFFD for the whole run, while C0 AF gives one for each
    // byte.
    int units;
  } rows[] = {
      {"\x80", 1},
      {"\xC3", 1},
      {"\xE2\x82", 1},
      {"\xC0\xAF", 2},
      {"\xED\xA0\x80", 1},
      {"a\xFF"
       "b",
       3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    KORUnicodeString s(row.in);
    EXPECT_EQ(s.GetLengthInChar(), row.units);
    EXPECT_EQ(s.ConvertToUCChar()[0] == u'a' || s.ConvertToUCChar()[0] == 0xFFFD, true);
  }
}

TEST(KORUnicodeString, CompareGivesTwoOneOrZero) {
  // The result is not ordered like that of strcmp: 2 means identical, 1 equal apart from case, and
  // 0 different.
  EXPECT_EQ(KORUnicodeString("VIEWPOINT").Compare("VIEWPOINT"), 2);
  EXPECT_EQ(KORUnicodeString("viewPoint").Compare("VIEWPOINT"), 1);
  EXPECT_EQ(KORUnicodeString("VIEWPOINTS").Compare("VIEWPOINT"), 0);
  EXPECT_EQ(KORUnicodeString("").Compare(""), 2);
  EXPECT_TRUE(KORUnicodeString("abc") != "ABC");
}

TEST(KORUnicodeString, SubStringRemoveAndSearch) {
  KORUnicodeString s("hello world, hello");
  EXPECT_EQ(s.SubString(6, 5), "world");
  // A count past the end is cut to what is left, here the five units from 13 to 17; a start
  // outside the text gives an empty string.
  EXPECT_EQ(s.SubString(13, 100), "hello");
  EXPECT_EQ(s.SubString(100, 1), "");
  EXPECT_EQ(s.SubString(-1, 3), "");
  EXPECT_EQ(s.SearchSubString("hello"), 0);
  EXPECT_EQ(s.SearchSubString("hello", 1), 13);
  EXPECT_EQ(s.SearchSubString("hello", 0, KORSearchBackward), 13);
  // Searching backward, the start is counted from the end. Leaving out 6 of the 18 units keeps
  // "hello world,", whose last "hello" is at 0; the result is still counted from the front.
  EXPECT_EQ(s.SearchSubString("hello", 6, KORSearchBackward), 0);
  EXPECT_EQ(s.SearchSubString("nope"), -1);
  EXPECT_EQ(s.SearchSubString(""), -1);
  EXPECT_EQ(s.SearchSubString("o", 99), -1);
  KORUnicodeString t("abcdef");
  t.Remove(1, 2);
  EXPECT_EQ(t, "adef");
  // Remove cuts its count in the same way, and a position past the end, as in the call after this,
  // changes nothing.
  t.Remove(3, 50);
  EXPECT_EQ(t, "ade");
  t.Remove(10, 1);
  EXPECT_EQ(t, "ade");
}

TEST(KORUnicodeString, SearchIsCorrectOnRepetitiveText) {
  // The worst case of skip-based searches: the fallback keeps it right.
  std::string hay(200000, 'a');
  hay += "b";
  std::string needle(1000, 'a');
  needle += "b";
  KORUnicodeString h(hay.c_str()), n(needle.c_str());
  EXPECT_EQ(h.SearchSubString(n), 200000 - 1000);
  EXPECT_EQ(h.SearchSubString(n, 0, KORSearchBackward), 200000 - 1000);
  // The only match starts at 199000 and ends on the last unit, the single 'b'. Leaving two units
  // off the end removes that 'b', so nothing can match.
  EXPECT_EQ(h.SearchSubString(n, 2, KORSearchBackward), -1);
}

TEST(KORUnicodeString, ReplaceAllAndCase) {
  KORUnicodeString s("a.b.c");
  EXPECT_EQ(s.ReplaceAll(".", ","), 2);
  EXPECT_EQ(s, "a,b,c");
  EXPECT_EQ(s.ReplaceAll("", "x"), 0);
  KORUnicodeString aa("aaa");
  // Matches do not overlap: the first two letters become "b" and the one left over stays, so the
  // count is 1.
  EXPECT_EQ(aa.ReplaceAll("aa", "b"), 1);
  EXPECT_EQ(aa, "ba");
  // The accented letters show that case mapping reaches beyond ASCII.
  KORUnicodeString c("MiXed \xC3\x89t\xC3\xA9");
  KORUnicodeString lower = c;
  lower.ToLower();
  EXPECT_EQ(lower, "mixed \xC3\xA9t\xC3\xA9");
  c.ToUpper();
  EXPECT_EQ(c, "MIXED \xC3\x89T\xC3\x89");
}

TEST(KORUnicodeString, ConvertToNumFollowsTheCConversions) {
  // Leading white space is skipped, text after the number is ignored, and a value too large for an
  // int stops at INT_MAX. Text without any digit fails.
  const struct {
    const char* text;
    bool ok;
    int i;
  } ints[] = {
      {"42", true, 42}, {"  -17xyz", true, -17},        {"+5", true, 5},    {"", false, 0}, {"abc", false, 0},
      {"-", false, 0},  {"99999999999", true, INT_MAX}, {"\t\n7", true, 7},
  };
  for (const auto& row : ints) {
    SCOPED_TRACE(row.text);
    // 123 marks the output as untouched: a failed conversion must leave the caller's value alone.
    int v = 123;
    EXPECT_EQ(SUCCEEDED(KORUnicodeString(row.text).ConvertToNum(&v, "%d")), row.ok);
    EXPECT_EQ(v, row.ok ? row.i : 123);
  }
  // The comma is not taken as a decimal sign, so "3,5" ends after the 3 and still succeeds.
  const struct {
    const char* text;
    bool ok;
    double d;
  } doubles[] = {
      {"1.5", true, 1.5}, {" -2.5e3", true, -2500.0}, {"1e-2", true, 0.01}, {".5", true, 0.5}, {"x1", false, 0},
      {"", false, 0},     {"3,5", true, 3.0},
  };
  for (const auto& row : doubles) {
    SCOPED_TRACE(row.text);
    double v = 9.0;
    EXPECT_EQ(SUCCEEDED(KORUnicodeString(row.text).ConvertToNum(&v, "%le")), row.ok);
    EXPECT_DOUBLE_EQ(v, row.ok ? row.d : 9.0);
  }
}

TEST(KORUnicodeString, BuildFromNumAndUtf8) {
  KORUnicodeString s;
  s.BuildFromNum(1234, "%d");
  EXPECT_EQ(s, "1234");
  s.BuildFromNum(0.25, "%.3f");
  EXPECT_EQ(s, "0.250");
  KORUnicodeString u("\xC3\xA9t\xC3\xA9");
  // A UTF-16 unit needs at most three bytes of UTF-8, so this holds four units and the terminator.
  // The text has three units and takes 2 + 1 + 2 = 5 bytes; the returned count leaves out the
  // terminator.
  char buf[4 * 3 + 1];
  EXPECT_EQ(u.ConvertToUTF8(buf), 5);
  EXPECT_STREQ(buf, "\xC3\xA9t\xC3\xA9");
  KORUnicodeString b;
  EXPECT_EQ(b.BuildFromUTF8("xyz", 2), S_OK);
  EXPECT_EQ(b, "xy");
  EXPECT_EQ(b.BuildFromUTF8(nullptr, 3), E_FAIL);
}

TEST(KORUnicodeString, HashAndIndexing) {
  EXPECT_EQ(KORUnicodeString("abc").ComputeHashKey(), KORUnicodeString("abc").ComputeHashKey());
  // Different strings may share a hash in general; this pair shows that the last unit takes part
  // in it.
  EXPECT_NE(KORUnicodeString("abc").ComputeHashKey(), KORUnicodeString("abd").ComputeHashKey());
  KORUnicodeString s("ab");
  EXPECT_EQ(static_cast<char>(s[1]), 'b');
  // An index past the end reads as NUL.
  EXPECT_EQ(static_cast<char>(s[5]), '\0');
}

TEST(KORUnicodeString, NarrowFormFollowsChanges) {
  KORUnicodeString s("ab");
  const char* before = s.ConvertToChar();
  EXPECT_STREQ(before, "ab");
  s += "c";
  // The narrow text must be asked for again after a change; the pointer taken before the append is
  // not read any more.
  EXPECT_STREQ(s.ConvertToChar(), "abc");
  KORUnicodeString copy = s;
  // Changing the copy must leave the narrow text of the source as it was.
  copy.Remove(0, 1);
  EXPECT_STREQ(s.ConvertToChar(), "abc");
  EXPECT_STREQ(copy.ConvertToChar(), "bc");
}

TEST(KORUnicodeString, SearchAgreesWithTheStandardLibrary) {
  // Small alphabets make many partial matches; lengths around the search's
  // block size reach its tails; "aaa...b...aaa" needles in text of 'a's push
  // it past its budget into the fallback.
  std::uint32_t x = 7;
  // A linear congruential generator whose unsigned arithmetic wraps by definition. Its low bits
  // repeat quickly, so the lowest eight are dropped. The result lies in 0 to bound - 1, and bound
  // must not be 0. The fixed seed makes a failing round repeatable.
  const auto next = [&x](std::uint32_t bound) {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) % bound;
  };
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const std::uint32_t alphabet = 1 + round % 3;
    std::u16string hay(next(120) + (round % 50 == 0 ? 5000 : 0), u'a');
    for (char16_t& c : hay) c = static_cast<char16_t>(u'a' + next(alphabet));
    std::u16string needle;
    if (round % 4 == 3) {
      const std::size_t half = 1 + next(40);
      // The needle has 2 * half + 1 units, from 3 to 81, and the text is refilled with 'a' and a
      // rare 'b', so that long partial matches are common.
      needle = std::u16string(half, u'a') + u'b' + std::u16string(half, u'a');
      for (char16_t& c : hay) c = next(200) == 0 ? u'b' : u'a';
    } else {
      // Odd rounds get needles of 1 to 3 units, even rounds 1 to 24; the needle is never empty.
      needle.resize(1 + next(round % 2 ? 3 : 24));
      for (char16_t& c : needle) c = static_cast<char16_t>(u'a' + next(alphabet));
    }
    const KORUnicodeString h = KORUnicodeString::FromUTF16(hay);
    const KORUnicodeString n = KORUnicodeString::FromUTF16(needle);
    // Reaches from 0 to one past the length, so the out-of-range answer of -1 is covered too.
    const int start = static_cast<int>(next(static_cast<std::uint32_t>(hay.size()) + 2));
    const auto expectForward = [&] {
      if (static_cast<std::size_t>(start) > hay.size()) return -1;
      const std::size_t at = hay.find(needle, static_cast<std::size_t>(start));
      return at == std::u16string::npos ? -1 : static_cast<int>(at);
    }();
    const auto expectBackward = [&] {
      if (static_cast<std::size_t>(start) > hay.size()) return -1;
      const std::size_t end = hay.size() - static_cast<std::size_t>(start);
      // Without this check the unsigned subtraction below would wrap round when the needle is
      // longer than the text left.
      if (needle.size() > end) return -1;
      // rfind takes the last position where a match may start, not where it may end. With 10
      // units, a start of 2 and a needle of 3, that is 8 - 3 = 5.
      const std::size_t at = hay.rfind(needle, end - needle.size());
      return at == std::u16string::npos ? -1 : static_cast<int>(at);
    }();
    EXPECT_EQ(h.SearchSubString(n, start, KORSearchForward), expectForward);
    EXPECT_EQ(h.SearchSubString(n, start, KORSearchBackward), expectBackward);
  }
}
