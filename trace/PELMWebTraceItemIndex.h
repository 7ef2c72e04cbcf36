// PELMWebTraceItemIndex: the trace dialog's read-mostly index from item names
// to items, so that a message of a known item finds it without taking a lock.
// Entries are only ever added: readers never lock and never wait; additions
// are serialised by the caller (the dialog's lock). A table outgrown by the
// additions stays allocated until the index goes, so that a reader still
// walking it never touches freed memory.
//
// Thread-safe as said: Find from any thread at any time, Add from one thread
// at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KORTypes.h"

class PELMWebTraceItem;

class PELMWEB_EXPORT PELMWebTraceItemIndex final {
 public:
  PELMWebTraceItemIndex();
  ~PELMWebTraceItemIndex();
  PELMWebTraceItemIndex(const PELMWebTraceItemIndex&) = delete;
  PELMWebTraceItemIndex& operator=(const PELMWebTraceItemIndex&) = delete;

  // The item added under `name`; null when there is none.
  PELMWebTraceItem* Find(std::u16string_view name) const;
  // Adds `item` under `name`. REQUIRES: no other Add runs at the same time
  // and `name` is not in the index yet.
  void Add(std::u16string_view name, PELMWebTraceItem* item);

 private:
  struct Entry {
    std::u16string name;
    std::uint64_t hash;
    PELMWebTraceItem* item;
  };
  struct Table {
    explicit Table(std::size_t size);
    std::size_t mask;
    std::unique_ptr<std::atomic<const Entry*>[]> slots;
  };

  static std::uint64_t Hash(std::u16string_view name);
  static void Insert(const Table& table, const Entry* entry);

  std::atomic<const Table*> _table;
  std::vector<std::unique_ptr<Table>> _tables;   // every table made, the current one last
  std::vector<std::unique_ptr<Entry>> _entries;  // in the order of their adding
};
