#include "PELMWebTraceItemIndex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Stand-ins for items: the index only stores and gives back the pointers.
PELMWebTraceItem* Fake(std::size_t i) { return reinterpret_cast<PELMWebTraceItem*>(0x1000 + 16 * i); }

std::u16string Name(std::size_t i) {
  const std::string narrow = "Item" + std::to_string(i) + (i % 3 ? "" : "WithALongerTail");
  return std::u16string(narrow.begin(), narrow.end());
}

TEST(PELMWebTraceItemIndex, FindsWhatWasAddedThroughGrowth) {
  PELMWebTraceItemIndex index;
  EXPECT_EQ(index.Find(u""), nullptr);
  EXPECT_EQ(index.Find(u"Item0"), nullptr);
  for (std::size_t i = 0; i < 1000; ++i) {
    index.Add(Name(i), Fake(i));
    ASSERT_EQ(index.Find(Name(i)), Fake(i)) << i;
  }
  for (std::size_t i = 0; i < 1000; ++i) EXPECT_EQ(index.Find(Name(i)), Fake(i)) << i;
  // Names that differ only at the end, or only in length, are different.
  EXPECT_EQ(index.Find(u"Item1000"), nullptr);
  EXPECT_EQ(index.Find(u"Item"), nullptr);
  EXPECT_EQ(index.Find(u"Item0WithALongerTai"), nullptr);
  index.Add(u"", Fake(5000));
  EXPECT_EQ(index.Find(u""), Fake(5000));
}

// Readers never lock while one writer adds: each reader sees every name
// added before it looked.
TEST(PELMWebTraceItemIndex, ReadersRunBesideTheWriter) {
  PELMWebTraceItemIndex index;
  constexpr std::size_t kNames = 3000;
  std::atomic<std::size_t> added{0};
  std::atomic<bool> wrong{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (added.load(std::memory_order_acquire) < kNames) {
        const std::size_t known = added.load(std::memory_order_acquire);
        for (std::size_t i = known > 50 ? known - 50 : 0; i < known; ++i)
          if (index.Find(Name(i)) != Fake(i)) wrong = true;
      }
    });
  for (std::size_t i = 0; i < kNames; ++i) {
    index.Add(Name(i), Fake(i));
    added.store(i + 1, std::memory_order_release);
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_FALSE(wrong);
}

}  // namespace
