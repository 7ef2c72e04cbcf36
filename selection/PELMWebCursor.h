// PELMWebCursor: the viewer's own mouse cursors. The viewer asks its cursor
// set for a style (KORVizCursor::ChangeCursor); this one answers with one of
// thirteen cursors drawn from small pictures built into the library: 32 by
// 32 pixels, black, white and transparent.
//
//   1 arrow          2 thin cross       3 pointing hand     4 hand to the upper left
//   5 rotation       6 move (4 arrows)  7 up and down       8 circle with a cross
//   9 arrowhead up  10 arrowhead down  11 open hand        12 magnifying glass
//  13 closed hand
//
// The thirteen system cursors are built once per process, on the first
// construction, and shared by every cursor set; they are never destroyed.
// For the user-interface thread only (building the table is safe against two
// first constructions at once).
#pragma once

#include <cstdint>
#include <vector>

#include "KORSystemCursor.h"
#include "KORTypes.h"
#include "KORVizCursor.h"

class PELMWEB_EXPORT PELMWebCursor : public KORVizCursor {
 public:
  static constexpr int kCursorCount = 13;
  static constexpr int kArrowStyle = 1;

  // One built-in cursor picture: `width` times `height` characters, row by
  // row from the top, each row from the left: "*" black, "." white, any other
  // character transparent. The hot spot is the pixel that is the pointer's
  // position (column and row from 0 at the top left).
  struct CursorDefinition {
    std::int16_t width;
    std::int16_t height;
    std::int16_t hotSpotX;
    std::int16_t hotSpotY;
    const char* picture;
  };

  // Builds the thirteen cursors if this is the first cursor set of the
  // process; the style in force is the arrow's.
  PELMWebCursor();
  ~PELMWebCursor() override;

  // Style 1 to 13: makes that cursor the current one and gives the style.
  // Any other style (0 and below included) changes nothing on screen, records
  // the arrow's style and gives 1. A cursor that could not be built changes
  // nothing and gives the style in force.
  KORVizStyle ChangeCursor(KORVizStyle style) override;
  KORVizStyle GetCurrentStyle() const { return _currentStyle; }

  // The picture of `style` (1 to 13), or null for any other style.
  static const CursorDefinition* GetDefinition(KORVizStyle style);
  // The system cursor of `style` (1 to 13), or null; builds the table first
  // when needed. Owned by the system.
  static const KORSystemCursor* GetCursor(KORVizStyle style);
  // The AND and XOR planes of a picture: (width * height + 7) / 8 bytes each,
  // pixel i at bit 0x80 >> (i % 8) of byte i / 8: black 0/0, white 0/1,
  // transparent 1/0.
  static void BuildPlanes(const CursorDefinition& definition, std::vector<std::uint8_t>& andPlane,
                          std::vector<std::uint8_t>& xorPlane);

 private:
  static void InitCursors();
  // A new system cursor for `definition`, or null for a null definition.
  static const KORSystemCursor* BuildCursor(const CursorDefinition* definition);

  std::int32_t _currentStyle = kArrowStyle;
};
