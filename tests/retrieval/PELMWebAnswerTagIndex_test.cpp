// The places of an answer's tags: finding among them gives what searching
// the text gives, however the text was noted (pieces of any size, tags on
// every side of the vector steps, more tags than are kept), and readers use
// them only for the very text they were noted for.
#include "PELMWebAnswerTagIndex.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "PELMWebAnswerText.h"
#include "PELMWebTSDataContainer.h"

namespace {

// The index of `text`, noted in pieces of `piece` units.
PELMWebAnswerTagIndex Noted(const KORUnicodeString& text, std::size_t piece) {
  PELMWebAnswerTagIndex index;
  const std::u16string& units = text.Units();
  for (std::size_t at = 0; at < units.size(); at += piece)
    index.Note(units.data(), at, std::min(units.size(), at + piece));
  index.Bind(text);
  return index;
}

void ExpectAgreement(const KORUnicodeString& text, const PELMWebAnswerTagIndex& index) {
  const char* const needles[] = {"<", "<a", "<ab", "</a>", "<b>", "<zz>", "a", ">"};
  ASSERT_TRUE(index.IsFor(text));
  for (const char* needle : needles)
    for (int from = 0; from <= text.GetLengthInChar() + 1; ++from)
      ASSERT_EQ(index.Find(text, needle, from), text.SearchSubString(KORUnicodeString(needle), from))
          << "needle " << needle << " from " << from;
}

TEST(PELMWebAnswerTagIndex, FindingAmongThePlacesGivesThePlainSearch) {
  std::mt19937 rng(11);
  const char16_t alphabet[] = {u'<', u'a', u'b', u'>', u'/', u'\u00e9', u'\u20ac', u'a', u'a'};
  for (int length : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 200}) {
    std::u16string units;
    for (int i = 0; i < length; ++i) units += alphabet[rng() % (sizeof alphabet / sizeof alphabet[0])];
    const KORUnicodeString text = KORUnicodeString::FromUTF16(units);
    for (std::size_t piece : {1u, 3u, 8u, 13u, 17u, 1000u}) {
      SCOPED_TRACE("length " + std::to_string(length) + ", pieces of " + std::to_string(piece));
      ExpectAgreement(text, Noted(text, piece));
    }
  }
}

TEST(PELMWebAnswerTagIndex, PastTheKeptPlacesTheTextItselfIsSearched) {
  std::string bytes;
  for (std::size_t i = 0; i < PELMWebAnswerTagIndex::kMaxPlaces + 40; ++i) bytes += i % 2 ? "<a" : "x<";
  bytes += "<b></a>";
  const KORUnicodeString text(bytes.c_str());
  for (std::size_t piece : {5u, 4096u, 1u << 20}) {
    SCOPED_TRACE(piece);
    const PELMWebAnswerTagIndex index = Noted(text, piece);
    EXPECT_EQ(index.Find(text, "<b>", 0), static_cast<int>(bytes.size()) - 7);
    EXPECT_EQ(index.Find(text, "</a>", 8000), static_cast<int>(bytes.size()) - 4);
    EXPECT_EQ(index.Find(text, "<zz>", 0), -1);
    for (int from = 8150; from < 8240; ++from)
      ASSERT_EQ(index.Find(text, "<a", from), text.SearchSubString("<a", from)) << from;
  }
}

TEST(PELMWebAnswerTagIndex, ReadersUseItOnlyForTheTextItWasBoundTo) {
  const KORUnicodeString a("<Data status=\"OK\">/a</Data>");
  const KORUnicodeString copy = a;
  const PELMWebAnswerTagIndex index = Noted(a, 4);
  EXPECT_EQ(PELMWebAnswerTagIndex::InUseFor(a), nullptr);
  {
    const PELMWebAnswerTagIndex::Scope scope(index, a);
    EXPECT_EQ(PELMWebAnswerTagIndex::InUseFor(a), &index);
    EXPECT_EQ(PELMWebAnswerTagIndex::InUseFor(copy), nullptr);
    const PELMWebAnswerTagIndex other = Noted(copy, 100);
    {
      const PELMWebAnswerTagIndex::Scope inner(other, copy);
      EXPECT_EQ(PELMWebAnswerTagIndex::InUseFor(a), &index);
      EXPECT_EQ(PELMWebAnswerTagIndex::InUseFor(copy), &other);
    }
    EXPECT_EQ(PELMWebAnswerTagIndex::InUseFor(copy), nullptr);
    // Noted for another text, or for part of this one: not used.
    const PELMWebAnswerTagIndex::Scope wrong(index, copy);
    EXPECT_EQ(PELMWebAnswerTagIndex::InUseFor(copy), nullptr);
    PELMWebAnswerTagIndex part;
    part.Note(a.Units().data(), 0, 5);
    part.Bind(a);
    EXPECT_FALSE(part.IsFor(a));
  }
  EXPECT_EQ(PELMWebAnswerTagIndex::InUseFor(a), nullptr);
}

// The places noted as an answer is decoded hold for the text in the record,
// and for a copy of the record.
TEST(PELMWebAnswerTagIndex, DecodedAnswerKeepsItsPlacesInTheRecord) {
  const std::string bytes =
      "<Translate type=\"answer\"><Data status=\"OK\">/srv/caf\xc3\xa9\xe2\x82\xac.vzm</Data>"
      "<IsAssembly>true</IsAssembly></Translate>";
  PELMWebAnswerText answer;
  answer.Start(static_cast<long long>(bytes.size()));
  for (std::size_t at = 0; at < bytes.size(); at += 3)
    answer.Append(bytes.data() + at, std::min<std::size_t>(3, bytes.size() - at));
  PELMWebTSDataContainer record;
  KORUnicodeString text = answer.Take();
  record.SetServerResponse(std::move(text), answer.TakeTags());
  ExpectAgreement(record.GetServerResponse(), record.GetResponseTags());
  const PELMWebTSDataContainer copy(record);
  ExpectAgreement(copy.GetServerResponse(), copy.GetResponseTags());
  PELMWebTSDataContainer assigned;
  assigned = record;
  ExpectAgreement(assigned.GetServerResponse(), assigned.GetResponseTags());
  // A response set without them has none.
  assigned.SetServerResponse(KORUnicodeString("<a>"));
  EXPECT_FALSE(assigned.GetResponseTags().IsFor(assigned.GetServerResponse()));
}

}  // namespace
