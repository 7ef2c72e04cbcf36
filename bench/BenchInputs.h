// Inputs and timing shared by the benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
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

// Seconds per call of `f`, the best of a few rounds (after a warm-up call).
template <typename F>
double SecondsPerCall(F&& f, int calls) {
  f();
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls);
  }
  return best;
}

}  // namespace bench_inputs
