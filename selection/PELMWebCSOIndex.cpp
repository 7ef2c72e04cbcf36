#include "PELMWebCSOIndex.h"

#include <algorithm>
#include <bit>

void PELMWebCSOIndex::Insert(std::size_t hash, std::uint32_t slot) {
  // At most half full: probe runs stay short.
  if (2 * (_size + 1) > _entries.size()) Grow();
  Place(Entry{hash, slot, _generation});
  ++_size;
}

void PELMWebCSOIndex::Place(const Entry& e) {
  std::size_t i = Home(e.hash);
  while (Live(_entries[i])) i = (i + 1) & _mask;
  _entries[i] = e;
}

void PELMWebCSOIndex::Grow() {
  std::vector<Entry> old;
  old.swap(_entries);
  const std::size_t capacity = old.empty() ? 16 : 2 * old.size();
  _entries.assign(capacity, Entry{0, 0, 0});
  _mask = capacity - 1;
  _shift = 64 - static_cast<unsigned>(std::countr_zero(capacity));
  const std::uint32_t generation = _generation;
  _generation = 1;
  for (const Entry& e : old)
    if (e.generation == generation) Place(Entry{e.hash, e.slot, _generation});
}

void PELMWebCSOIndex::Erase(std::size_t position) {
  // Closes the gap: a later entry of the same run moves into the hole unless
  // its home lies cyclically after the hole and up to itself.
  std::size_t hole = position;
  _entries[hole].generation = 0;
  for (std::size_t j = (hole + 1) & _mask; Live(_entries[j]); j = (j + 1) & _mask) {
    const std::size_t home = Home(_entries[j].hash);
    const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (stays) continue;
    _entries[hole] = _entries[j];
    _entries[j].generation = 0;
    hole = j;
  }
  --_size;
}

void PELMWebCSOIndex::Renumber(const std::vector<std::uint32_t>& newSlot) {
  for (Entry& e : _entries)
    if (Live(e)) e.slot = newSlot[e.slot];
}

void PELMWebCSOIndex::Clear() {
  _size = 0;
  if (++_generation != 0) return;
  // The generations went round: the old entries must not come alive again.
  std::fill(_entries.begin(), _entries.end(), Entry{0, 0, 0});
  _generation = 1;
}
