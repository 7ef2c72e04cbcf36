/*
 * Turns the built-in character pictures into system cursors and switches between them by style
 * number. The first constructor or GetCursor call fills a table shared by the whole process;
 * BuildCursor makes each entry from the bit planes that BuildPlanes computes. ChangeCursor reads
 * that table and records the style per object.
 */
#include "PELMWebCursor.h"

#include <mutex>

#include "PELMWebCursorPictures.h"

namespace {

// What stands for the module's instance handle: an address of this library.
const char kModuleInstance = 0;

const KORSystemCursor* _cursors[PELMWebCursor::kCursorCount] = {};
std::once_flag _cursorsBuilt;

}  // namespace

PELMWebCursor::PELMWebCursor() { InitCursors(); }

PELMWebCursor::~PELMWebCursor() = default;

void PELMWebCursor::InitCursors() {
  std::call_once(_cursorsBuilt, [] {
    // A picture that gives no cursor leaves null in its entry from then on, as call_once does not
    // run the loop again.
    for (int i = 0; i < kCursorCount; ++i) _cursors[i] = BuildCursor(&kPELMWebCursorDefinitions[i]);
  });
}

const PELMWebCursor::CursorDefinition* PELMWebCursor::GetDefinition(KORVizStyle style) {
  if (style < 1 || style > kCursorCount) return nullptr;
  return &kPELMWebCursorDefinitions[style - 1];
}

const KORSystemCursor* PELMWebCursor::GetCursor(KORVizStyle style) {
  if (style < 1 || style > kCursorCount) return nullptr;
  InitCursors();
  return _cursors[style - 1];
}

void PELMWebCursor::BuildPlanes(const CursorDefinition& definition, std::vector<std::uint8_t>& andPlane,
                                std::vector<std::uint8_t>& xorPlane) {
  const int pixels = definition.width > 0 && definition.height > 0 ? definition.width * definition.height : 0;
  // Rounds up to whole bytes: 32 by 32 pixels need 1024 / 8 = 128. Rows follow each other without
  // padding.
  const std::size_t bytes = (static_cast<std::size_t>(pixels) + 7) / 8;
  andPlane.assign(bytes, 0);
  xorPlane.assign(bytes, 0);
  for (int i = 0; i < pixels; ++i) {
    // The leftmost pixel takes the highest bit: pixel 10 is bit 0x20 of byte 1.
    const auto bit = static_cast<std::uint8_t>(0x80u >> (i % 8));
    const auto byte = static_cast<std::size_t>(i / 8);
    switch (definition.picture[i]) {
      case '*':
        break;
      case '.':
        xorPlane[byte] |= bit;
        break;
      default:
        andPlane[byte] |= bit;
        break;
    }
  }
}

const KORSystemCursor* PELMWebCursor::BuildCursor(const CursorDefinition* definition) {
  if (definition == nullptr || definition->picture == nullptr) return nullptr;
  std::vector<std::uint8_t> andPlane;
  std::vector<std::uint8_t> xorPlane;
  BuildPlanes(*definition, andPlane, xorPlane);
  // Both planes are locals, so these pointers are good only until this function returns.
  return KORSystemCursor::Create(const_cast<char*>(&kModuleInstance), definition->hotSpotX, definition->hotSpotY,
                                 definition->width, definition->height, andPlane.data(), xorPlane.data());
}

KORVizCursor::KORVizStyle PELMWebCursor::ChangeCursor(KORVizStyle style) {
  if (style < 1 || style > kCursorCount) {
    _currentStyle = kArrowStyle;
    return kArrowStyle;
  }
  // Read without InitCursors, because the constructor has already filled the table.
  const KORSystemCursor* cursor = _cursors[style - 1];
  if (cursor == nullptr) return _currentStyle;
  KORSystemCursor::SetCurrent(cursor);
  _currentStyle = style;
  return style;
}
