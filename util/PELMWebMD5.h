// PELMWebMD5: the MD5 message digest (RFC 1321) over a stream of bytes, and
// the 32-digit lower-case hexadecimal key of a text.
//
// A value type: a running digest may be copied to fork it. Not safe for
// concurrent use of one object; ComputeMD5Key is safe to call from any thread.
//
//   PELMWebMD5 md5;
//   md5.Init();
//   md5.Update(data, size);
//   unsigned char digest[16];
//   md5.Final(digest);
#pragma once

#include <cstdint>

#include "KORTypes.h"
#include "KORUnicodeString.h"

class PELMWEB_EXPORT PELMWebMD5 {
 public:
  // Ready for a first message, as after Init.
  PELMWebMD5();
  PELMWebMD5(const PELMWebMD5&) = default;
  PELMWebMD5& operator=(const PELMWebMD5&) = default;
  virtual ~PELMWebMD5();

  // Starts a new message.
  void Init();

  // Adds `length` bytes of `input` to the message. A length of 0 or less, or
  // a null input, adds nothing.
  void Update(const char* input, int length);

  // Completes the message and writes its 16 digest bytes to `digest`. The
  // object is left as it is: Init must come before another message.
  void Final(unsigned char* digest);

  // The MD5 digest of the UTF-8 form of `text` (up to any zero byte in it),
  // as 32 lower-case hexadecimal digits.
  static KORUnicodeString ComputeMD5Key(KORUnicodeString text);
  // The MD5 digest of `length` bytes (nothing for a null input or a length
  // of 0 or less), in the same 32-digit form.
  static KORUnicodeString ComputeMD5Digest(const char* bytes, int length);

 private:
  // Compresses one 64-byte block into the state.
  void Transform(const unsigned char* block);

  // Little-endian conversion between words and bytes; `length` counts bytes
  // and is a multiple of 4.
  static inline void Encode(unsigned char* output, const std::uint32_t* input, unsigned length);
  static inline void Decode(std::uint32_t* output, const unsigned char* input, unsigned length);

  static inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z);
  static inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z);
  static inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z);
  static inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z);
  static inline void FF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                        std::uint32_t s, std::uint32_t ac);
  static inline void GG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                        std::uint32_t s, std::uint32_t ac);
  static inline void HH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                        std::uint32_t s, std::uint32_t ac);
  static inline void II(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                        std::uint32_t s, std::uint32_t ac);
  static inline std::uint32_t RL(std::uint32_t x, std::uint32_t n);

  std::uint32_t _state[4];    // the chaining values A, B, C, D
  std::uint32_t _count[2];    // bits hashed so far, modulo 2^64, low word first
  unsigned char _buffer[64];  // input not yet compressed: (_count[0] / 8) % 64 bytes
};
