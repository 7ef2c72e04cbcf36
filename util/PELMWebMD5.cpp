/*
 * Computes MD5 digests of byte streams in constant memory. Update keeps a running bit count,
 * gathers input into a 64-byte buffer and hands each full block to Transform, which mixes it into
 * four chaining words. Final feeds padding and the message length through Update itself, so the
 * last block takes the same path, and then writes the chaining words out as the digest. The order
 * is Init, any number of Update calls, then Final; the constructor has already run Init once. The
 * static helpers run that whole sequence on a local object and format the result as hexadecimal.
 */
#include "PELMWebMD5.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// One 0x80 byte and zeros: the padding of the last block.
constexpr unsigned char kPadding[64] = {0x80};

// x + ac of a step, kept as one value: Clang would otherwise fold the constant
// in after the auxiliary function, putting one more addition on the chain
// from step to step (a fifth slower).
inline std::uint32_t WordPlusConstant(std::uint32_t x, std::uint32_t ac) {
  std::uint32_t sum = x + ac;
#if defined(__clang__)
  // The empty asm emits no instruction but claims to read and change `sum`, so the compiler must
  // have the finished addition in a register here and cannot regroup it with later ones.
  asm("" : "+r"(sum));
#endif
  return sum;
}

}  // namespace

inline std::uint32_t PELMWebMD5::F(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  // (x & y) | (~x & z), with one operation less.
  return z ^ (x & (y ^ z));
}

// Takes the bit of x where z is 1 and the bit of y where z is 0.
inline std::uint32_t PELMWebMD5::G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }

inline std::uint32_t PELMWebMD5::H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }

inline std::uint32_t PELMWebMD5::I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

inline std::uint32_t PELMWebMD5::RL(std::uint32_t x, std::uint32_t n) { return std::rotl(x, static_cast<int>(n)); }

// In each step the message word and the constant are added first: they do
// not depend on the previous step, so only the auxiliary function, one
// addition and the rotation stand on the chain from step to step.
inline void PELMWebMD5::FF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                           std::uint32_t s, std::uint32_t ac) {
  a += WordPlusConstant(x, ac);
  // Only `a` changes. Transform renames the arguments from call to call instead of moving values,
  // so the word written here is passed as `b` of the next step.
  a = RL(a + F(b, c, d), s) + b;
}

inline void PELMWebMD5::GG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                           std::uint32_t s, std::uint32_t ac) {
  // The two halves of G have no bit in common, so they may be added one after
  // the other; the half that does not use b is ready a step early.
  a += WordPlusConstant(x, ac);
  a += c & ~d;
  a = RL(a + (b & d), s) + b;
}

inline void PELMWebMD5::HH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                           std::uint32_t s, std::uint32_t ac) {
  a += WordPlusConstant(x, ac);
  a = RL(a + H(b, c, d), s) + b;
}

inline void PELMWebMD5::II(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                           std::uint32_t s, std::uint32_t ac) {
  a += WordPlusConstant(x, ac);
  a = RL(a + I(b, c, d), s) + b;
}

// `length` is in bytes, not words: 8 for the bit count, 16 for the digest.
inline void PELMWebMD5::Encode(unsigned char* output, const std::uint32_t* input, unsigned length) {
  if constexpr (kLittleEndian) {
    std::memcpy(output, input, length);
  } else {
    for (unsigned i = 0, j = 0; j < length; ++i, j += 4) {
      output[j] = static_cast<unsigned char>(input[i]);
      output[j + 1] = static_cast<unsigned char>(input[i] >> 8);
      output[j + 2] = static_cast<unsigned char>(input[i] >> 16);
      output[j + 3] = static_cast<unsigned char>(input[i] >> 24);
    }
  }
}

inline void PELMWebMD5::Decode(std::uint32_t* output, const unsigned char* input, unsigned length) {
  if constexpr (kLittleEndian) {
    // A copy rather than a pointer cast, because Update passes blocks straight from the caller's
    // bytes, which need not be aligned for 32-bit words.
    std::memcpy(output, input, length);
  } else {
    for (unsigned i = 0, j = 0; j < length; ++i, j += 4)
      output[i] = std::uint32_t{input[j]} | (std::uint32_t{input[j + 1]} << 8) | (std::uint32_t{input[j + 2]} << 16) |
                  (std::uint32_t{input[j + 3]} << 24);
  }
}

PELMWebMD5::PELMWebMD5() : _buffer{} { Init(); }

PELMWebMD5::~PELMWebMD5() = default;

void PELMWebMD5::Init() {
  // These four values are fixed by the MD5 standard; another start would change every digest.
  _state[0] = 0x67452301u;
  _state[1] = 0xEFCDAB89u;
  _state[2] = 0x98BADCFEu;
  _state[3] = 0x10325476u;
  // A zero count also empties the buffer, since the fill level is derived from it; bytes left from
  // an earlier message are overwritten before they are read.
  _count[0] = 0;
  _count[1] = 0;
}

// Runs 64 steps in four rounds of 16 on copies of the chaining words. Each round uses every
// message word once, in its own order, so the sequence of calls and their constants must stay
// exactly as it is.
void PELMWebMD5::Transform(const unsigned char* block) {
  std::uint32_t x[16];
  Decode(x, block, 64);
  std::uint32_t a = _state[0], b = _state[1], c = _state[2], d = _state[3];

  FF(a, b, c, d, x[0], 7, 0xd76aa478);
  FF(d, a, b, c, x[1], 12, 0xe8c7b756);
  FF(c, d, a, b, x[2], 17, 0x242070db);
  FF(b, c, d, a, x[3], 22, 0xc1bdceee);
  FF(a, b, c, d, x[4], 7, 0xf57c0faf);
  FF(d, a, b, c, x[5], 12, 0x4787c62a);
  FF(c, d, a, b, x[6], 17, 0xa8304613);
  FF(b, c, d, a, x[7], 22, 0xfd469501);
  FF(a, b, c, d, x[8], 7, 0x698098d8);
  FF(d, a, b, c, x[9], 12, 0x8b44f7af);
  FF(c, d, a, b, x[10], 17, 0xffff5bb1);
  FF(b, c, d, a, x[11], 22, 0x895cd7be);
  FF(a, b, c, d, x[12], 7, 0x6b901122);
  FF(d, a, b, c, x[13], 12, 0xfd987193);
  FF(c, d, a, b, x[14], 17, 0xa679438e);
  FF(b, c, d, a, x[15], 22, 0x49b40821);

  // From here the message words are taken 5 apart modulo 16, starting at 1: 1, 6, 11, 0, and so
  // on.
  GG(a, b, c, d, x[1], 5, 0xf61e2562);
  GG(d, a, b, c, x[6], 9, 0xc040b340);
  GG(c, d, a, b, x[11], 14, 0x265e5a51);
  GG(b, c, d, a, x[0], 20, 0xe9b6c7aa);
  GG(a, b, c, d, x[5], 5, 0xd62f105d);
  GG(d, a, b, c, x[10], 9, 0x02441453);
  GG(c, d, a, b, x[15], 14, 0xd8a1e681);
  GG(b, c, d, a, x[4], 20, 0xe7d3fbc8);
  GG(a, b, c, d, x[9], 5, 0x21e1cde6);
  GG(d, a, b, c, x[14], 9, 0xc33707d6);
  GG(c, d, a, b, x[3], 14, 0xf4d50d87);
  GG(b, c, d, a, x[8], 20, 0x455a14ed);
  GG(a, b, c, d, x[13], 5, 0xa9e3e905);
  GG(d, a, b, c, x[2], 9, 0xfcefa3f8);
  GG(c, d, a, b, x[7], 14, 0x676f02d9);
  GG(b, c, d, a, x[12], 20, 0x8d2a4c8a);

  // The third round starts at word 5 and goes 3 further each step, modulo 16.
  HH(a, b, c, d, x[5], 4, 0xfffa3942);
  HH(d, a, b, c, x[8], 11, 0x8771f681);
  HH(c, d, a, b, x[11], 16, 0x6d9d6122);
  HH(b, c, d, a, x[14], 23, 0xfde5380c);
  HH(a, b, c, d, x[1], 4, 0xa4beea44);
  HH(d, a, b, c, x[4], 11, 0x4bdecfa9);
  HH(c, d, a, b, x[7], 16, 0xf6bb4b60);
  HH(b, c, d, a, x[10], 23, 0xbebfbc70);
  HH(a, b, c, d, x[13], 4, 0x289b7ec6);
  HH(d, a, b, c, x[0], 11, 0xeaa127fa);
  HH(c, d, a, b, x[3], 16, 0xd4ef3085);
  HH(b, c, d, a, x[6], 23, 0x04881d05);
  HH(a, b, c, d, x[9], 4, 0xd9d4d039);
  HH(d, a, b, c, x[12], 11, 0xe6db99e5);
  HH(c, d, a, b, x[15], 16, 0x1fa27cf8);
  HH(b, c, d, a, x[2], 23, 0xc4ac5665);

  // The fourth round starts at word 0 and goes 7 further each step, modulo 16: 0, 7, 14, 5.
  II(a, b, c, d, x[0], 6, 0xf4292244);
  II(d, a, b, c, x[7], 10, 0x432aff97);
  II(c, d, a, b, x[14], 15, 0xab9423a7);
  II(b, c, d, a, x[5], 21, 0xfc93a039);
  II(a, b, c, d, x[12], 6, 0x655b59c3);
  II(d, a, b, c, x[3], 10, 0x8f0ccc92);
  II(c, d, a, b, x[10], 15, 0xffeff47d);
  II(b, c, d, a, x[1], 21, 0x85845dd1);
  II(a, b, c, d, x[8], 6, 0x6fa87e4f);
  II(d, a, b, c, x[15], 10, 0xfe2ce6e0);
  II(c, d, a, b, x[6], 15, 0xa3014314);
  II(b, c, d, a, x[13], 21, 0x4e0811a1);
  II(a, b, c, d, x[4], 6, 0xf7537e82);
  II(d, a, b, c, x[11], 10, 0xbd3af235);
  II(c, d, a, b, x[2], 15, 0x2ad7d2bb);
  II(b, c, d, a, x[9], 21, 0xeb86d391);

  // The old chaining words are added to the result, modulo 2^32, which ties this block to all
  // blocks before it.
  _state[0] += a;
  _state[1] += b;
  _state[2] += c;
  _state[3] += d;
}

void PELMWebMD5::Update(const char* input, int length) {
  // A negative length would read far past the caller's bytes.
  if (!input || length <= 0) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(input);
  const auto n = static_cast<std::uint32_t>(length);

  // The count is in bits, so dividing by 8 and taking the rest modulo 64 gives the bytes already
  // waiting in the buffer.
  unsigned index = (_count[0] >> 3) & 63;
  const std::uint32_t low = _count[0] + (n << 3);
  // A sum smaller than the old value means the low word wrapped, so one is carried.
  if (low < _count[0]) ++_count[1];
  _count[0] = low;
  // Adds the top three bits that n << 3 pushed out: 2^29 bytes are 2^32 bits, giving 0 in the low
  // word and 1 here.
  _count[1] += n >> 29;

  const unsigned partLength = 64 - index;
  std::uint32_t i = 0;
  // With 10 bytes waiting and 150 given, 54 complete the buffered block, 64 are compressed
  // directly from the input, and the last 32 are stored at the buffer's start.
  if (n >= partLength) {
    std::memcpy(&_buffer[index], bytes, partLength);
    Transform(_buffer);
    for (i = partLength; i + 63 < n; i += 64) Transform(&bytes[i]);
    index = 0;
  }
  // Input too short to fill the block arrives here with i = 0 and is appended at `index`.
  std::memcpy(&_buffer[index], &bytes[i], n - i);
}

void PELMWebMD5::Final(unsigned char* digest) {
  unsigned char bits[8];
  // The length must be saved before padding, because the Update calls below add to _count too.
  Encode(bits, _count, 8);
  const unsigned index = (_count[0] >> 3) & 63;
  // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. At least one byte is added:
  // index 55 gives 1, while index 56 gives 64 and spills into another block.
  const unsigned padCount = index < 56 ? 56 - index : 120 - index;
  Update(reinterpret_cast<const char*>(kPadding), static_cast<int>(padCount));
  // These 8 bytes fill the block exactly, so Update compresses it and _state is final.
  Update(reinterpret_cast<const char*>(bits), 8);
  Encode(digest, _state, 16);
}

KORUnicodeString PELMWebMD5::ComputeMD5Key(KORUnicodeString text) {
  const char* narrow = text.ConvertToChar();
  return ComputeMD5Digest(narrow, static_cast<int>(std::strlen(narrow)));
}

KORUnicodeString PELMWebMD5::ComputeMD5Digest(const char* bytes, int length) {
  PELMWebMD5 md5;
  md5.Init();
  md5.Update(bytes, length);
  unsigned char digest[16];
  md5.Final(digest);
  char hex[33];
  // Each call writes two digits and a terminator that the next call overwrites; the last one ends
  // the string at hex[32]. A byte of 5 gives "05".
  for (int i = 0; i < 16; ++i) std::snprintf(&hex[2 * i], 3, "%02x", digest[i]);
  return KORUnicodeString(hex);
}
