#include "PELMWebHashTableList.h"

#include <climits>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr int kDefaultCapacity = 16;
constexpr float kDefaultLoadFactor = 0.75f;

bool PassesLoadFactor(long long count, long long capacity, float loadFactor) {
  return static_cast<float>(count) / static_cast<float>(capacity) > loadFactor;
}

KORListValKORUnicodeString** NewBucketArray(long long capacity) {
  return new (std::nothrow) KORListValKORUnicodeString*[static_cast<std::size_t>(capacity)]();
}

void DeleteBuckets(KORListValKORUnicodeString** buckets, long long capacity) {
  if (buckets == nullptr) return;
  for (long long i = 0; i < capacity; ++i) delete buckets[i];
  delete[] buckets;
}

}  // namespace

PELMWebHashTableList::PELMWebHashTableList(int capacity, float loadFactor)
    : _loadFactor(loadFactor > 0.0f && loadFactor < 1.0f ? loadFactor : kDefaultLoadFactor),
      _count(0),
      _capacity(capacity < 1 ? kDefaultCapacity : capacity),
      _buckets(NewBucketArray(_capacity)) {}

PELMWebHashTableList::PELMWebHashTableList(const PELMWebHashTableList& other)
    : _loadFactor(other._loadFactor), _count(0), _capacity(other._capacity), _buckets(nullptr) {
  if (other._buckets == nullptr) return;
  _buckets = NewBucketArray(_capacity);
  if (_buckets == nullptr) return;
  try {
    for (int i = 0; i < _capacity; ++i)
      if (other._buckets[i] != nullptr) _buckets[i] = new KORListValKORUnicodeString(*other._buckets[i]);
    _count = other._count;
  } catch (const std::bad_alloc&) {
    DeleteBuckets(_buckets, _capacity);
    _buckets = nullptr;
  }
}

PELMWebHashTableList& PELMWebHashTableList::operator=(const PELMWebHashTableList& other) {
  if (this != &other) {
    PELMWebHashTableList copy(other);
    Swap(copy);
  }
  return *this;
}

PELMWebHashTableList::~PELMWebHashTableList() { DeleteBuckets(_buckets, _capacity); }

void PELMWebHashTableList::Swap(PELMWebHashTableList& other) {
  std::swap(_loadFactor, other._loadFactor);
  std::swap(_count, other._count);
  std::swap(_capacity, other._capacity);
  std::swap(_buckets, other._buckets);
}

unsigned PELMWebHashTableList::BucketOf(const KORUnicodeString& value, unsigned capacity) const {
  return static_cast<unsigned>(value.ComputeHashKey()) % capacity;
}

int PELMWebHashTableList::Find(const KORUnicodeString& value) const {
  if (_buckets == nullptr) return 0;
  const KORListValKORUnicodeString* bucket = _buckets[BucketOf(value, static_cast<unsigned>(_capacity))];
  return bucket != nullptr && bucket->Locate(value, 1) > 0 ? 1 : 0;
}

int PELMWebHashTableList::Insert(const KORUnicodeString& value) {
  if (_buckets == nullptr) return 0;
  KORListValKORUnicodeString*& bucket = _buckets[BucketOf(value, static_cast<unsigned>(_capacity))];
  if (bucket != nullptr && bucket->Locate(value, 1) > 0) return 0;
  try {
    if (bucket == nullptr) bucket = new KORListValKORUnicodeString;
    bucket->Append(value);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  ++_count;
  if (PassesLoadFactor(_count, _capacity, _loadFactor)) Rehash();
  return 1;
}

int PELMWebHashTableList::Remove(const KORUnicodeString& value) {
  if (_buckets == nullptr) return 0;
  KORListValKORUnicodeString* bucket = _buckets[BucketOf(value, static_cast<unsigned>(_capacity))];
  if (bucket == nullptr || bucket->RemoveValue(value) == 0) return 0;
  --_count;
  return 1;
}

void PELMWebHashTableList::Rehash() {
  // Re-inserting the strings one by one into a set of twice the buckets would
  // make that set double again each time its count passes the load factor;
  // it ends with the first doubling at which all the strings fit, and every
  // bucket with its strings in the order they had.
  long long capacity = 2LL * _capacity;
  while (PassesLoadFactor(_count, capacity, _loadFactor) && capacity <= INT_MAX / 2) capacity *= 2;
  if (capacity > INT_MAX) return;
  const auto newCapacity = static_cast<unsigned>(capacity);

  // The strings of old bucket i land only in new buckets congruent to i, so
  // each old list is kept for the new bucket of its first string and the
  // others get lists of their own. Everything that may allocate happens first,
  // so that running out of memory leaves the set untouched; the moves after
  // it cannot fail.
  struct Destination {
    unsigned bucket;
    int position;  // in the destination list, from 1
  };
  KORListValKORUnicodeString** fresh = NewBucketArray(capacity);
  if (fresh == nullptr) return;
  std::vector<Destination> destinations;
  try {
    destinations.reserve(static_cast<std::size_t>(_count));
    for (int i = 0; i < _capacity; ++i) {
      const KORListValKORUnicodeString* bucket = _buckets[i];
      if (bucket == nullptr || bucket->Size() == 0) continue;
      const unsigned kept = BucketOf((*bucket)[1], newCapacity);
      int keptCount = 0;
      for (int j = 1; j <= bucket->Size(); ++j) {
        const unsigned target = BucketOf((*bucket)[j], newCapacity);
        if (target == kept) {
          destinations.push_back(Destination{target, ++keptCount});
          continue;
        }
        if (fresh[target] == nullptr) fresh[target] = new KORListValKORUnicodeString;
        fresh[target]->Append(KORUnicodeString());
        destinations.push_back(Destination{target, fresh[target]->Size()});
      }
    }
  } catch (const std::bad_alloc&) {
    DeleteBuckets(fresh, capacity);
    return;
  }

  std::size_t next = 0;
  for (int i = 0; i < _capacity; ++i) {
    KORListValKORUnicodeString* bucket = _buckets[i];
    _buckets[i] = nullptr;
    if (bucket == nullptr) continue;
    if (bucket->Size() == 0) {
      delete bucket;
      continue;
    }
    const unsigned kept = destinations[next].bucket;
    const int size = bucket->Size();
    int keptCount = 0;
    for (int j = 1; j <= size; ++j) {
      const Destination& d = destinations[next++];
      if (d.bucket == kept) {
        if (++keptCount != j) (*bucket)[keptCount] = std::move((*bucket)[j]);
      } else {
        (*fresh[d.bucket])[d.position] = std::move((*bucket)[j]);
      }
    }
    for (int j = size; j > keptCount; --j) bucket->RemovePosition(j);
    fresh[kept] = bucket;
  }
  delete[] _buckets;
  _buckets = fresh;
  _capacity = static_cast<int>(capacity);
}
