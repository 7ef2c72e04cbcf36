// Memory accounting for the benchmarks: every operator new and delete of the
// benchmark's process (the libraries' included) goes through a counter of
// the bytes in use and their peak. Include this header in exactly one source
// file of a benchmark executable: it defines the global allocation
// functions.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> gAllocated{0};
std::atomic<long long> gPeak{0};

void* Track(void* p) {
  if (!p) throw std::bad_alloc();
  const long long now = gAllocated += static_cast<long long>(malloc_usable_size(p));
  long long peak = gPeak.load();
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

__attribute__((noinline)) void Untrack(void* p) {
  if (!p) return;
  gAllocated -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

// Every new and new[] of the process, the library's and the framework's
// included, goes through these.
void* operator new(std::size_t n) { return Track(std::malloc(n ? n : 1)); }
void* operator new[](std::size_t n) { return Track(std::malloc(n ? n : 1)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  void* p = std::malloc(n ? n : 1);
  return p ? Track(p) : nullptr;
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  void* p = std::malloc(n ? n : 1);
  return p ? Track(p) : nullptr;
}
void operator delete(void* p) noexcept { Untrack(p); }
void operator delete[](void* p) noexcept { Untrack(p); }
void operator delete(void* p, std::size_t) noexcept { Untrack(p); }
void operator delete[](void* p, std::size_t) noexcept { Untrack(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Untrack(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Untrack(p); }

namespace {

// Seconds taken by `fetch` and the peak bytes allocated during it.
template <class F>
bool Measure(F fetch, double& seconds, long long& peak) {
  const long long base = gAllocated.load();
  gPeak.store(base);
  const auto start = std::chrono::steady_clock::now();
  const bool ok = fetch();
  seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  peak = std::max(peak, gPeak.load() - base);
  return ok;
}

}  // namespace
