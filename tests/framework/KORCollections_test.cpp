/*
 * Checks a list of strings, a list of raw pointers, and a hash dictionary with its iterator. Both
 * lists number their positions from 1, which leaves 0 free to mean not found, and ignore a removal
 * at a position they do not have. The pointer list and the dictionary only store addresses, here
 * those of the tests' local variables. The dictionary reports an absent key as null, which is why
 * it refuses null values.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "KORHashDico.h"
#include "KORListValKORUnicodeString.h"
#include "KORRawCollPV.h"

namespace {

TEST(KORListValKORUnicodeString, PositionsCountFromOne) {
  KORListValKORUnicodeString list;
  for (const char* s : {"a", "b", "a", "c"}) list.Append(s);
  ASSERT_EQ(list.Size(), 4);
  EXPECT_EQ(list[1], "a");
  EXPECT_EQ(list[4], "c");
  // In a, b, a, c a search for "a" from 2 finds 3, and from 4 finds nothing. A start below 1
  // counts as 1, one past the end finds nothing, and case matters.
  const struct {
    const char* value;
    int start;
    int at;
  } rows[] = {{"a", 1, 1}, {"a", 2, 3}, {"a", 4, 0}, {"a", 0, 1}, {"a", -5, 1}, {"c", 9, 0}, {"z", 1, 0}, {"A", 1, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.value) + " from " + std::to_string(row.start));
    EXPECT_EQ(list.Locate(row.value, row.start), row.at);
  }

  KORListValKORUnicodeString copy = list;
  EXPECT_EQ(list.RemoveValue("a"), 1);  // the first equal one
  // Only one of the two equal values goes, which leaves b, a, c.
  EXPECT_EQ(list.Size(), 3);
  EXPECT_EQ(list[1], "b");
  EXPECT_EQ(list.RemoveValue("zz"), 0);
  // With three entries left, 4 is the first position past the end.
  for (int position : {0, -1, 4, 100}) {
    SCOPED_TRACE(position);
    list.RemovePosition(position);
    EXPECT_EQ(list.Size(), 3);
  }
  list.RemovePosition(3);
  EXPECT_EQ(list.Size(), 2);
  EXPECT_EQ(list[2], "a");
  // The copy is independent.
  EXPECT_EQ(copy.Size(), 4);
  // The index gives access to the entry itself, so this changes the copy in place.
  copy[1] = "changed";
  EXPECT_EQ(list[1], "b");
  list = copy;
  EXPECT_EQ(list[1], "changed");
  list.RemoveAll();
  EXPECT_EQ(list.Size(), 0);
  EXPECT_EQ(list.Locate("a"), 0);
  EXPECT_EQ(copy.Size(), 4);
}

TEST(KORRawCollPV, PositionsCountFromOne) {
  int x = 0, y = 0, z = 0;
  KORRawCollPV coll;
  coll.Append(&x);
  coll.Append(&y);
  coll.Append(&x);
  // Null is an ordinary entry here: it counts towards the size and can be located.
  coll.Append(nullptr);
  ASSERT_EQ(coll.Size(), 4);
  EXPECT_EQ(coll[1], &x);
  EXPECT_EQ(coll[2], &y);
  // Reading outside the list gives null, which looks the same as a stored null; only the size
  // tells them apart.
  EXPECT_EQ(coll[0], nullptr);
  EXPECT_EQ(coll[5], nullptr);
  EXPECT_EQ(coll.Locate(&x), 1);
  EXPECT_EQ(coll.Locate(&x, 2), 3);
  EXPECT_EQ(coll.Locate(&x, 4), 0);
  EXPECT_EQ(coll.Locate(&z), 0);
  EXPECT_EQ(coll.Locate(nullptr), 4);

  KORRawCollPV copy = coll;
  EXPECT_EQ(coll.RemoveValue(&x), 1);
  EXPECT_EQ(coll[1], &y);
  EXPECT_EQ(coll.RemoveValue(&z), 0);
  for (int position : {0, -3, 4, 1000}) {
    SCOPED_TRACE(position);
    coll.RemovePosition(position);
    EXPECT_EQ(coll.Size(), 3);
  }
  // Removes y, so the second x moves up to the front.
  coll.RemovePosition(1);
  EXPECT_EQ(coll[1], &x);
  EXPECT_EQ(copy.Size(), 4);
  EXPECT_EQ(copy[1], &x);
  coll.RemoveAll();
  EXPECT_EQ(coll.Size(), 0);
}

TEST(KORHashDico, InsertLocateRemove) {
  int one = 1, two = 2, other = 3;
  KORHashDico dico(10);
  EXPECT_EQ(dico.Insert("one", &one), S_OK);
  EXPECT_EQ(dico.Insert("two", &two), S_OK);
  // A duplicate key is refused and the first value kept.
  EXPECT_EQ(dico.Insert("one", &other), E_FAIL);
  EXPECT_EQ(dico.Insert(nullptr, &other), E_FAIL);
  // A null value could not be told from an absent key.
  EXPECT_EQ(dico.Insert("null", nullptr), E_FAIL);
  EXPECT_EQ(dico.Size(), 2);
  EXPECT_EQ(dico.Locate("one"), &one);
  // Keys are compared with regard to case.
  EXPECT_EQ(dico.Locate("ONE"), nullptr);
  EXPECT_EQ(dico.Locate("three"), nullptr);
  EXPECT_EQ(dico.Locate(nullptr), nullptr);
  // The empty string is absent so far, but it is a valid key and is inserted below.
  EXPECT_EQ(dico.Locate(""), nullptr);
  EXPECT_EQ(dico.Remove("one"), &one);
  EXPECT_EQ(dico.Remove("one"), nullptr);
  EXPECT_EQ(dico.Locate("one"), nullptr);
  // A removed key is free again and may get a new value.
  EXPECT_EQ(dico.Insert("one", &other), S_OK);
  EXPECT_EQ(dico.Locate("one"), &other);
  EXPECT_EQ(dico.Insert("", &one), S_OK);
  EXPECT_EQ(dico.Locate(""), &one);
}

TEST(KORHashDico, IteratorGivesEachValueThenNull) {
  KORHashDico dico(2);  // more entries than the hint
  // Only the addresses are used, so the values need no initialisation.
  int values[50];
  // The key text is a temporary that dies with this statement, so the dictionary needs a copy of
  // its own for the lookups below.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(dico.Insert(("k" + std::to_string(i)).c_str(), &values[i]), S_OK);
  dico.Remove("k7");
  KORHashCodeIter iter(dico);
  std::set<void*> seen;
  int count = 0;
  // Null can mark the end because no entry can hold a null value.
  while (void* v = iter.Next()) {
    seen.insert(v);
    ++count;
  }
  EXPECT_EQ(count, 49);
  EXPECT_EQ(seen.size(), 49u);
  EXPECT_EQ(seen.count(&values[7]), 0u);
  EXPECT_EQ(iter.Next(), nullptr);
  iter.Reset();
  // After a reset the walk starts over, with the value that was inserted first.
  EXPECT_EQ(iter.Next(), &values[0]);

  KORHashDico empty;
  EXPECT_EQ(KORHashCodeIter(empty).Next(), nullptr);
  dico.RemoveAll();
  EXPECT_EQ(dico.Size(), 0);
  EXPECT_EQ(dico.Locate("k1"), nullptr);
}

}  // namespace
