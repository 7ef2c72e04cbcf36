#include "PELMWebTraceItemIndex.h"

#include <cstring>

namespace {

constexpr std::size_t kFirstSize = 16;  // slots; a power of two

// Equality of two names, eight bytes at a time (names are short: a library
// call would cost more than the comparison).
bool SameUnits(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  const auto* x = reinterpret_cast<const unsigned char*>(a.data());
  const auto* y = reinterpret_cast<const unsigned char*>(b.data());
  std::size_t left = a.size() * sizeof(char16_t);
  for (; left >= 8; left -= 8, x += 8, y += 8) {
    std::uint64_t u, v;
    std::memcpy(&u, x, 8);
    std::memcpy(&v, y, 8);
    if (u != v) return false;
  }
  for (std::size_t i = 0; i < left; ++i)
    if (x[i] != y[i]) return false;
  return true;
}

}  // namespace

PELMWebTraceItemIndex::Table::Table(std::size_t size)
    : mask(size - 1), slots(std::make_unique<std::atomic<const Entry*>[]>(size)) {
  for (std::size_t i = 0; i < size; ++i) slots[i].store(nullptr, std::memory_order_relaxed);
}

PELMWebTraceItemIndex::PELMWebTraceItemIndex() {
  _tables.push_back(std::make_unique<Table>(kFirstSize));
  _table.store(_tables.back().get(), std::memory_order_release);
}

PELMWebTraceItemIndex::~PELMWebTraceItemIndex() = default;

std::uint64_t PELMWebTraceItemIndex::Hash(std::u16string_view name) {
  // Eight bytes at a time: item names are short and looked up on every
  // message.
  const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
  std::size_t left = name.size() * sizeof(char16_t);
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ left;
  const auto mix = [&h](std::uint64_t word) {
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  };
  for (; left >= 8; left -= 8, bytes += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    mix(word);
  }
  if (left > 0) {
    std::uint64_t word = 0;
    if (name.size() * sizeof(char16_t) >= 8)
      std::memcpy(&word, bytes + left - 8, 8);  // the last eight bytes, overlapping the ones before
    else
      for (std::size_t i = 0; i < left; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
    mix(word);
  }
  return h ^ (h >> 29);
}

PELMWebTraceItem* PELMWebTraceItemIndex::Find(std::u16string_view name) const {
  const Table* table = _table.load(std::memory_order_acquire);
  const std::uint64_t hash = Hash(name);
  for (std::size_t i = hash & table->mask;; i = (i + 1) & table->mask) {
    const Entry* entry = table->slots[i].load(std::memory_order_acquire);
    if (entry == nullptr) return nullptr;
    if (entry->hash == hash && SameUnits(entry->name, name)) return entry->item;
  }
}

void PELMWebTraceItemIndex::Insert(const Table& table, const Entry* entry) {
  std::size_t i = entry->hash & table.mask;
  while (table.slots[i].load(std::memory_order_relaxed) != nullptr) i = (i + 1) & table.mask;
  table.slots[i].store(entry, std::memory_order_release);
}

void PELMWebTraceItemIndex::Add(std::u16string_view name, PELMWebTraceItem* item) {
  _entries.push_back(std::make_unique<Entry>(Entry{std::u16string(name), Hash(name), item}));
  const Table* current = _tables.back().get();
  // At most half full, so that a probe soon meets an empty slot.
  if (_entries.size() * 2 > current->mask + 1) {
    auto grown = std::make_unique<Table>((current->mask + 1) * 2);
    for (const auto& entry : _entries) Insert(*grown, entry.get());
    _tables.push_back(std::move(grown));
    _table.store(_tables.back().get(), std::memory_order_release);
    return;
  }
  Insert(*current, _entries.back().get());
}
