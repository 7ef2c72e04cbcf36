// pelmweb cursors -o FILE.png [--scale N]: draws the viewer's thirteen
// built-in cursors on one contact sheet, a PNG picture: each cursor scaled
// up on a checkerboard that shows through its transparent pixels, its hot
// spot framed in red (with red ticks on the cell's edges), its style and
// name under it.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KORPngFile.h"
#include "PELMWebCursor.h"
#include "PelmwebBitmapFont.h"
#include "PelmwebCommand.h"

namespace {

// The names under the cursors, style 1 first.
constexpr const char* kNames[PELMWebCursor::kCursorCount] = {
    "ARROW", "CROSS", "POINTING HAND", "POINT UP LEFT", "ROTATE", "MOVE",       "UP DOWN",
    "NO",    "UP",    "DOWN",          "OPEN HAND",     "ZOOM",   "CLOSED HAND"};

constexpr int kColumns = 5;
constexpr int kMargin = 16;
constexpr int kLabelScale = 2;

// No alpha: the sheet is opaque, and WritePng adds the fourth byte.
struct Rgb {
  unsigned char r, g, b;
};

constexpr Rgb kSheet{245, 245, 245};
constexpr Rgb kFrame{110, 110, 110};
constexpr Rgb kCheckLight{184, 204, 224};
constexpr Rgb kCheckDark{150, 170, 196};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kHotSpot{225, 20, 20};
constexpr Rgb kText{30, 30, 30};

// A picture held row by row from the top left. Fill and Frame draw through Plot, which drops
// points outside the sheet, so callers need no bounds checks of their own.
class Sheet {
 public:
  Sheet(int width, int height) : _width(width), _height(height), _pixels(std::size_t(width) * height, kSheet) {}
  void Plot(int x, int y, Rgb c) {
    if (x >= 0 && y >= 0 && x < _width && y < _height) _pixels[std::size_t(y) * _width + x] = c;
  }
  void Fill(int x, int y, int w, int h, Rgb c) {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) Plot(x + i, y + j, c);
  }
  // The one-pixel border lies inside the w by h rectangle, hence the -1 on the far sides.
  void Frame(int x, int y, int w, int h, Rgb c) {
    Fill(x, y, w, 1, c);
    Fill(x, y + h - 1, w, 1, c);
    Fill(x, y, 1, h, c);
    Fill(x + w - 1, y, 1, h, c);
  }
  // Writes the sheet as an 8-bit RGB PNG; false with `error` set on failure.
  bool WritePng(const std::string& path, std::string& error) const;

 private:
  int _width;
  int _height;
  std::vector<Rgb> _pixels;
};

// The target is checked before the pixels are expanded to four bytes each, the layout handed to
// the writer, with alpha 255 throughout.
bool Sheet::WritePng(const std::string& path, std::string& error) const {
  if (!KORPngFile::CheckTarget(path, error)) return false;
  std::vector<std::uint8_t> rgba;
  rgba.reserve(_pixels.size() * 4);
  for (const Rgb& p : _pixels) rgba.insert(rgba.end(), {p.r, p.g, p.b, 255});
  return KORPngFile::Write(path, _width, _height, rgba.data(), rgba.size(), error);
}

// The picture holds one character per cursor pixel, row after row: '*' is black, '.' is white, and
// anything else counts as transparent and shows the checkerboard. The squares alternate per cursor
// pixel, so each is scale by scale sheet pixels.
void DrawCursor(Sheet& sheet, const PELMWebCursor::CursorDefinition& d, int x0, int y0, int scale) {
  for (int row = 0; row < d.height; ++row)
    for (int column = 0; column < d.width; ++column) {
      const char c = d.picture[row * d.width + column];
      Rgb color = c == '*' ? kBlack : c == '.' ? kWhite : ((row + column) % 2 ? kCheckDark : kCheckLight);
      sheet.Fill(x0 + column * scale, y0 + row * scale, scale, scale, color);
    }
  // The hot spot: a red frame just outside its pixel, and ticks on the edges.
  const int hx = x0 + d.hotSpotX * scale;
  const int hy = y0 + d.hotSpotY * scale;
  // At scale 4 this is a 6 by 6 frame around the 4 by 4 block, which leaves the hot spot's own
  // colour visible.
  sheet.Frame(hx - 1, hy - 1, scale + 2, scale + 2, kHotSpot);
  const int tick = 6;
  // The extra 1 skips the line of the frame that Run draws around the picture: the upper tick
  // covers rows y0 - 7 to y0 - 2, the frame row y0 - 1.
  sheet.Fill(hx, y0 - tick - 1, scale, tick, kHotSpot);
  sheet.Fill(hx, y0 + d.height * scale + 1, scale, tick, kHotSpot);
  sheet.Fill(x0 - tick - 1, hy, tick, scale, kHotSpot);
  sheet.Fill(x0 + d.width * scale + 1, hy, tick, scale, kHotSpot);
}

int Run(const std::string& output, int scale) {
  const int side = 32 * scale;
  const int labelHeight = pelmweb::kGlyphHeight * kLabelScale;
  // The sample label joins a two-digit number to one of the longest names: its 16 characters
  // exceed the longest real label, which has 15.
  const int cellWidth = std::max(side, pelmweb::TextWidth("13 POINTING HAND", kLabelScale)) + 2 * kMargin;
  const int cellHeight = side + 2 * kMargin + labelHeight + kMargin / 2;
  // Rounded up: 13 cursors in 5 columns give 17 / 5 = 3 rows.
  const int rows = (PELMWebCursor::kCursorCount + kColumns - 1) / kColumns;
  // Each cell already includes the gap after it, so one more margin covers the left and top edges.
  Sheet sheet(kColumns * cellWidth + kMargin, rows * cellHeight + kMargin);
  for (int style = 1; style <= PELMWebCursor::kCursorCount; ++style) {
    const PELMWebCursor::CursorDefinition* d = PELMWebCursor::GetDefinition(style);
    // Style 13 has index 12: column 12 % 5 = 2 and row 12 / 5 = 2, both counted from 0.
    const int cellX = kMargin + ((style - 1) % kColumns) * cellWidth;
    const int cellY = kMargin + ((style - 1) / kColumns) * cellHeight;
    const int x0 = cellX + (cellWidth - kMargin - side) / 2;
    const int y0 = cellY + kMargin / 2;
    sheet.Frame(x0 - 1, y0 - 1, side + 2, side + 2, kFrame);
    DrawCursor(sheet, *d, x0, y0, scale);
    const std::string label = std::to_string(style) + " " + kNames[style - 1];
    const int textX = cellX + (cellWidth - kMargin - pelmweb::TextWidth(label, kLabelScale)) / 2;
    pelmweb::DrawText(label, textX, y0 + side + kMargin, kLabelScale, [&](int x, int y) { sheet.Plot(x, y, kText); });
  }
  std::string error;
  if (!sheet.WritePng(output, error)) {
    std::fprintf(stderr, "pelmweb cursors: %s\n", error.c_str());
    return kExitFailure;
  }
  // The picture may have taken the standard output.
  std::fprintf(output == "-" ? stderr : stdout, "wrote %d cursors to %s\n", PELMWebCursor::kCursorCount,
               output == "-" ? "the standard output" : output.c_str());
  return kExitOk;
}

// The values live in shared pointers because parsing writes to them and the returned action reads
// them after this function has returned.
PelmwebCommand cursors("cursors", "Draw the viewer's built-in cursors on one PNG contact sheet", [](CLI::App& app) {
  auto output = std::make_shared<std::string>();
  auto scale = std::make_shared<int>(4);
  app.add_option("-o,--output", *output, "the PNG picture to write (\"-\": the standard output)")->required();
  app.add_option("--scale", *scale, "screen pixels per cursor pixel (1 to 16)")
      ->check(CLI::Range(1, 16))
      ->capture_default_str();
  return [output, scale] { return Run(*output, *scale); };
});

}  // namespace
