// KORPngEncoder: the bytes of a PNG file of 8-bit RGBA pixels, made on
// several threads. The rows are filtered as PNG encoders usually do (for
// each row the filter whose bytes sum smallest), then cut into bands, each
// compressed on a thread of its own into a piece of one deflate stream (a
// band ends on a byte boundary and leaves the stream open; the last closes
// it), the pieces joined under one zlib header and checksum. Any PNG reader
// reads the result; it is a few per cent larger than one stream would be.
// Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class KORPngEncoder final {
 public:
  KORPngEncoder() = delete;

  // The PNG file of `width` by `height` pixels of `rgba` (four bytes a
  // pixel, rows from the top) into `png`, replacing what it held. False,
  // with the reason in `error`, when the size is not positive or memory runs
  // out. REQUIRES: `rgba` holds width * height * 4 bytes.
  static bool Encode(int width, int height, const std::uint8_t* rgba, std::vector<std::uint8_t>& png,
                     std::string& error);
};
