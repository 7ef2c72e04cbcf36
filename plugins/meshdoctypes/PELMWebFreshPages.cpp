/*
 * Asks the kernel to back the whole pages of a large buffer before they are written.
 */
#include "PELMWebFreshPages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

void PELMWebFreshPages::Make(void* buffer, std::size_t n) {
#ifdef MADV_POPULATE_WRITE
  if (buffer == nullptr || n < kLargeBuffer) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<std::uintptr_t>(buffer);
  // Rounded inward, so pages shared with neighbouring data are left out; the result of madvise is
  // ignored.
  const std::uintptr_t begin = (at + page - 1) / page * page;
  const std::uintptr_t end = (at + n) / page * page;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)buffer;
  (void)n;
#endif
}
