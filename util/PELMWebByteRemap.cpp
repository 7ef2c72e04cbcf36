#include "PELMWebByteRemap.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PELMWEB_REMAP_VECTOR 1
#endif

namespace {

using Kernel = PELMWebByteRemap::Kernel;

#if PELMWEB_REMAP_VECTOR
bool Runs(Kernel kernel) {
  __builtin_cpu_init();
  switch (kernel) {
    case Kernel::kAvx512Vbmi:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi");
    case Kernel::kAvx2:
      return __builtin_cpu_supports("avx2") != 0;
    case Kernel::kScalar:
      return true;
  }
  return false;
}

// Remap of 64 bytes at a time: two 128-entry permutes (the low and the high
// half of the table, by the low seven bits of each byte), the high bit of
// the byte choosing between them.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] inline __m512i RemapBlock(__m512i x, __m512i t0, __m512i t1,
                                                                         __m512i t2, __m512i t3) {
  const __m512i low = _mm512_permutex2var_epi8(t0, x, t1);
  const __m512i high = _mm512_permutex2var_epi8(t2, x, t3);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

// How far ahead of the loads the input is asked for: far enough for memory
// to answer in time.
constexpr std::size_t kPrefetchBytes = std::size_t{16} << 10;

// The main loop of RemapVbmi: the output blocks at `out` (64-byte aligned)
// from the input at `in`, whose lines are read whole and aligned (a load
// across two cache lines costs twice), the 64 bytes of each block taken from
// two lines by one more permute. The input is fetched ahead past the caches
// it would only crowd (it is read once), and the output is written through
// them: on fresh pages that is faster than stores around the caches, as the
// kernel has just zeroed their lines. Gives the bytes done: the blocks whose
// input lines lie inside the `n` bytes at `in`.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] std::size_t RemapAligned(const unsigned char* in, std::size_t n,
                                                                        unsigned char* out, __m512i t0, __m512i t1,
                                                                        __m512i t2, __m512i t3) {
  const unsigned shift = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(in) % 64);
  // Lines from `line` on; the first is loaded masked, as its bytes before
  // `in` are not the caller's.
  const unsigned char* line = in - shift;
  const std::size_t lines = (n + shift) / 64;
  if (lines < 2) return 0;
  const __m512i take = _mm512_add_epi8(_mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47,
                                                       46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31,
                                                       30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                                       14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                                       _mm512_set1_epi8(static_cast<char>(shift)));
  __m512i a = _mm512_maskz_loadu_epi8(_cvtu64_mask64(~std::uint64_t{0} << shift), line);
  std::size_t i = 0;
  for (std::size_t k = 1; k < lines; ++k, i += 64) {
    // A prefetch past the input's end is harmless: it never faults.
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(line + 64 * k) + kPrefetchBytes),
                 _MM_HINT_NTA);
    const __m512i b = _mm512_load_si512(line + 64 * k);
    const __m512i x = shift == 0 ? a : _mm512_permutex2var_epi8(a, take, b);
    _mm512_store_si512(out + i, RemapBlock(x, t0, t1, t2, t3));
    a = b;
  }
  return i;
}

// Does all `n` bytes: the bytes before the output's first 64-byte boundary
// and after its last block go through masked loads and stores.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] std::size_t RemapVbmi(const unsigned char* symbol,
                                                                     const unsigned char* in, std::size_t n,
                                                                     unsigned char* out) {
  const __m512i t0 = _mm512_loadu_si512(symbol), t1 = _mm512_loadu_si512(symbol + 64);
  const __m512i t2 = _mm512_loadu_si512(symbol + 128), t3 = _mm512_loadu_si512(symbol + 192);
  std::size_t i = std::min<std::size_t>(n, (64 - reinterpret_cast<std::uintptr_t>(out) % 64) % 64);
  if (i > 0) {
    const __mmask64 head = _cvtu64_mask64(~std::uint64_t{0} >> (64 - i));
    const __m512i x = _mm512_maskz_loadu_epi8(head, in);
    _mm512_mask_storeu_epi8(out, head, RemapBlock(x, t0, t1, t2, t3));
  }
  i += RemapAligned(in + i, n - i, out + i, t0, t1, t2, t3);
  for (; i + 64 <= n; i += 64)
    _mm512_store_si512(out + i, RemapBlock(_mm512_loadu_si512(in + i), t0, t1, t2, t3));
  if (i < n) {
    const __mmask64 tail = _cvtu64_mask64(~std::uint64_t{0} >> (64 - (n - i)));
    const __m512i x = _mm512_maskz_loadu_epi8(tail, in + i);
    _mm512_mask_storeu_epi8(out + i, tail, RemapBlock(x, t0, t1, t2, t3));
  }
  return n;
}
#else
bool Runs(Kernel kernel) { return kernel == Kernel::kScalar; }
#endif

Kernel Best() {
  static const Kernel best = Runs(Kernel::kAvx512Vbmi) ? Kernel::kAvx512Vbmi
                             : Runs(Kernel::kAvx2)     ? Kernel::kAvx2
                                                       : Kernel::kScalar;
  return best;
}

std::atomic<int>& Chosen() {
  static std::atomic<int> chosen{static_cast<int>(Best())};
  return chosen;
}

#if PELMWEB_REMAP_VECTOR
// The symbols of 32 bytes: the 16 rows of 16 symbols (by high nibble) looked
// up by the low nibble, the rows of one value of the high bit combined by a
// tree of blends on bits 4, 5 and 6 (brought to the top of each byte, where
// the blend looks), and the two halves merged, a byte lookup giving 0 where
// the top bit of its index is set.
[[gnu::target("avx2")]] inline __m256i RemapAvx2Pair(const __m256i* rows, __m256i index, __m256i bit4) {
  return _mm256_blendv_epi8(_mm256_shuffle_epi8(rows[0], index), _mm256_shuffle_epi8(rows[1], index), bit4);
}

[[gnu::target("avx2")]] inline __m256i RemapAvx2Block(const __m256i* rows, __m256i x) {
  const __m256i bit4 = _mm256_slli_epi16(x, 3), bit5 = _mm256_slli_epi16(x, 2), bit6 = _mm256_slli_epi16(x, 1);
  const __m256i upper = _mm256_xor_si256(x, _mm256_set1_epi8(static_cast<char>(0x80)));
  __m256i halves[2];
  for (int half = 0; half < 2; ++half) {
    const __m256i index = half == 0 ? x : upper;
    const __m256i* const r = rows + 8 * half;
    const __m256i low =
        _mm256_blendv_epi8(RemapAvx2Pair(r, index, bit4), RemapAvx2Pair(r + 2, index, bit4), bit5);
    const __m256i high =
        _mm256_blendv_epi8(RemapAvx2Pair(r + 4, index, bit4), RemapAvx2Pair(r + 6, index, bit4), bit5);
    halves[half] = _mm256_blendv_epi8(low, high, bit6);
  }
  return _mm256_or_si256(halves[0], halves[1]);
}

// Remap of 80 bytes a step: 64 in vectors and, as the vector lookups keep
// only their units busy, 16 more one at a time beside them. Gives the
// number of bytes done.
[[gnu::target("avx2")]] std::size_t RemapAvx2(const unsigned char* symbol, const unsigned char* in, std::size_t n,
                                              unsigned char* out) {
  constexpr std::size_t kVector = 64, kScalar = 16, kStep = kVector + kScalar;
  __m256i rows[16];
  for (int h = 0; h < 16; ++h)
    rows[h] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(symbol + 16 * h)));
  std::size_t i = 0;
  for (; i + kStep <= n; i += kStep) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(in + i) + kPrefetchBytes),
                 _MM_HINT_NTA);
    const __m256i r = RemapAvx2Block(rows, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
    const __m256i s = RemapAvx2Block(rows, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32)));
#pragma GCC unroll 16
    for (std::size_t k = kVector; k < kStep; ++k) out[i + k] = symbol[in[i + k]];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), r);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), s);
  }
  return i;
}
#endif

}  // namespace

void PELMWebByteRemap::Apply(const unsigned char* symbol, const unsigned char* in, std::size_t n, unsigned char* out) {
  bool identity = true;
  for (unsigned i = 0; i < 256; ++i) identity = identity && symbol[i] == i;
  if (identity) {
    if (out != in) std::memcpy(out, in, n);
    return;
  }
  std::size_t i = 0;
#if PELMWEB_REMAP_VECTOR
  const Kernel kernel = ActiveKernel();
  if (kernel == Kernel::kAvx512Vbmi) i = RemapVbmi(symbol, in, n, out);
  if (kernel == Kernel::kAvx2) i = RemapAvx2(symbol, in, n, out);
#endif
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, in + i, 8);
    std::uint64_t r = 0;
    for (unsigned k = 0; k < 64; k += 8) r |= std::uint64_t{symbol[(w >> k) & 0xFF]} << k;
    if constexpr (std::endian::native != std::endian::little) r = __builtin_bswap64(r);
    std::memcpy(out + i, &r, 8);
  }
  for (; i < n; ++i) out[i] = symbol[in[i]];
}

PELMWebByteRemap::Kernel PELMWebByteRemap::BestKernel() { return Best(); }

PELMWebByteRemap::Kernel PELMWebByteRemap::ActiveKernel() {
  return static_cast<Kernel>(Chosen().load(std::memory_order_relaxed));
}

PELMWebByteRemap::Kernel PELMWebByteRemap::SetKernel(Kernel kernel) {
  const Kernel used = Runs(kernel) ? kernel : Best();
  return static_cast<Kernel>(Chosen().exchange(static_cast<int>(used), std::memory_order_relaxed));
}

const char* PELMWebByteRemap::KernelName(Kernel kernel) {
  switch (kernel) {
    case Kernel::kAvx512Vbmi:
      return "avx512vbmi";
    case Kernel::kAvx2:
      return "avx2";
    case Kernel::kScalar:
      return "scalar";
  }
  return "scalar";
}
