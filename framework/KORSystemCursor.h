// KORSystemCursor: the system's mouse cursors. A cursor is made from two bit
// planes (AND and XOR, one bit per pixel, row by row from the top, most
// significant bit first, no padding), a hot spot and a size, and one cursor
// at a time is the current one. Nothing is shown: the cursors keep what they
// were made from, and the current one can be read back.
//
// The system owns every cursor it makes until Destroy or the end of the
// process. For the user-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "KORTypes.h"

class KOR_EXPORT KORSystemCursor {
 public:
  // What a pixel shows, from its AND and XOR bits.
  enum Pixel { kBlack, kWhite, kTransparent, kInverted };
  // Widths and heights above this are refused.
  static constexpr int kMaxSize = 256;

  // Makes a cursor for the module `instance` (kept, not used) with its hot
  // spot at column `hotX`, row `hotY`, `width` by `height` pixels, from the
  // two planes of (width * height + 7) / 8 bytes each. Null for a null plane
  // or a size outside 1 to kMaxSize.
  static const KORSystemCursor* Create(void* instance, int hotX, int hotY, int width, int height, const void* andPlane,
                                       const void* xorPlane);
  // Makes `cursor` the current cursor (null: none); gives the one before.
  static const KORSystemCursor* SetCurrent(const KORSystemCursor* cursor);
  // The current cursor, or null.
  static const KORSystemCursor* GetCurrent();
  // Frees a cursor made by Create (no longer current if it was); E_FAIL for
  // anything else.
  static HRESULT Destroy(const KORSystemCursor* cursor);

  KORSystemCursor(const KORSystemCursor&) = delete;
  KORSystemCursor& operator=(const KORSystemCursor&) = delete;

  void* GetInstance() const { return _instance; }
  int GetHotSpotX() const { return _hotX; }
  int GetHotSpotY() const { return _hotY; }
  int GetWidth() const { return _width; }
  int GetHeight() const { return _height; }
  const std::vector<std::uint8_t>& GetAndPlane() const { return _and; }
  const std::vector<std::uint8_t>& GetXorPlane() const { return _xor; }
  // What the pixel at `column`, `row` shows. REQUIRES: inside the cursor.
  Pixel GetPixel(int column, int row) const;

 private:
  KORSystemCursor() = default;

  void* _instance = nullptr;
  int _hotX = 0;
  int _hotY = 0;
  int _width = 0;
  int _height = 0;
  std::vector<std::uint8_t> _and;
  std::vector<std::uint8_t> _xor;
};
