// PELMWebHashTableList: a set of Unicode strings with fast membership tests.
//
// Strings are spread over buckets by KORUnicodeString::ComputeHashKey modulo
// the bucket count; each bucket is a framework list that keeps its strings in
// arrival order. The bucket count doubles when count / buckets passes the
// load factor. Each distinct string is stored once (equality is the
// framework's exact, case-sensitive one). Not thread-safe.
#pragma once

#include "KORListValKORUnicodeString.h"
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

  unsigned BucketOf(const KORUnicodeString& value, unsigned capacity) const;
  // Doubles the bucket count, again as long as the strings would still pass
  // the load factor, and spreads the strings over the new buckets. Leaves the
  // set as it was when memory runs out.
  void Rehash();
  void Swap(PELMWebHashTableList& other);

  float _loadFactor;
  int _count;
  int _capacity;
  KORListValKORUnicodeString** _buckets;
};
