// PELMWebHugePages: a hint for large result buffers that are written once
// from end to end (Base64 results, Huffman streams). Faulting their fresh
// 4 KiB pages in one by one can cost more than the coding itself, so the
// kernel is asked to back the 2 MiB-aligned part of such a buffer with huge
// pages where it can.
//
// Thread-safety: no state; safe from any thread.
#pragma once

#include <cstddef>

#include "KORTypes.h"

class PELMWEB_EXPORT PELMWebHugePages final {
 public:
  PELMWebHugePages() = delete;

  // Buffers from this size on get the hint.
  static constexpr std::size_t kLargeBuffer = std::size_t{8} << 20;

  // Asks for huge pages under the `n` bytes at `buffer` when n is at least
  // kLargeBuffer. Only a hint: the contents, the allocator that owns the
  // buffer and how it is freed stay as they were, and any failure (no such
  // support, a buffer that is not anonymous memory) is ignored.
  static void Advise(void* buffer, std::size_t n);
};
