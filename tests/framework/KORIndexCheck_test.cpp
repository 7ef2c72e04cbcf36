// The bounds check of vertex indices: every index below the bound, at both
// ends of the 32-bit range (the check compares on shifted values), in the
// blocks and in the tail after them.
#include "KORIndexCheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(KORIndexCheck, EveryIndexIsBelowTheBound) {
  const struct {
    const char* name;
    std::vector<std::uint32_t> indices;
    std::size_t bound;
    bool below;
  } rows[] = {
      {"none", {}, 0, true},
      {"the last vertex", {0, 1, 2}, 3, true},
      {"one past it", {0, 1, 3}, 3, false},
      {"no vertex at all", {0}, 0, false},
      {"the largest index, under the largest bound", {0xfffffffeu}, 0xffffffffu, true},
      {"the largest index at the largest bound", {0xffffffffu}, 0xffffffffu, false},
      {"above 2^31, under a small bound", {0x80000000u}, 5, false},
      {"a bound beyond 32 bits", {0xffffffffu}, std::size_t{1} << 32, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(KORIndexCheck::AllBelow(row.indices, row.bound), row.below);
  }
  // A bad index in every place of a run longer than the blocks.
  for (std::size_t at = 0; at < 40; ++at) {
    SCOPED_TRACE(at);
    std::vector<std::uint32_t> indices(40, 7);
    EXPECT_TRUE(KORIndexCheck::AllBelow(indices, 8));
    indices[at] = 8;
    EXPECT_FALSE(KORIndexCheck::AllBelow(indices, 8));
  }
}

}  // namespace
