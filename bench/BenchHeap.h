// Heap accounting for the benchmarks that compare memory of code that
// allocates with malloc as well as with new: this header defines malloc,
// calloc, realloc, free and the aligned allocators, forwarding to glibc's
// __libc_* functions, so that every heap allocation of the process passes
// through a counter of the bytes in use (as malloc_usable_size gives them)
// and their peak. Include it in exactly one source file of a benchmark
// executable. Capacity that is allocated but never touched counts too,
// which makes the figure an upper bound of the resident memory.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace bench_heap {

inline std::atomic<std::size_t> inUse{0};
inline std::atomic<std::size_t> peak{0};

inline void Count(void* p) {
  if (p == nullptr) return;
  const std::size_t size = malloc_usable_size(p);
  const std::size_t now = inUse.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t high = peak.load(std::memory_order_relaxed);
  while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
  }
}

inline void Uncount(void* p) {
  if (p != nullptr) inUse.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}

// The peak of heap bytes in use while `f` runs, above the level before it.
template <typename F>
std::size_t PeakDuring(F&& f) {
  const std::size_t base = inUse.load();
  peak.store(base);
  f();
  return peak.load() - base;
}

}  // namespace bench_heap

#define PELMWEB_BENCH_ALLOCATOR extern "C" __attribute__((visibility("default")))

PELMWEB_BENCH_ALLOCATOR void* malloc(std::size_t size) {
  void* p = __libc_malloc(size);
  bench_heap::Count(p);
  return p;
}
PELMWEB_BENCH_ALLOCATOR void* calloc(std::size_t count, std::size_t size) {
  void* p = __libc_calloc(count, size);
  bench_heap::Count(p);
  return p;
}
PELMWEB_BENCH_ALLOCATOR void* realloc(void* old, std::size_t size) {
  const std::size_t before = old ? malloc_usable_size(old) : 0;
  void* p = __libc_realloc(old, size);
  if (p == nullptr) return nullptr;  // `old` stays
  bench_heap::inUse.fetch_sub(before, std::memory_order_relaxed);
  bench_heap::Count(p);
  return p;
}
PELMWEB_BENCH_ALLOCATOR void free(void* p) {
  bench_heap::Uncount(p);
  __libc_free(p);
}
PELMWEB_BENCH_ALLOCATOR void* memalign(std::size_t alignment, std::size_t size) {
  void* p = __libc_memalign(alignment, size);
  bench_heap::Count(p);
  return p;
}
PELMWEB_BENCH_ALLOCATOR void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return memalign(alignment, size);
}
PELMWEB_BENCH_ALLOCATOR int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
