// PELMWebFreshPages: a hint for a fresh buffer about to be written whole (a
// model read from its file, a reader's arrays): the kernel is asked to make
// its pages in one call, instead of taking a fault on each page as it is
// first written, which costs more than the writing for buffers of a few
// MiB. Only a hint: where the system has no such call, or refuses it,
// nothing changes. Stateless; thread-safe.
#pragma once

#include <cstddef>

class PELMWebFreshPages final {
 public:
  PELMWebFreshPages() = delete;

  // Buffers from this size on get the hint.
  static constexpr std::size_t kLargeBuffer = std::size_t{256} << 10;

  // Has the whole pages under the `n` bytes at `buffer` made, when n is at
  // least kLargeBuffer. The contents are left to the caller to write.
  static void Make(void* buffer, std::size_t n);
};
