// Inputs of the compression benchmarks: English text, Base64 text and random
// bytes, the same for the same size.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "BenchInputs.h"

namespace bench_texts {

// English prose: common words with falling frequencies, in sentences and
// lines of about 72 characters.
inline std::string English(std::size_t n) {
  static const char* const kWords[] = {
      "the",   "of",     "and",   "to",     "a",      "in",     "is",    "it",     "you",   "that",   "he",
      "was",   "for",    "on",    "are",    "with",   "as",     "I",     "his",    "they",  "be",     "at",
      "one",   "have",   "this",  "from",   "or",     "had",    "by",    "word",   "but",   "what",   "some",
      "we",    "can",    "out",   "other",  "were",   "all",    "there", "when",   "up",    "use",    "your",
      "how",   "said",   "an",    "each",   "she",    "which",  "do",    "their",  "time",  "if",     "will",
      "way",   "about",  "many",  "then",   "them",   "write",  "would", "like",   "so",    "these",  "her",
      "long",  "make",   "thing", "see",    "him",    "two",    "has",   "look",   "more",  "day",    "could",
      "go",    "come",   "did",   "number", "sound",  "no",     "most",  "people", "my",    "over",   "know",
      "water", "than",   "call",  "first",  "who",    "may",    "down",  "side",   "been",  "now",    "find",
      "model", "viewer", "part",  "screen", "design", "server", "file",  "window", "light", "camera", "surface"};
  constexpr std::size_t kCount = sizeof kWords / sizeof kWords[0];
  // The engine's sequence is fixed by the C++ standard but the distribution's algorithm is not, so
  // the text for a given n can differ between standard libraries.
  std::mt19937_64 rng(n);
  // Rank r is drawn with a weight of about 1 / (r + 1).
  std::discrete_distribution<std::size_t> pick = [&] {
    std::vector<double> w;
    for (std::size_t r = 0; r < kCount; ++r) w.push_back(1.0 / static_cast<double>(r + 1));
    return std::discrete_distribution<std::size_t>(w.begin(), w.end());
  }();
  std::string out;
  // The last pass starts below n and adds at most a separator, a seven-letter word and a
  // punctuation mark, so the slack rules out a reallocation.
  out.reserve(n + 64);
  std::size_t lineStart = 0;
  bool sentenceStart = true;
  while (out.size() < n) {
    std::string word = kWords[pick(rng)];
    // "I" is already a capital and sorts below 'a', so it is left alone.
    if (sentenceStart && word[0] >= 'a') word[0] = static_cast<char>(word[0] - 'a' + 'A');
    sentenceStart = false;
    // The test leaves out the space and any punctuation: 65 characters plus a 7-letter word passes
    // as 72, and the line ends up 73 or 74 long.
    if (out.size() - lineStart + word.size() > 72) {
      out += '\n';
      lineStart = out.size();
    } else if (!out.empty() && out.back() != '\n') {
      out += ' ';
    }
    out += word;
    const unsigned r = static_cast<unsigned>(rng() % 100);
    if (r < 8) {
      out += '.';
      sentenceStart = true;
    } else if (r < 12) {
      out += ',';
    }
  }
  // Cuts the overshoot, possibly in the middle of a word.
  out.resize(n);
  return out;
}

// Base64 text of random bytes, in lines of 76 characters.
inline std::string Base64(std::size_t n) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937_64 rng(n + 1);
  // Prefilled with newlines, so the loop only writes letters and skips every 77th place: for n =
  // 100, letters fill 0 to 75 and 77 to 99, and 76 stays a newline.
  std::string out(n, '\n');
  for (std::size_t i = 0; i < n; i += 77) {
    std::uint64_t r = 0;
    for (std::size_t k = 0; k < 76 && i + k < n; ++k, r >>= 6) {
      // One 64-bit draw yields ten 6-bit indices, the top 4 bits going unused; k restarts with
      // each line, so a line begins with a new draw.
      if (k % 10 == 0) r = rng();
      out[i + k] = kAlphabet[r & 63];
    }
  }
  return out;
}

// Returns a reference into the per-process cache, whereas English and Base64 build a new string on
// each call.
inline const std::string& Random(std::size_t n) { return bench_inputs::RandomBytes(n); }

}  // namespace bench_texts
