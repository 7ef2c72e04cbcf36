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
// the byte choosing between them. The stores are aligned to 64 bytes (a
// store across two cache lines costs twice); the bytes before the first
// boundary and after the last go through masked loads and stores. Does all
// `n` bytes.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] inline __m512i RemapBlock(__m512i x, __m512i t0, __m512i t1,
                                                                         __m512i t2, __m512i t3) {
  const __m512i low = _mm512_permutex2var_epi8(t0, x, t1);
  const __m512i high = _mm512_permutex2var_epi8(t2, x, t3);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

// From this size on the output is written around the caches.
constexpr std::size_t kStreamingBytes = std::size_t{16} << 20;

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
  if (n >= kStreamingBytes && in != out) {
    // Far larger than the caches, as a large copy does: stores that go
    // around the cache, so that the output's lines are not read first.
    for (; i + 64 <= n; i += 64)
      _mm512_stream_si512(reinterpret_cast<__m512i*>(out + i), RemapBlock(_mm512_loadu_si512(in + i), t0, t1, t2, t3));
    _mm_sfence();
  }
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
// Remap of 64 bytes at a time: for each high nibble h, the 16 symbols of the
// bytes h0..hF are looked up by the low nibble and kept in the bytes whose
// high nibble is h. Gives the number of bytes done.
[[gnu::target("avx2")]] std::size_t RemapAvx2(const unsigned char* symbol, const unsigned char* in, std::size_t n,
                                              unsigned char* out) {
  __m256i tables[16];
  for (int h = 0; h < 16; ++h)
    tables[h] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(symbol + 16 * h)));
  const __m256i lowMask = _mm256_set1_epi8(0x0F);
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32));
    const __m256i xLow = _mm256_and_si256(x, lowMask), xHigh = _mm256_andnot_si256(lowMask, x);
    const __m256i yLow = _mm256_and_si256(y, lowMask), yHigh = _mm256_andnot_si256(lowMask, y);
    __m256i r = _mm256_shuffle_epi8(tables[0], xLow);
    __m256i s = _mm256_shuffle_epi8(tables[0], yLow);
#pragma GCC unroll 15
    for (int h = 1; h < 16; ++h) {
      const __m256i high = _mm256_set1_epi8(static_cast<char>(h << 4));
      r = _mm256_blendv_epi8(r, _mm256_shuffle_epi8(tables[h], xLow), _mm256_cmpeq_epi8(xHigh, high));
      s = _mm256_blendv_epi8(s, _mm256_shuffle_epi8(tables[h], yLow), _mm256_cmpeq_epi8(yHigh, high));
    }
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
