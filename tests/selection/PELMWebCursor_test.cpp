// The built-in cursors: the masks against the pictures, pixel by pixel, the
// arrow as drawn, and the styles ChangeCursor accepts.
#include "PELMWebCursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "KORSystemCursor.h"

namespace {

// Maps a decoded pixel back to the alphabet of the pictures. Any value beyond the three named ones
// becomes '!', which the expected side never produces, so such a pixel fails the comparison.
char PixelChar(KORSystemCursor::Pixel pixel) {
  switch (pixel) {
    case KORSystemCursor::kBlack:
      return '*';
    case KORSystemCursor::kWhite:
      return '.';
    case KORSystemCursor::kTransparent:
      return ' ';
    default:
      return '!';
  }
}

TEST(PELMWebCursor, EveryMaskMatchesItsPicturePixelByPixel) {
  PELMWebCursor cursors;
  // Styles count from 1 and the last one is included, which is why 0 and 14 are the two values
  // tried after the loop.
  for (int style = 1; style <= PELMWebCursor::kCursorCount; ++style) {
    SCOPED_TRACE("style " + std::to_string(style));
    const PELMWebCursor::CursorDefinition* d = PELMWebCursor::GetDefinition(style);
    ASSERT_NE(d, nullptr);
    const KORSystemCursor* cursor = PELMWebCursor::GetCursor(style);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetWidth(), 32);
    EXPECT_EQ(cursor->GetHeight(), 32);
    EXPECT_EQ(cursor->GetHotSpotX(), d->hotSpotX);
    EXPECT_EQ(cursor->GetHotSpotY(), d->hotSpotY);
    // One bit per pixel: 32 columns make 4 bytes, times 32 rows gives 128.
    ASSERT_EQ(cursor->GetAndPlane().size(), 128u);
    int drawn = 0;
    for (int row = 0; row < 32; ++row)
      for (int column = 0; column < 32; ++column) {
        // Any picture character other than '*' and '.' counts as transparent here.
        const char expected = d->picture[row * 32 + column] == '*'   ? '*'
                              : d->picture[row * 32 + column] == '.' ? '.'
                                                                     : ' ';
        // An assertion rather than an expectation, so a wrong mask stops at its first bad pixel
        // instead of reporting up to 1024 of them.
        ASSERT_EQ(PixelChar(cursor->GetPixel(column, row)), expected) << "row " << row << " column " << column;
        drawn += expected != ' ';
      }
    EXPECT_GT(drawn, 20);  // a picture, not an empty grid
    // The hot spot is on the drawing (or, for the magnifier, in its lens).
    EXPECT_NE(d->picture[d->hotSpotY * 32 + d->hotSpotX], ' ');
  }
  EXPECT_EQ(PELMWebCursor::GetDefinition(0), nullptr);
  EXPECT_EQ(PELMWebCursor::GetDefinition(14), nullptr);
}

// The pixels drawn by a cursor (black or white) span the size its style is
// given with, from the top-left corner of the grid.
TEST(PELMWebCursor, TheMoveCursorIs18By18WithItsHotSpotAt9And9) {
  PELMWebCursor cursors;
  const KORSystemCursor* cursor = PELMWebCursor::GetCursor(6);
  ASSERT_NE(cursor, nullptr);
  // The bounds start inside out. If nothing were drawn, the width below would come out as -1 - 32
  // + 1 = -32 and fail.
  int right = -1, bottom = -1, left = 32, top = 32;
  for (int row = 0; row < 32; ++row)
    for (int column = 0; column < 32; ++column)
      if (cursor->GetPixel(column, row) != KORSystemCursor::kTransparent) {
        left = std::min(left, column), right = std::max(right, column);
        top = std::min(top, row), bottom = std::max(bottom, row);
      }
  EXPECT_EQ(right - left + 1, 18);
  EXPECT_EQ(bottom - top + 1, 18);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(cursor->GetHotSpotX(), 9);
  EXPECT_EQ(cursor->GetHotSpotY(), 9);
  EXPECT_EQ(cursor->GetPixel(9, 9), KORSystemCursor::kBlack);
}

TEST(PELMWebCursor, TheArrow) {
  // Trailing blanks are left out of these rows; the loop below pads them to the width of the grid.
  const char* const kRows[] = {"**",           "*.*",        "*..*",        "*...*",       "*....*",
                               "*.....*",      "*......*",   "*.......*",   "*........*",  "*.........*",
                               "*......*****", "*...*..*",   "*..**..*",    "*.*  *..*",   "**   *..*",
                               "*     *..*",   "      *..*", "       *..*", "       *..*", "        **"};
  const PELMWebCursor::CursorDefinition* arrow = PELMWebCursor::GetDefinition(1);
  EXPECT_EQ(arrow->hotSpotX, 0);
  EXPECT_EQ(arrow->hotSpotY, 0);
  for (int row = 0; row < 32; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    // The drawing has 20 rows, so rows 20 to 31 are expected to be blank from end to end.
    std::string expected = row < 20 ? kRows[row] : "";
    expected.resize(32, ' ');
    // The picture is one run of characters without a terminator after each row, hence the explicit
    // length of 32.
    EXPECT_EQ(std::string(arrow->picture + row * 32, 32), expected);
  }
  // The planes, bit by bit: row 1 column 1 white, row 0 column 2 transparent.
  std::vector<std::uint8_t> andPlane;
  std::vector<std::uint8_t> xorPlane;
  PELMWebCursor::BuildPlanes(*arrow, andPlane, xorPlane);
  ASSERT_EQ(andPlane.size(), 128u);
  // The leftmost pixel is the highest bit, and a drawn pixel clears its AND bit: two drawn columns
  // give 0011 1111.
  EXPECT_EQ(andPlane[0], 0x3F);  // "**" then transparent
  EXPECT_EQ(xorPlane[0], 0x00);
  // Row 1 starts at byte 4. Three drawn columns clear the top three bits, giving 0001 1111.
  EXPECT_EQ(andPlane[4], 0x1F);  // row 1: "*.*"
  // Only the white pixel in column 1 sets its XOR bit: 0100 0000. Black leaves both planes clear.
  EXPECT_EQ(xorPlane[4], 0x40);
  const KORSystemCursor* cursor = PELMWebCursor::GetCursor(1);
  EXPECT_EQ(cursor->GetPixel(1, 1), KORSystemCursor::kWhite);
  EXPECT_EQ(cursor->GetPixel(2, 0), KORSystemCursor::kTransparent);
}

TEST(PELMWebCursor, ChangeCursorStyles) {
  PELMWebCursor cursors;
  EXPECT_EQ(cursors.GetCurrentStyle(), 1);
  const struct {
    int style;
    int result;
    int shown;  // the style whose cursor is current afterwards
  } kRows[] = {{1, 1, 1}, {13, 13, 13}, {14, 1, 13}, {0, 1, 13}, {-1, 1, 13}, {2, 2, 2}, {1000, 1, 2}, {5, 5, 5}};
  // The rows share one object and depend on their order. A refused style answers 1 and is recorded
  // as style 1, yet the cursor on screen stays the last accepted one: 14 after 13 still shows 13.
  for (const auto& row : kRows) {
    SCOPED_TRACE("style " + std::to_string(row.style));
    EXPECT_EQ(cursors.ChangeCursor(row.style), row.result);
    EXPECT_EQ(cursors.GetCurrentStyle(), row.result);
    EXPECT_EQ(KORSystemCursor::GetCurrent(), PELMWebCursor::GetCursor(row.shown));
  }
}

TEST(PELMWebCursor, BuiltOncePerProcess) {
  const KORSystemCursor* before = PELMWebCursor::GetCursor(7);
  {
    PELMWebCursor a;
    PELMWebCursor b;
  }
  // The same address after two overlapping instances have come and gone shows that neither
  // rebuilds nor frees the shared cursors.
  EXPECT_EQ(PELMWebCursor::GetCursor(7), before);
  EXPECT_EQ(PELMWebCursor::GetCursor(0), nullptr);
}

}  // namespace
