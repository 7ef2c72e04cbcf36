#include "KORPngFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestEnvironment.h"

namespace {

// A picture of `width` x `height` pixels: flat areas, gradients, noise and
// transparency, so that every row filter has rows it wins.
std::vector<std::uint8_t> Picture(int width, int height, unsigned seed) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      seed = seed * 1664525u + 1013904223u;
      const int band = (y * 5) / height;
      p[0] = static_cast<std::uint8_t>(band == 0 ? 236 : band == 1 ? x : band == 2 ? (seed >> 24) : x + y);
      p[1] = static_cast<std::uint8_t>(band == 3 ? y * 3 : 239 - band);
      p[2] = static_cast<std::uint8_t>(band == 4 ? (seed >> 16) : 243);
      p[3] = static_cast<std::uint8_t>(x % 7 == 0 ? 0 : 255);
    }
  return rgba;
}

// Pictures written in bands on several threads read back, with any PNG
// reader, as the very pixels written, whatever the size: one row or one
// column, fewer rows than bands, a band boundary inside the picture.
TEST(KORPngFile, WrittenPicturesReadBackAsTheirPixels) {
  pelmweb_test::TempFolder folder;
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {3, 2}, {255, 1}, {1, 300}, {17, 9}, {256, 256}, {1024, 768}, {333, 1001}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const std::vector<std::uint8_t> rgba = Picture(size.width, size.height, 7u * size.width + size.height);
    const std::string path = folder / "p.png";
    std::string error;
    ASSERT_TRUE(KORPngFile::Write(path, size.width, size.height, rgba.data(), rgba.size(), error)) << error;
    int width = 0, height = 0;
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(KORPngFile::Read(path, width, height, back, error)) << error;
    EXPECT_EQ(width, size.width);
    EXPECT_EQ(height, size.height);
    EXPECT_TRUE(back == rgba);
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(KORPngFile::Encode(size.width, size.height, rgba.data(), rgba.size(), png, error)) << error;
    EXPECT_EQ(pelmweb_test::ReadTextFile(path).value_or(""), std::string(png.begin(), png.end()));
  }
}

// Cutting the stream into bands costs little: a flat picture stays tiny and
// noise no larger than zlib makes it in one stream.
TEST(KORPngFile, BandsCompressAboutAsOneStream) {
  const int width = 1024, height = 768;
  std::vector<std::uint8_t> flat(static_cast<std::size_t>(width) * height * 4, 200);
  std::vector<std::uint8_t> png;
  std::string error;
  ASSERT_TRUE(KORPngFile::Encode(width, height, flat.data(), flat.size(), png, error)) << error;
  EXPECT_LT(png.size(), flat.size() / 200);
  const std::vector<std::uint8_t> noisy = Picture(width, height, 1u);
  ASSERT_TRUE(KORPngFile::Encode(width, height, noisy.data(), noisy.size(), png, error)) << error;
  uLongf bound = compressBound(static_cast<uLong>(noisy.size()));
  std::vector<std::uint8_t> one(bound);
  ASSERT_EQ(compress2(one.data(), &bound, noisy.data(), static_cast<uLong>(noisy.size()), Z_DEFAULT_COMPRESSION), Z_OK);
  EXPECT_LT(png.size(), bound + bound / 20 + 1024);
}

}  // namespace
