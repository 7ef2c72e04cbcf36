/*
 * Checks that a system cursor keeps the definition it was made from, decodes its pixels from two
 * bit planes, and is tracked as the current cursor until destroyed. Bad definitions must give
 * null. A last test confirms that ChangeCursor can be overridden.
 */
#include "KORSystemCursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "KORVizCursor.h"

namespace {

TEST(KORSystemCursor, KeepsPlanesHotSpotAndCurrent) {
  // An 8 by 2 cursor: row 0 black, white, transparent, inverted, then
  // transparent; row 1 all black.
  const std::uint8_t andPlane[] = {0x3F, 0x00};
  // The leftmost column is the highest bit. The AND byte starts 0011 and the XOR byte 0101, so
  // columns 0 to 3 read the pairs 00, 01, 10 and 11: black, white, transparent, inverted.
  const std::uint8_t xorPlane[] = {0x50, 0x00};
  int instance = 0;
  const KORSystemCursor* cursor = KORSystemCursor::Create(&instance, 3, 1, 8, 2, andPlane, xorPlane);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->GetInstance(), &instance);
  EXPECT_EQ(cursor->GetHotSpotX(), 3);
  EXPECT_EQ(cursor->GetHotSpotY(), 1);
  EXPECT_EQ(cursor->GetWidth(), 8);
  EXPECT_EQ(cursor->GetAndPlane(), (std::vector<std::uint8_t>{0x3F, 0x00}));
  const KORSystemCursor::Pixel row0[] = {KORSystemCursor::kBlack, KORSystemCursor::kWhite,
                                         KORSystemCursor::kTransparent, KORSystemCursor::kInverted,
                                         KORSystemCursor::kTransparent};
  for (int column = 0; column < 5; ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(cursor->GetPixel(column, 0), row0[column]);
  }
  EXPECT_EQ(cursor->GetPixel(7, 1), KORSystemCursor::kBlack);

  // SetCurrent returns the previous cursor, so this expects that nothing earlier in the process
  // left one set.
  EXPECT_EQ(KORSystemCursor::SetCurrent(cursor), nullptr);
  EXPECT_EQ(KORSystemCursor::GetCurrent(), cursor);
  EXPECT_EQ(KORSystemCursor::Destroy(cursor), S_OK);
  // Destroying the current cursor also clears the current one, so no stale pointer is handed out.
  EXPECT_EQ(KORSystemCursor::GetCurrent(), nullptr);
  EXPECT_EQ(KORSystemCursor::Destroy(cursor), E_FAIL);
}

TEST(KORSystemCursor, RefusesBadDefinitions) {
  // Four bytes are exactly one row of 32 pixels, so in the null-plane rows nothing else is wrong.
  const std::uint8_t plane[4] = {};
  EXPECT_EQ(KORSystemCursor::Create(nullptr, 0, 0, 32, 1, nullptr, plane), nullptr);
  EXPECT_EQ(KORSystemCursor::Create(nullptr, 0, 0, 32, 1, plane, nullptr), nullptr);
  EXPECT_EQ(KORSystemCursor::Create(nullptr, 0, 0, 0, 1, plane, plane), nullptr);
  // The planes are far too short for this height, so the size has to be refused before they are
  // read.
  EXPECT_EQ(KORSystemCursor::Create(nullptr, 0, 0, 32, KORSystemCursor::kMaxSize + 1, plane, plane), nullptr);
}

class CountingCursor : public KORVizCursor {
 public:
  KORVizStyle ChangeCursor(KORVizStyle style) override {
    ++calls;
    // The qualified call runs the base version; an unqualified one would recurse.
    return KORVizCursor::ChangeCursor(style);
  }
  int calls = 0;
};

TEST(KORVizCursor, ChangeCursorIsVirtual) {
  CountingCursor counting;
  // Calling through the base type reaches the counter only if the method is virtual.
  KORVizCursor& cursor = counting;
  EXPECT_EQ(cursor.ChangeCursor(13), 13);
  EXPECT_EQ(counting.calls, 1);
}

}  // namespace
