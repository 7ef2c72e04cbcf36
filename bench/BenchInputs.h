// Inputs shared by the benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>

namespace bench_inputs {

// `n` random bytes, the same for the same `n` (made once per process).
inline const std::string& RandomBytes(std::size_t n) {
  static std::map<std::size_t, std::string> cache;
  auto& s = cache[n];
  if (s.size() != n) {
    std::mt19937_64 rng(n);
    s.resize(n);
    for (std::size_t i = 0; i < n; i += 8) {
      const std::uint64_t w = rng();
      std::memcpy(&s[i], &w, std::min<std::size_t>(8, n - i));
    }
  }
  return s;
}

}  // namespace bench_inputs
