// PELMWebTraceCipher: the cipher of the enciphered trace lines. Data is taken
// in blocks of 8 bytes, each block read as two big-endian 32-bit words and
// enciphered with XTEA (32 cycles, delta 0x9E3779B9) under a 128-bit key;
// each cipher byte is then written as the two characters that the code table
// gives for its value, 16 characters per started block. A last, partial block
// is filled up with zero bytes.
//
// The key is a setting: the environment variable PELMWEB_TRACE_KEY, read once
// per process, holds 32 hexadecimal digits (the four words in order, blanks
// allowed between digits); unset or empty gives the built-in default key. The
// cipher keeps text from casual reading only: anyone with the key reads it.
//
// Stateless apart from the key read once: every operation is thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "KORTypes.h"

class PELMWEB_EXPORT PELMWebTraceCipher final {
 public:
  using Key = std::array<std::uint32_t, 4>;

  // The environment variable that holds the key.
  static constexpr const char* kKeyVariable = "PELMWEB_TRACE_KEY";
  // Characters of text per block of 8 data bytes.
  static constexpr std::size_t kTextPerBlock = 16;

  PELMWebTraceCipher() = delete;

  // The key used when the setting is unset or empty.
  static const Key& DefaultKey();
  // The key of the process: the setting as it was at the first call. Null
  // when the setting is not a key (see ParseKey): nothing can be enciphered
  // or deciphered then.
  static const Key* GetKey();
  // Reads a key: 32 hexadecimal digits in either case, blanks allowed
  // anywhere. False, with `key` unchanged, for anything else.
  static bool ParseKey(std::string_view text, Key& key);

  // One block, in place: v[0] is the first word, v[1] the second.
  static void EncipherBlock(std::uint32_t v[2], const Key& key);
  static void DecipherBlock(std::uint32_t v[2], const Key& key);

  // The two characters of the code table for `byte` (zero-terminated,
  // static).
  static const char* CodeOf(unsigned char byte);
  // The byte whose code is `first` `second`; -1 when no entry has them.
  static int ByteOf(char first, char second);

  // The text of `length` bytes at `data`: 16 characters per started block.
  // REQUIRES: `data` holds `length` bytes (it may be null for 0).
  static std::string Encode(const char* data, std::size_t length, const Key& key);
  // The same text written at `out`, which must hold TextLength(length)
  // characters (no terminator is added).
  static void EncodeInto(const char* data, std::size_t length, const Key& key, char* out);
  // The same with the instructions every processor of the platform has: what
  // EncodeInto does where it cannot use wider vectors.
  static void EncodeIntoPortable(const char* data, std::size_t length, const Key& key, char* out);
  // The `plainLength` bytes enciphered in `text`. False, with `error` set,
  // when the text's length is not 16 per started block of the plain length or
  // it holds a pair of characters that is not in the code table.
  static bool Decode(std::string_view text, std::size_t plainLength, const Key& key, std::string& plain,
                     std::string& error);
  // The text length for `plainLength` bytes.
  static std::size_t TextLength(std::size_t plainLength) { return (plainLength + 7) / 8 * kTextPerBlock; }
};
