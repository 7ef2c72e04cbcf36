/*
 * Checks a hashed set of strings whose Insert, Remove and Find return 1 or 0 for success or not.
 * Fixed cases cover membership, constructor limits, string lengths and copies, and a random run
 * compares the list with std::set. A peer class reads the list's inner capacity, count and load
 * factor, while GrowthModel predicts the capacity without storing strings, so growth is checked
 * along with the contents.
 */
#include "PELMWebHashTableList.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

// Declared outside the unnamed namespace, where a friend declaration in the class under test can
// name it.
class PELMWebHashTableListTestPeer {
 public:
  static int Capacity(const PELMWebHashTableList& list) { return list._capacity; }
  static int Count(const PELMWebHashTableList& list) { return list._count; }
  static float LoadFactor(const PELMWebHashTableList& list) { return list._loadFactor; }
};

namespace {

using Peer = PELMWebHashTableListTestPeer;

// The growth rule taken literally: a rehash re-inserts the strings one by one
// into a list of twice the buckets, which grows the same way on its own.
struct GrowthModel {
  int capacity;
  float loadFactor;
  int count = 0;

  void Insert() {
    ++count;
    // The new string is counted first and the comparison is strict: with 16 buckets and 0.75, 12
    // strings give exactly 0.75 and stay, and the 13th gives 0.8125 and doubles to 32.
    if (static_cast<float>(count) / static_cast<float>(capacity) > loadFactor) Rehash();
  }
  void Rehash() {
    // The temporary can double again while it is filled. With capacity 1 and load factor 0.1 the
    // first string goes through 2, 4 and 8 (1/8 is still above 0.1) to 16. The outer count stays,
    // as the strings are the same.
    GrowthModel temporary{capacity * 2, loadFactor};
    for (int i = 0; i < count; ++i) temporary.Insert();
    capacity = temporary.capacity;
  }
};

TEST(PELMWebHashTableList, InsertFindRemove) {
  PELMWebHashTableList list;
  EXPECT_EQ(list.Find("alpha"), 0);
  EXPECT_EQ(list.Remove("alpha"), 0);
  EXPECT_EQ(list.Insert("alpha"), 1);
  EXPECT_EQ(list.Insert("alpha"), 0);
  EXPECT_EQ(list.Find("alpha"), 1);
  EXPECT_EQ(Peer::Count(list), 1);
  EXPECT_EQ(list.Remove("alpha"), 1);
  EXPECT_EQ(list.Find("alpha"), 0);
  EXPECT_EQ(list.Remove("alpha"), 0);
  EXPECT_EQ(Peer::Count(list), 0);
  // The bucket emptied above still works.
  EXPECT_EQ(list.Insert("alpha"), 1);
  EXPECT_EQ(list.Find("alpha"), 1);

  // Case and the empty string make members of their own.
  EXPECT_EQ(list.Insert("Alpha"), 1);
  EXPECT_EQ(list.Insert("ALPHA"), 1);
  EXPECT_EQ(list.Insert(""), 1);
  EXPECT_EQ(list.Find(""), 1);
  EXPECT_EQ(list.Remove("Alpha"), 1);
  EXPECT_EQ(list.Find("alpha"), 1);
  EXPECT_EQ(list.Find("ALPHA"), 1);
  EXPECT_EQ(list.Find("Alpha"), 0);
  EXPECT_EQ(list.Insert("\xC3\xA9t\xC3\xA9"), 1);
  EXPECT_EQ(list.Find("\xC3\xA9t\xC3\xA9"), 1);
  EXPECT_EQ(list.Find("\xC3\x89T\xC3\x89"), 0);
}

TEST(PELMWebHashTableList, ConstructorReplacesBadArguments) {
  // Each argument is replaced on its own: a capacity below 1 becomes 16, and a load factor not
  // strictly between 0 and 1 becomes 0.75. The rows with 0.01 and 0.99 lie just inside.
  const struct {
    int capacity;
    float loadFactor;
    int expectedCapacity;
    float expectedLoadFactor;
  } rows[] = {
      {16, 0.75f, 16, 0.75f}, {0, 0.75f, 16, 0.75f}, {-5, 0.75f, 16, 0.75f}, {1, 0.75f, 1, 0.75f}, {7, 0.0f, 7, 0.75f},
      {7, 1.0f, 7, 0.75f},    {7, 1.5f, 7, 0.75f},   {7, -0.5f, 7, 0.75f},   {7, 0.01f, 7, 0.01f}, {7, 0.99f, 7, 0.99f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.capacity) + " / " + std::to_string(row.loadFactor));
    const PELMWebHashTableList list(row.capacity, row.loadFactor);
    EXPECT_EQ(Peer::Capacity(list), row.expectedCapacity);
    EXPECT_EQ(Peer::LoadFactor(list), row.expectedLoadFactor);
    EXPECT_EQ(Peer::Count(list), 0);
  }
  EXPECT_EQ(Peer::Capacity(PELMWebHashTableList()), 16);
}

TEST(PELMWebHashTableList, GrowsPastTheLoadFactor) {
  // The second row in numbers: 1/1 is above 0.5, so 2 buckets; 2/2 gives 4; 3/4 gives 8; 4/8 is
  // exactly 0.5 and stays; 5/8 gives 16.
  const struct {
    int capacity;
    float loadFactor;
    std::vector<int> capacities;  // after each insertion
  } rows[] = {
      {16, 0.75f, {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 32, 32}},
      {1, 0.5f, {2, 4, 8, 8, 16}},
      // A small load factor makes the list that takes the strings grow again.
      {1, 0.1f, {16, 32, 32}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.capacity) + " / " + std::to_string(row.loadFactor));
    PELMWebHashTableList list(row.capacity, row.loadFactor);
    for (std::size_t i = 0; i < row.capacities.size(); ++i) {
      ASSERT_EQ(list.Insert(KORUnicodeString(("s" + std::to_string(i)).c_str())), 1);
      EXPECT_EQ(Peer::Capacity(list), row.capacities[i]) << "after insertion " << i + 1;
      // Growth rehashes the strings, so all of them are looked up after each insertion and a lost
      // one shows at the step that lost it.
      for (std::size_t j = 0; j <= i; ++j) EXPECT_EQ(list.Find(("s" + std::to_string(j)).c_str()), 1);
    }
  }
}

TEST(PELMWebHashTableList, AgreesWithASetAcrossGrowth) {
  const struct {
    int capacity;
    float loadFactor;
  } rows[] = {{16, 0.75f}, {1, 0.5f}, {3, 0.99f}, {5, 0.05f}, {1, 0.3f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.capacity) + " / " + std::to_string(row.loadFactor));
    PELMWebHashTableList list(row.capacity, row.loadFactor);
    GrowthModel model{row.capacity, row.loadFactor};
    std::set<std::string> expected;
    // Seeded from the row, so each row has a sequence of its own that repeats from run to run.
    std::mt19937 rng(static_cast<unsigned>(row.capacity * 1000 + row.loadFactor * 100));
    for (int step = 0; step < 6000; ++step) {
      // Few distinct strings early on, so that inserts meet duplicates and
      // removes meet members.
      const std::string s = "k" + std::to_string(rng() % (50 + step / 4));
      const KORUnicodeString u(s.c_str());
      switch (rng() % 4) {
        case 0:
        case 1: {
          const bool added = expected.insert(s).second;
          ASSERT_EQ(list.Insert(u), added ? 1 : 0);
          if (added) model.Insert();
          break;
        }
        case 2: {
          const bool removed = expected.erase(s) == 1;
          ASSERT_EQ(list.Remove(u), removed ? 1 : 0);
          // A removal lowers the count and leaves the capacity: the list is expected never to
          // shrink.
          if (removed) --model.count;
          break;
        }
        default:
          ASSERT_EQ(list.Find(u), expected.count(s) == 1 ? 1 : 0);
      }
      ASSERT_EQ(Peer::Capacity(list), model.capacity);
      ASSERT_EQ(Peer::Count(list), static_cast<int>(expected.size()));
    }
    for (const std::string& s : expected) EXPECT_EQ(list.Find(s.c_str()), 1);
  }
}

// Strings of every length the entries must record (beyond 16 bits too), and
// strings that differ only in their last unit, removed and found again after
// the removed ones' room is given back.
TEST(PELMWebHashTableList, KeepsStringsOfAnyLength) {
  std::vector<KORUnicodeString> strings = {KORUnicodeString(""), KORUnicodeString("a"),
                                           KORUnicodeString("\xc3\xa9t\xc3\xa9")};
  for (const std::size_t n : {3u, 4u, 5u, 8u, 9u, 16u, 17u, 65535u, 65536u, 70001u}) {
    std::u16string units(n, u'x');
    strings.push_back(KORUnicodeString::FromUTF16(units));
    // Differs from the string before it in the last unit only, so equal length and an equal
    // beginning must not pass as a match.
    units.back() = u'\x4e2d';
    strings.push_back(KORUnicodeString::FromUTF16(units));
  }
  PELMWebHashTableList list(4, 0.5f);
  for (const KORUnicodeString& s : strings) EXPECT_EQ(list.Insert(s), 1);
  for (const KORUnicodeString& s : strings) EXPECT_EQ(list.Insert(s), 0);
  // The even positions go: the empty string, the accented word and the changed string of each
  // length, whose plain twin stays.
  for (std::size_t i = 0; i < strings.size(); i += 2) EXPECT_EQ(list.Remove(strings[i]), 1);
  for (std::size_t i = 0; i < strings.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list.Find(strings[i]), i % 2);
    // Removed strings come back as new and kept ones are refused as duplicates, so all 23 are
    // members at the end.
    EXPECT_EQ(list.Insert(strings[i]), i % 2 ? 0 : 1);
  }
  EXPECT_EQ(Peer::Count(list), static_cast<int>(strings.size()));
}

TEST(PELMWebHashTableList, CopiesAreIndependent) {
  auto original = std::make_unique<PELMWebHashTableList>(2, 0.5f);
  for (int i = 0; i < 40; ++i) original->Insert(("v" + std::to_string(i)).c_str());
  auto copy = std::make_unique<PELMWebHashTableList>(*original);
  EXPECT_EQ(Peer::Capacity(*copy), Peer::Capacity(*original));
  EXPECT_EQ(copy->Remove("v3"), 1);
  EXPECT_EQ(copy->Insert("w"), 1);
  // These 160 strings take the copy from 40 to 200, far enough to rehash it, and none may reach
  // the original.
  for (int i = 40; i < 200; ++i) copy->Insert(("v" + std::to_string(i)).c_str());
  EXPECT_EQ(original->Find("v3"), 1);
  EXPECT_EQ(original->Find("w"), 0);
  EXPECT_EQ(original->Find("v100"), 0);
  EXPECT_EQ(Peer::Count(*original), 40);

  PELMWebHashTableList assigned;
  assigned.Insert("gone");
  assigned = *copy;
  EXPECT_EQ(assigned.Find("gone"), 0);
  EXPECT_EQ(assigned.Find("w"), 1);
  const PELMWebHashTableList& same = assigned;
  // Self-assignment must keep the strings; an assignment that first freed its own storage would
  // lose v199.
  assigned = same;
  EXPECT_EQ(assigned.Find("v199"), 1);
  EXPECT_EQ(Peer::Count(assigned), Peer::Count(*copy));

  // Either may go first.
  original.reset();
  EXPECT_EQ(copy->Find("v0"), 1);
  copy.reset();
  EXPECT_EQ(assigned.Find("v0"), 1);
}

}  // namespace
