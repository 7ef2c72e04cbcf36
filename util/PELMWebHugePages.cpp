#include "PELMWebHugePages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

void PELMWebHugePages::Advise(void* buffer, std::size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (buffer == nullptr || n < kLargeBuffer) return;
  // Only whole huge pages inside the buffer: the memory around it may belong
  // to other allocations.
  const auto start = reinterpret_cast<std::uintptr_t>(buffer);
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + n) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)buffer;
  (void)n;
#endif
}
