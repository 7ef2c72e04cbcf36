// KORPngFile: reads and writes pictures as PNG files (8-bit RGBA, rows from
// the top): read through libpng, written by our encoder (compressed on
// several threads, see platform/viz/KORPngEncoder.h). A file is written whole or not at all: into a
// temporary file of the same folder, renamed over the target once complete.
// The temporary's name carries the writer's process number
// ("pic.png.tmp.PID.XXXXXX"); a write first removes the temporaries of its
// target that writers which are gone left behind (a killed run). "-" names
// the standard output, which gets the bytes as they are encoded.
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

  // The PNG file's bytes of `width` by `height` pixels of `rgba`, in memory.
  // False, with the reason in `error`, as Write.
  static bool Encode(int width, int height, const std::uint8_t* rgba, std::size_t size, std::vector<std::uint8_t>& png,
                     std::string& error);

  // Whether a picture can be written at `path` before any drawing: "-", or
  // a name ending in ".png" (any case) whose folder exists and which, when
  // it exists, is a regular file. False, with what is wrong in `error`.
  static bool CheckTarget(const std::string& path, std::string& error);

  // Removes the temporaries of `path` (see above) whose writer is gone; the
  // number removed.
  static int RemoveStaleTemporaries(const std::string& path);

  // Reads the PNG file at `path` as RGBA. False, with the reason in `error`,
  // for a missing or damaged file or one larger than kMaxReadSide a side.
  static bool Read(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& rgba,
                   std::string& error);
};
