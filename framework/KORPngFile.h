// KORPngFile: reads and writes pictures as PNG files (8-bit RGBA, rows from
// the top), through libpng. A file is written whole or not at all: into a
// temporary file of the same folder, renamed over the target once complete.
// Static functions, thread-safe (each call works on its own file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KORTypes.h"

class KOR_EXPORT KORPngFile {
 public:
  // The largest side Read accepts, in pixels.
  static constexpr int kMaxReadSide = 16384;

  // Writes `width` by `height` pixels of `rgba` (four bytes a pixel) to
  // `path`. False, with the reason in `error`, when the size is not positive,
  // `rgba` is too short, or the file cannot be written (nothing is left
  // behind then, and an earlier file at `path` stays as it was).
  static bool Write(const std::string& path, int width, int height, const std::uint8_t* rgba, std::size_t size,
                    std::string& error);

  // Reads the PNG file at `path` as RGBA. False, with the reason in `error`,
  // for a missing or damaged file or one larger than kMaxReadSide a side.
  static bool Read(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& rgba,
                   std::string& error);
};
