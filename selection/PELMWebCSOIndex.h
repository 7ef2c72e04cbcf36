// PELMWebCSOIndex: the look-up table of a selection set, from the hash of a
// path to the slots of the set holding paths of that hash. Several entries
// may share a hash, and several may even stand for equal paths: the set
// decides which entries match, the index only finds the candidates.
//
// One flat array of entries with linear probing, at most half full, and no
// node per entry: inserting allocates only when the array doubles, and
// Clear takes constant time whatever the size (each entry carries the
// generation it was written in; entries of an earlier generation are free).
// The array is kept by Clear for the next filling. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class PELMWebCSOIndex final {
 public:
  // Where Find found nothing.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  PELMWebCSOIndex() = default;
  PELMWebCSOIndex(const PELMWebCSOIndex&) = delete;
  PELMWebCSOIndex& operator=(const PELMWebCSOIndex&) = delete;

  // Adds the entry (hash, slot) beside those already there.
  void Insert(std::size_t hash, std::uint32_t slot);
  // Calls visit(position, slot) for each entry of `hash`, in probe order,
  // until it returns true; gives the position where it did, else npos.
  template <class Visit>
  std::size_t Find(std::size_t hash, Visit&& visit) const;
  // The slot of the entry at `position` (a position Find gave).
  std::uint32_t SlotAt(std::size_t position) const { return _entries[position].slot; }
  // Removes the entry at `position`; the positions Find gave before are
  // then out of date.
  void Erase(std::size_t position);
  // Gives every entry the slot newSlot[slot].
  void Renumber(const std::vector<std::uint32_t>& newSlot);
  // Removes every entry, in constant time (but for the first call after
  // four thousand million of them).
  void Clear();
  std::size_t Size() const { return _size; }

 private:
  struct Entry {
    std::size_t hash;
    std::uint32_t slot;
    // The generation the entry was written in: live when it is the index's.
    std::uint32_t generation;
  };

  bool Live(const Entry& e) const { return e.generation == _generation; }
  // The first position probed for `hash`.
  std::size_t Home(std::size_t hash) const { return static_cast<std::size_t>((hash * kMix) >> _shift); }
  // Makes the array twice as long (16 entries at first) and places the live
  // entries again.
  void Grow();
  void Place(const Entry& e);

  static constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;
  std::vector<Entry> _entries;  // a power of two of them, or none
  std::size_t _mask = 0;
  unsigned _shift = 64;
  std::size_t _size = 0;
  std::uint32_t _generation = 1;  // 0: never live, so that a new array is all free
};

template <class Visit>
std::size_t PELMWebCSOIndex::Find(std::size_t hash, Visit&& visit) const {
  if (_size == 0) return npos;
  for (std::size_t i = Home(hash);; i = (i + 1) & _mask) {
    const Entry& e = _entries[i];
    if (!Live(e)) return npos;
    if (e.hash == hash && visit(i, e.slot)) return i;
  }
}
