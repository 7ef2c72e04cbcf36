// pelmweb cursors: the contact sheet is a PNG picture whose cells show the
// cursors as their pictures say, read back with an independent decoder.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "PELMWebCursor.h"
#include "PelmwebRunner.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_test::ReadTextFile;
using pelmweb_test::RunPelmweb;
using pelmweb_test::TempFolder;

// Equality is exact, without tolerance, which suits a lossless format such as PNG.
struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// Pixels lie row by row from the top, so At(5, 2) in a picture 100 wide reads index 205. At() does
// not check its arguments; callers keep them within width and height.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  Rgb At(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Reads four bytes, highest first: 00 00 01 02 gives 258. Each char goes through uint8_t because a
// signed char such as 0x89 would otherwise spread its sign over the upper bits. The caller sees to
// it that four bytes are there.
std::uint32_t Be32(const std::string& s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

// PNG's predictor from the bytes to the left (a), above (b) and above left (c): the one closest to
// a + b - c wins, ties going to a, then b. For 10, 20, 12 the estimate is 18 with distances 8, 2
// and 6, so the result is 20. Another order of ties would decode wrong bytes.
int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A decoder for 8-bit RGB or RGBA, non-interlaced PNG files: what the tool
// writes (the alpha, always opaque, is dropped).
std::optional<Picture> DecodePng(const std::string& file) {
  if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
  Picture picture;
  std::string compressed;
  std::size_t channels = 3;
  // A chunk is a length, a type, the data and a checksum, which makes 12 bytes around the data.
  // The loop needs at least that many left.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = Be32(file, at);
    const std::string type = file.substr(at + 4, 4);
    // Checked before the data is copied, since substr would quietly return a shorter piece.
    if (at + 12 + length > file.size()) return std::nullopt;
    const std::string data = file.substr(at + 8, length);
    if (type == "IHDR") {
      picture.width = int(Be32(data, 0));
      picture.height = int(Be32(data, 4));
      // Byte 8 is the bit depth, byte 9 the colour type (2 for RGB, 6 for RGBA) and byte 12 the
      // interlacing.
      if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[12] != 0) return std::nullopt;
      channels = data[9] == 6 ? 4 : 3;
    } else if (type == "IDAT") {
      // The IDAT chunks are slices of one zlib stream, cut at arbitrary places, so they can only
      // be unpacked once joined.
      compressed += data;
    } else if (type == "IEND") {
      break;
    }
    at += 12 + length;
  }
  const std::size_t stride = std::size_t(picture.width) * channels;
  // Each row is preceded by one filter byte, hence stride + 1: a row of 100 RGB pixels takes 301
  // bytes.
  std::vector<std::uint8_t> raw(std::size_t(picture.height) * (stride + 1));
  uLongf size = raw.size();
  // Going in, size is the room available; coming out, the bytes written. Fewer than the header
  // promises means a cut picture.
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()) != Z_OK ||
      size != raw.size())
    return std::nullopt;
  std::vector<std::uint8_t> out(std::size_t(picture.height) * stride);
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t filter = raw[std::size_t(y) * (stride + 1)];
    const std::uint8_t* in = &raw[std::size_t(y) * (stride + 1) + 1];
    std::uint8_t* row = &out[std::size_t(y) * stride];
    const std::uint8_t* up = y > 0 ? row - stride : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      // The neighbours come from the rows already decoded, not from the raw data, so the order
      // from top left to bottom right matters. Those outside the picture count as 0.
      const int a = i >= channels ? row[i - channels] : 0, b = up ? up[i] : 0,
                c = (up && i >= channels) ? up[i - channels] : 0;
      int v = in[i];
      switch (filter) {
        case 0:
          break;
        case 1:
          v += a;
          break;
        case 2:
          v += b;
          break;
        case 3:
          // The sum is taken in int, so 200 and 100 average to 150 and do not wrap at 256 first.
          v += (a + b) / 2;
          break;
        case 4:
          v += Paeth(a, b, c);
          break;
        default:
          return std::nullopt;
      }
      // Filters work modulo 256: 250 + 10 is stored as 4.
      row[i] = std::uint8_t(v);
    }
  }
  for (std::size_t i = 0; i < out.size(); i += channels) picture.pixels.push_back(Rgb{out[i], out[i + 1], out[i + 2]});
  return picture;
}

const Rgb kBlack{0, 0, 0};
const Rgb kWhite{255, 255, 255};

TEST(CursorsCommand, TheArrowLooksLikeTheArrow) {
  TempFolder dir;
  const std::string path = dir / "cursors.png";
  const auto run = RunPelmweb({"cursors", "-o", path});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "wrote 13 cursors to " + path + "\n");
  const auto picture = DecodePng(ReadTextFile(path).value_or(""));
  ASSERT_TRUE(picture);
  // The arrow's tip is the first black pixel of the sheet.
  int x0 = -1, y0 = -1;
  // The break leaves only the inner loop; the condition on y0 then ends the outer one.
  for (int y = 0; y < picture->height && y0 < 0; ++y)
    for (int x = 0; x < picture->width; ++x)
      if (picture->At(x, y) == kBlack) {
        x0 = x;
        y0 = y;
        break;
      }
  ASSERT_GE(x0, 0);
  // No --scale was passed, so this has to equal the tool's default.
  const int scale = 4;
  const PELMWebCursor::CursorDefinition* arrow = PELMWebCursor::GetDefinition(1);
  for (int row = 0; row < 32; ++row)
    for (int column = 0; column < 32; ++column) {
      // The definition's picture is one string of 32 rows of 32 characters: row 2, column 5 is
      // character 69. Any character other than '*' and '.' lets the sheet's background show.
      const char c = arrow->picture[row * 32 + column];
      // The middle of the scaled pixel (the hot spot's frame lies on its edge).
      const Rgb shown = picture->At(x0 + column * scale + 1, y0 + row * scale + 1);
      if (c == '*')
        ASSERT_EQ(shown, kBlack) << "row " << row << " column " << column;
      else if (c == '.')
        ASSERT_EQ(shown, kWhite) << "row " << row << " column " << column;
      else
        ASSERT_TRUE(!(shown == kBlack) && !(shown == kWhite)) << "row " << row << " column " << column;
    }
  // The hot spot (the tip) is framed in red.
  const Rgb frame = picture->At(x0 - 1, y0 - 1);
  // Bounds rather than an exact value: the frame only has to be clearly red.
  EXPECT_GT(frame.r, 200);
  EXPECT_LT(frame.g, 60);
}

TEST(CursorsCommand, ScaleAndErrors) {
  TempFolder dir;
  const auto small = RunPelmweb({"cursors", "-o", dir / "small.png", "--scale", "1"});
  const auto large = RunPelmweb({"cursors", "-o", dir / "large.png", "--scale", "8"});
  ASSERT_EQ(small.exitCode, 0);
  ASSERT_EQ(large.exitCode, 0);
  const auto a = DecodePng(ReadTextFile(dir / "small.png").value_or(""));
  const auto b = DecodePng(ReadTextFile(dir / "large.png").value_or(""));
  ASSERT_TRUE(a && b);
  EXPECT_LT(a->height, b->height);
  EXPECT_LT(a->width, b->width);

  const auto noFolder = RunPelmweb({"cursors", "-o", dir / "missing/cursors.png"});
  EXPECT_EQ(noFolder.exitCode, 1);
  EXPECT_NE(noFolder.err.find("pelmweb cursors: cannot write"), std::string::npos) << noFolder.err;
  // Without -o there is nowhere to write. That and the scales 0 and 17 are errors of usage (2),
  // while a folder that does not exist is a failure of the run (1).
  EXPECT_EQ(RunPelmweb({"cursors"}).exitCode, 2);
  EXPECT_EQ(RunPelmweb({"cursors", "-o", dir / "x.png", "--scale", "0"}).exitCode, 2);
  EXPECT_EQ(RunPelmweb({"cursors", "-o", dir / "x.png", "--scale", "17"}).exitCode, 2);
}

TEST(CursorsCommand, TheStandardOutputTakesThePictureAndOtherFormatsAreRefused) {
  TempFolder dir;
  // The scratch folder is the working folder, so a file wrongly created under the name "-" would
  // land there and be found below.
  const auto out = RunPelmweb({"cursors", "-o", "-", "--scale", "1"}, dir.Path());
  ASSERT_EQ(out.exitCode, 0) << out.err;
  const auto sheet = DecodePng(out.out);
  ASSERT_TRUE(sheet);
  EXPECT_GT(sheet->width, 32);
  // The message moves to the standard error, because the standard output holds the picture's
  // bytes.
  EXPECT_NE(out.err.find("wrote 13 cursors to the standard output"), std::string::npos) << out.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "-"));
  const auto jpeg = RunPelmweb({"cursors", "-o", dir / "sheet.jpg"});
  EXPECT_EQ(jpeg.exitCode, 1);
  EXPECT_NE(jpeg.err.find("pictures are written as PNG, and the name ends in \".jpg\""), std::string::npos) << jpeg.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "sheet.jpg"));
}

}  // namespace
