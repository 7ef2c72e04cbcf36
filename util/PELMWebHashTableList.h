// PELMWebHashTableList: a set of Unicode strings with fast membership tests.
//
// The strings' code units are kept one after the other in an array, each
// string behind its length; a table of as many slots as the list has buckets
// (its capacity) holds, per string, its hash and its place in that array, the
// slot chosen by the hash or the next free one after it (open addressing). The capacity doubles when count / capacity
// passes the load factor, as often as needed for the strings to fit under
// it; the load factor being below 1, a slot is always free. Each distinct
// string is stored once (equality is the framework's exact, case-sensitive
// one). Not thread-safe.
#pragma once

#include <cstdint>
#include <vector>

#include "KORTypes.h"
#include "KORUnicodeString.h"

class PELMWEB_EXPORT PELMWebHashTableList {
 public:
  // An empty set of `capacity` buckets growing past `loadFactor`. A capacity
  // below 1 becomes 16; a load factor not strictly between 0 and 1 becomes
  // 0.75. When the bucket array cannot be allocated the set stays empty:
  // Find, Insert and Remove then give 0.
  explicit PELMWebHashTableList(int capacity = 16, float loadFactor = 0.75f);
  // An independent copy: same strings, buckets and load factor, nothing
  // shared.
  PELMWebHashTableList(const PELMWebHashTableList& other);
  PELMWebHashTableList& operator=(const PELMWebHashTableList& other);
  virtual ~PELMWebHashTableList();

  // 1 when `value` is in the set, else 0.
  int Find(const KORUnicodeString& value) const;
  // Adds a copy of `value`: 1 when it was added, 0 when it was already there
  // (or could not be stored for lack of memory).
  int Insert(const KORUnicodeString& value);
  // 1 when `value` was removed, 0 when it was not there.
  int Remove(const KORUnicodeString& value);

 private:
  friend class PELMWebHashTableListTestPeer;

  // A slot: the string's hash and the place of its entry in _units plus 1
  // (0: free).
  struct Slot {
    std::uint32_t hash;
    std::uint32_t place;
  };

  static std::uint32_t HashOf(const KORUnicodeString& value);
  // The slot of `value`, or of the free slot where it would go.
  std::uint32_t SlotOf(const KORUnicodeString& value, std::uint32_t hash) const;
  // Rewrites _units without the entries of removed strings, when they are
  // more than half of it.
  void Compact();
  // Doubles the capacity, again as long as the strings would still pass the
  // load factor, and places the strings in the new slots. Leaves the set as
  // it was when memory runs out.
  void Rehash();
  void Swap(PELMWebHashTableList& other);

  float _loadFactor;
  int _count;
  int _capacity;
  Slot* _slots;  // _capacity slots; null when they could not be allocated
  // Entry of a string: its length in two units (low half first), then its
  // units. Removed strings leave their entries until Compact.
  std::vector<char16_t> _units;
  std::size_t _removedUnits = 0;
};
