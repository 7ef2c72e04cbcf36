// KORIndexCheck: the bounds check of a run of vertex indices, as one tight
// pass over them: no branch per index, in blocks the compiler turns into
// vector compares (SSE2's signed compare, on indices shifted by 2^31).
// Models have millions of indices, checked where they lie. Header only, so
// that a program without the framework's library can use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct KORIndexCheck {
  // Whether every index of `indices` is below `bound` (true for none).
  static bool AllBelow(std::span<const std::uint32_t> indices, std::size_t bound) {
    if (bound > 0xffffffffu) return true;
    constexpr std::uint32_t kBias = 0x80000000u;
    const auto limit = static_cast<std::int32_t>(static_cast<std::uint32_t>(bound) ^ kBias);
    constexpr std::size_t kLanes = 16;
    std::int32_t beyond[kLanes] = {};
    const std::uint32_t* v = indices.data();
    const std::size_t whole = indices.size() - indices.size() % kLanes;
    for (std::size_t i = 0; i < whole; i += kLanes)
      for (std::size_t k = 0; k < kLanes; ++k)
        beyond[k] |= -static_cast<std::int32_t>(static_cast<std::int32_t>(v[i + k] ^ kBias) >= limit);
    std::int32_t any = 0;
    for (std::size_t k = 0; k < kLanes; ++k) any |= beyond[k];
    for (std::size_t i = whole; i < indices.size(); ++i) any |= static_cast<std::int32_t>(v[i] >= bound);
    return any == 0;
  }
};
