#include "PELMWebTraceCipher.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;
constexpr int kCycles = 32;

// 32-bit lanes: one word of four, or eight, blocks.
typedef std::uint32_t Lanes4 __attribute__((vector_size(16)));
typedef std::uint32_t Lanes8 __attribute__((vector_size(32)));

// The code table: the byte is first mixed by an odd multiplier (a bijection
// of the byte values), then its two halves pick one character each from two
// alphabets of 16 printable characters. Every entry is thus a distinct pair.
constexpr char kFirst[] = "bcdfghjkmnpqrstv";
constexpr char kSecond[] = "ACEGKMPRTWXZ2468";

unsigned Mix(unsigned byte) { return (byte * 167u + 91u) & 0xFFu; }

struct CodeTable {
  char codes[256][3];        // zero-terminated, for CodeOf
  std::uint16_t pairs[256];  // the same two characters, in memory order, for the encoder
  short bytes[128][128];
  CodeTable() {
    for (auto& row : bytes)
      for (short& b : row) b = -1;
    for (unsigned byte = 0; byte < 256; ++byte) {
      const unsigned m = Mix(byte);
      codes[byte][0] = kFirst[m >> 4];
      codes[byte][1] = kSecond[m & 15];
      codes[byte][2] = '\0';
      std::memcpy(&pairs[byte], codes[byte], 2);
      bytes[static_cast<unsigned char>(codes[byte][0])][static_cast<unsigned char>(codes[byte][1])] =
          static_cast<short>(byte);
    }
  }
};

const CodeTable& Table() {
  static const CodeTable table;
  return table;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint32_t ReadWord(const unsigned char* b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

void WriteWord(std::uint32_t w, unsigned char* b) {
  b[0] = static_cast<unsigned char>(w >> 24);
  b[1] = static_cast<unsigned char>(w >> 16);
  b[2] = static_cast<unsigned char>(w >> 8);
  b[3] = static_cast<unsigned char>(w);
}

// Enciphers the W * G blocks from block `first` of the `length` bytes at
// `data` (W blocks in each vector V of W lanes, G vectors in flight) and
// writes the text of those that exist at `out`; gives the end of what it
// wrote. Always inlined, so that each caller's instruction set applies.
template <class V, int W, int G>
[[gnu::always_inline]] inline char* EncipherGroup(const char* data, std::size_t length, std::size_t first,
                                                  const std::uint32_t* schedule, char* out) {
  constexpr std::size_t kBlocks = W * G;
  V v0[G], v1[G];
  unsigned char block[kBlocks][8];
  for (std::size_t lane = 0; lane < kBlocks; ++lane) {
    // A last, partial block is filled up with zeros, never with bytes past
    // the data; lanes past the last block encipher zeros that are dropped.
    std::memset(block[lane], 0, 8);
    const std::size_t start = (first + lane) * 8;
    if (start < length) std::memcpy(block[lane], data + start, length - start < 8 ? length - start : 8);
    v0[lane / W][lane % W] = ReadWord(block[lane]);
    v1[lane / W][lane % W] = ReadWord(block[lane] + 4);
  }
  for (int i = 0; i < kCycles; ++i) {
    for (int g = 0; g < G; ++g) v0[g] += (((v1[g] << 4) ^ (v1[g] >> 5)) + v1[g]) ^ schedule[2 * i];
    for (int g = 0; g < G; ++g) v1[g] += (((v0[g] << 4) ^ (v0[g] >> 5)) + v0[g]) ^ schedule[2 * i + 1];
  }
  const CodeTable& table = Table();
  for (std::size_t lane = 0; lane < kBlocks && (first + lane) * 8 < length; ++lane) {
    WriteWord(v0[lane / W][lane % W], block[lane]);
    WriteWord(v1[lane / W][lane % W], block[lane] + 4);
    for (const unsigned char byte : block[lane]) {
      std::memcpy(out, &table.pairs[byte], 2);
      out += 2;
    }
  }
  return out;
}

// Blocks are independent: several vectors of blocks in flight keep the
// processor busy where one block would wait on each step. The group size
// follows what is left, so that short messages encipher few empty lanes.
template <class V, int W>
[[gnu::always_inline]] inline void EncipherAll(const char* data, std::size_t length, const std::uint32_t* schedule,
                                               char* out) {
  const std::size_t blocks = (length + 7) / 8;
  for (std::size_t first = 0; first < blocks;) {
    const std::size_t left = blocks - first;
    if (left > 2 * W) {
      out = EncipherGroup<V, W, 4>(data, length, first, schedule, out);
      first += 4 * W;
    } else if (left > W) {
      out = EncipherGroup<V, W, 2>(data, length, first, schedule, out);
      first += 2 * W;
    } else {
      out = EncipherGroup<V, W, 1>(data, length, first, schedule, out);
      first += W;
    }
  }
}

void EncipherAllBaseline(const char* data, std::size_t length, const std::uint32_t* schedule, char* out) {
  EncipherAll<Lanes4, 4>(data, length, schedule, out);
}

#if defined(__x86_64__)
// Eight blocks per vector where the processor has AVX2, chosen at run time.
__attribute__((target("avx2"))) void EncipherAllAvx2(const char* data, std::size_t length,
                                                     const std::uint32_t* schedule, char* out) {
  EncipherAll<Lanes8, 8>(data, length, schedule, out);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

const PELMWebTraceCipher::Key& PELMWebTraceCipher::DefaultKey() {
  static constexpr Key key = {0x6B8F2C71u, 0xD43A95E0u, 0x1F7C3B2Au, 0x98E46D05u};
  return key;
}

const PELMWebTraceCipher::Key* PELMWebTraceCipher::GetKey() {
  // Read once: a key changing in the middle of a trace file would make it
  // unreadable.
  static const struct Setting {
    Key key = DefaultKey();
    bool valid = true;
    Setting() {
      const char* text = std::getenv(kKeyVariable);
      if (text != nullptr && *text != '\0') valid = ParseKey(text, key);
    }
  } setting;
  return setting.valid ? &setting.key : nullptr;
}

bool PELMWebTraceCipher::ParseKey(std::string_view text, Key& key) {
  Key parsed{};
  int digits = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\t') continue;
    const int value = HexValue(c);
    if (value < 0 || digits == 32) return false;
    parsed[static_cast<std::size_t>(digits / 8)] =
        (parsed[static_cast<std::size_t>(digits / 8)] << 4) | static_cast<std::uint32_t>(value);
    ++digits;
  }
  if (digits != 32) return false;
  key = parsed;
  return true;
}

void PELMWebTraceCipher::EncipherBlock(std::uint32_t v[2], const Key& key) {
  std::uint32_t v0 = v[0], v1 = v[1], sum = 0;
  for (int i = 0; i < kCycles; ++i) {
    v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
    sum += kDelta;
    v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
  }
  v[0] = v0;
  v[1] = v1;
}

void PELMWebTraceCipher::DecipherBlock(std::uint32_t v[2], const Key& key) {
  std::uint32_t v0 = v[0], v1 = v[1], sum = kDelta * static_cast<std::uint32_t>(kCycles);
  for (int i = 0; i < kCycles; ++i) {
    v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
    sum -= kDelta;
    v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
  }
  v[0] = v0;
  v[1] = v1;
}

const char* PELMWebTraceCipher::CodeOf(unsigned char byte) { return Table().codes[byte]; }

int PELMWebTraceCipher::ByteOf(char first, char second) {
  const auto a = static_cast<unsigned char>(first), b = static_cast<unsigned char>(second);
  if (a >= 128 || b >= 128) return -1;
  return Table().bytes[a][b];
}

namespace {

// The round values (sum + key word), the same for every block.
void MakeSchedule(const PELMWebTraceCipher::Key& key, std::uint32_t* schedule) {
  std::uint32_t sum = 0;
  for (int i = 0; i < kCycles; ++i) {
    schedule[2 * i] = sum + key[sum & 3];
    sum += kDelta;
    schedule[2 * i + 1] = sum + key[(sum >> 11) & 3];
  }
}

}  // namespace

void PELMWebTraceCipher::EncodeInto(const char* data, std::size_t length, const Key& key, char* out) {
#if defined(__x86_64__)
  if (HasAvx2()) {
    std::uint32_t schedule[2 * kCycles];
    MakeSchedule(key, schedule);
    EncipherAllAvx2(data, length, schedule, out);
    return;
  }
#endif
  EncodeIntoPortable(data, length, key, out);
}

void PELMWebTraceCipher::EncodeIntoPortable(const char* data, std::size_t length, const Key& key, char* out) {
  std::uint32_t schedule[2 * kCycles];
  MakeSchedule(key, schedule);
  EncipherAllBaseline(data, length, schedule, out);
}

std::string PELMWebTraceCipher::Encode(const char* data, std::size_t length, const Key& key) {
  std::string text(TextLength(length), '\0');
  EncodeInto(data, length, key, text.data());
  return text;
}

bool PELMWebTraceCipher::Decode(std::string_view text, std::size_t plainLength, const Key& key, std::string& plain,
                                std::string& error) {
  if (text.size() != TextLength(plainLength)) {
    error = "the text has " + std::to_string(text.size()) + " characters where a length of " +
            std::to_string(plainLength) + " needs " + std::to_string(TextLength(plainLength));
    return false;
  }
  std::string result;
  result.reserve(plainLength + 8);
  for (std::size_t i = 0; i < text.size(); i += kTextPerBlock) {
    unsigned char block[8];
    for (std::size_t j = 0; j < 8; ++j) {
      const int byte = ByteOf(text[i + 2 * j], text[i + 2 * j + 1]);
      if (byte < 0) {
        error = "the characters at text position " + std::to_string(i + 2 * j) + " are not in the code table";
        return false;
      }
      block[j] = static_cast<unsigned char>(byte);
    }
    std::uint32_t v[2] = {ReadWord(block), ReadWord(block + 4)};
    DecipherBlock(v, key);
    WriteWord(v[0], block);
    WriteWord(v[1], block + 4);
    result.append(reinterpret_cast<const char*>(block), 8);
  }
  result.resize(plainLength);
  plain = std::move(result);
  return true;
}
