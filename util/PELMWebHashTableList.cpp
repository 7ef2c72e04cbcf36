/*
 * Keeps a set of strings as a linearly probed slot table over one shared array of text. Lookups,
 * insertions and removals all hash the value and let SlotOf walk the run of occupied slots from
 * its home. Insertion appends text and may trigger Rehash, which moves slots but leaves the text
 * alone; removal closes the gap in the run and may trigger Compact, which moves text but leaves
 * the slots where they are.
 */
#include "PELMWebHashTableList.h"

#include <climits>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr int kDefaultCapacity = 16;
constexpr float kDefaultLoadFactor = 0.75f;

// The comparison is strict: with 16 slots and a factor of 0.75, 12 strings still fit and the 13th
// makes the table grow.
bool PassesLoadFactor(long long count, long long capacity, float loadFactor) {
  return static_cast<float>(count) / static_cast<float>(capacity) > loadFactor;
}

// The home slot of `hash` among `capacity`: the hash scaled to the capacity,
// which spreads it as evenly as a remainder without a division.
inline std::uint32_t Home(std::uint32_t hash, std::uint32_t capacity) {
  // The product's upper half is below the capacity: hash 0x80000000 with 16 slots gives 8.
  return static_cast<std::uint32_t>((std::uint64_t{hash} * capacity) >> 32);
}

}  // namespace

// The trailing parentheses zero the slots, which marks them free. A NaN load factor fails both
// comparisons and so becomes the default.
PELMWebHashTableList::PELMWebHashTableList(int capacity, float loadFactor)
    : _loadFactor(loadFactor > 0.0f && loadFactor < 1.0f ? loadFactor : kDefaultLoadFactor),
      _count(0),
      _capacity(capacity < 1 ? kDefaultCapacity : capacity),
      _slots(new (std::nothrow) Slot[static_cast<std::size_t>(_capacity)]()) {}

PELMWebHashTableList::PELMWebHashTableList(const PELMWebHashTableList& other)
    : _loadFactor(other._loadFactor), _count(0), _capacity(other._capacity), _slots(nullptr) {
  if (other._slots == nullptr) return;
  try {
    _units = other._units;
  } catch (const std::bad_alloc&) {
    return;
  }
  _removedUnits = other._removedUnits;
  _slots = new (std::nothrow) Slot[static_cast<std::size_t>(_capacity)];
  if (_slots == nullptr) {
    std::vector<char16_t>().swap(_units);
    return;
  }
  // Slots can be copied as raw bytes because a place is an offset into _units, not a pointer.
  std::memcpy(_slots, other._slots, sizeof(Slot) * static_cast<std::size_t>(_capacity));
  _count = other._count;
}

PELMWebHashTableList& PELMWebHashTableList::operator=(const PELMWebHashTableList& other) {
  if (this != &other) {
    // The old arrays end up in the local copy, whose destructor frees them.
    PELMWebHashTableList copy(other);
    Swap(copy);
  }
  return *this;
}

PELMWebHashTableList::~PELMWebHashTableList() { delete[] _slots; }

void PELMWebHashTableList::Swap(PELMWebHashTableList& other) {
  std::swap(_loadFactor, other._loadFactor);
  std::swap(_count, other._count);
  std::swap(_capacity, other._capacity);
  std::swap(_slots, other._slots);
  _units.swap(other._units);
  std::swap(_removedUnits, other._removedUnits);
}

std::uint32_t PELMWebHashTableList::HashOf(const KORUnicodeString& value) {
  // Four code units a step, two lanes so that the multiplications overlap,
  // then a final mix that lets every input bit reach the top bits, which
  // choose the slot.
  const std::u16string& units = value.Units();
  const char* p = reinterpret_cast<const char*>(units.data());
  std::size_t n = units.size() * sizeof(char16_t);
  // The length goes into the seed because the tail is padded with zeros; a string and the same
  // string with a zero unit appended could otherwise hash alike.
  std::uint64_t a = 0x9E3779B97F4A7C15ull ^ n, b = 0xC2B2AE3D27D4EB4Full;
  constexpr std::uint64_t kMul = 0xFF51AFD7ED558CCDull;
  for (; n >= 16; p += 16, n -= 16) {
    std::uint64_t x, y;
    std::memcpy(&x, p, 8);
    std::memcpy(&y, p + 8, 8);
    a = (a ^ x) * kMul;
    b = (b ^ y) * kMul;
    a ^= a >> 29;
    b ^= b >> 31;
  }
  if (n >= 8) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    a = (a ^ x) * kMul;
    a ^= a >> 29;
    p += 8;
    n -= 8;
  }
  // Here 2, 4 or 6 bytes remain: 15 units are 30 bytes, taken as 16, 8 and 6.
  if (n > 0) {
    std::uint64_t x = 0;
    std::memcpy(&x, p, n);
    b = (b ^ x) * kMul;
    b ^= b >> 31;
  }
  std::uint64_t h = (a ^ (b >> 17) ^ (b << 23)) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return static_cast<std::uint32_t>(h >> 32) ^ static_cast<std::uint32_t>(h);
}

namespace {

// A length of 70000 is stored as 4464 and 1, since 65536 + 4464 = 70000.
inline std::size_t EntryLength(const char16_t* entry) { return std::size_t{entry[0]} | (std::size_t{entry[1]} << 16); }

}  // namespace

std::uint32_t PELMWebHashTableList::SlotOf(const KORUnicodeString& value, std::uint32_t hash) const {
  const auto capacity = static_cast<std::uint32_t>(_capacity);
  const std::u16string& units = value.Units();
  std::uint32_t i = Home(hash, capacity);
  // Reaching a free slot proves the value absent, which holds only while runs have no gaps.
  // Comparing the stored hash first avoids reading the text of most other strings.
  while (_slots[i].place != 0) {
    if (_slots[i].hash == hash) {
      const char16_t* entry = _units.data() + (_slots[i].place - 1);
      if (EntryLength(entry) == units.size() &&
          std::memcmp(entry + 2, units.data(), units.size() * sizeof(char16_t)) == 0)
        return i;
    }
    if (++i == capacity) i = 0;
  }
  return i;
}

int PELMWebHashTableList::Find(const KORUnicodeString& value) const {
  if (_slots == nullptr) return 0;
  return _slots[SlotOf(value, HashOf(value))].place != 0 ? 1 : 0;
}

int PELMWebHashTableList::Insert(const KORUnicodeString& value) {
  if (_slots == nullptr) return 0;
  const std::uint32_t hash = HashOf(value);
  const std::uint32_t i = SlotOf(value, hash);
  if (_slots[i].place != 0) return 0;
  const std::u16string& units = value.Units();
  const std::size_t place = _units.size();
  // Places are held in 32 bits.
  if (place + 2 + units.size() >= UINT32_MAX) return 0;
  try {
    _units.push_back(static_cast<char16_t>(units.size() & 0xFFFF));
    _units.push_back(static_cast<char16_t>(units.size() >> 16));
    _units.insert(_units.end(), units.begin(), units.end());
  } catch (const std::bad_alloc&) {
    // Drops a partly written entry; no slot refers to it yet, so the set is unchanged.
    _units.resize(place);
    return 0;
  }
  // The slot is filled only once the text is stored. Rehash comes last because it makes the index
  // i stale.
  _slots[i] = Slot{hash, static_cast<std::uint32_t>(place + 1)};
  ++_count;
  if (PassesLoadFactor(_count, _capacity, _loadFactor)) Rehash();
  return 1;
}

int PELMWebHashTableList::Remove(const KORUnicodeString& value) {
  if (_slots == nullptr) return 0;
  const auto capacity = static_cast<std::uint32_t>(_capacity);
  std::uint32_t hole = SlotOf(value, HashOf(value));
  const std::uint32_t place = _slots[hole].place;
  if (place == 0) return 0;

  // Close the gap: a later slot of the same run moves into the hole unless
  // its home lies cyclically after the hole and up to itself.
  _slots[hole].place = 0;
  for (std::uint32_t j = hole;;) {
    if (++j == capacity) j = 0;
    if (_slots[j].place == 0) break;
    const std::uint32_t home = Home(_slots[j].hash, capacity);
    // With the hole at 5 and j at 7, a string whose home is 6 stays, while one with home 5 moves,
    // as its probe would stop at the hole. Wrapped round 16 slots, with the hole at 14 and j at 1,
    // homes 15, 0 and 1 stay.
    const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (stays) continue;
    _slots[hole] = _slots[j];
    _slots[j].place = 0;
    // The vacated slot is the new hole, and the scan goes on to the end of the run.
    hole = j;
  }

  _removedUnits += 2 + EntryLength(_units.data() + (place - 1));
  --_count;
  // Waiting until more than half is dead text spreads the cost of copying over many removals.
  if (_removedUnits > _units.size() / 2) Compact();
  return 1;
}

void PELMWebHashTableList::Compact() {
  std::vector<char16_t> kept;
  try {
    // Reserving the exact live size up front means the insertions below cannot reallocate and fail
    // halfway, when some slots would already hold places in the new array.
    kept.reserve(_units.size() - _removedUnits);
  } catch (const std::bad_alloc&) {
    return;  // the entries stay where they are
  }
  for (int i = 0; i < _capacity; ++i) {
    Slot& slot = _slots[i];
    if (slot.place == 0) continue;
    const char16_t* entry = _units.data() + (slot.place - 1);
    const std::size_t place = kept.size();
    kept.insert(kept.end(), entry, entry + 2 + EntryLength(entry));
    slot.place = static_cast<std::uint32_t>(place + 1);
  }
  _units.swap(kept);
  _removedUnits = 0;
}

// Uses the stored hashes, so no text is read. With 1 slot and a factor of 0.1, the first string
// takes the capacity through 2, 4 and 8 to 16, where 1/16 no longer passes the factor.
void PELMWebHashTableList::Rehash() {
  // Re-inserting the strings one by one into a list of twice the capacity
  // would make that list double again each time its count passes the load
  // factor; it ends with the first doubling at which all the strings fit.
  long long capacity = 2LL * _capacity;
  while (PassesLoadFactor(_count, capacity, _loadFactor) && capacity <= INT_MAX / 2) capacity *= 2;
  // The capacity is kept in an int; beyond that range the current table stays in use.
  if (capacity > INT_MAX) return;
  const auto newCapacity = static_cast<std::uint32_t>(capacity);
  Slot* fresh = new (std::nothrow) Slot[static_cast<std::size_t>(capacity)]();
  if (fresh == nullptr) return;
  for (int i = 0; i < _capacity; ++i) {
    const Slot slot = _slots[i];
    if (slot.place == 0) continue;
    std::uint32_t k = Home(slot.hash, newCapacity);
    // The strings are known to be distinct, so the first free slot will do without comparing.
    while (fresh[k].place != 0)
      if (++k == newCapacity) k = 0;
    fresh[k] = slot;
  }
  // The old slots are released only after every string has its place in the new ones.
  delete[] _slots;
  _slots = fresh;
  _capacity = static_cast<int>(capacity);
}
