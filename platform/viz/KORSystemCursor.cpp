/*
 * Makes cursors from two one-bit planes and keeps them in a single table, along with the current
 * cursor. The table owns them: a pointer from Create stays good until Destroy is called on it.
 * GetPixel reads one bit from each plane and turns the pair into one of four pixel kinds.
 */
#include "KORSystemCursor.h"

#include <algorithm>
#include <memory>

namespace {

struct CursorTable {
  // Each cursor has its own allocation, so growing the vector does not move the ones already
  // handed out.
  std::vector<std::unique_ptr<KORSystemCursor>> cursors;
  const KORSystemCursor* current = nullptr;
};

CursorTable& Table() {
  static CursorTable table;
  return table;
}

}  // namespace

const KORSystemCursor* KORSystemCursor::Create(void* instance, int hotX, int hotY, int width, int height,
                                               const void* andPlane, const void* xorPlane) {
  if (andPlane == nullptr || xorPlane == nullptr) return nullptr;
  if (width < 1 || width > kMaxSize || height < 1 || height > kMaxSize) return nullptr;
  // Bits run on from row to row without padding, rounded up to whole bytes: 10 by 3 pixels are 30
  // bits, or 4 bytes. Each plane passed in must hold that many.
  const std::size_t bytes = (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) + 7) / 8;
  std::unique_ptr<KORSystemCursor> cursor(new KORSystemCursor());
  cursor->_instance = instance;
  cursor->_hotX = hotX;
  cursor->_hotY = hotY;
  cursor->_width = width;
  cursor->_height = height;
  const auto* a = static_cast<const std::uint8_t*>(andPlane);
  const auto* x = static_cast<const std::uint8_t*>(xorPlane);
  cursor->_and.assign(a, a + bytes);
  cursor->_xor.assign(x, x + bytes);
  Table().cursors.push_back(std::move(cursor));
  return Table().cursors.back().get();
}

const KORSystemCursor* KORSystemCursor::SetCurrent(const KORSystemCursor* cursor) {
  const KORSystemCursor* before = Table().current;
  Table().current = cursor;
  return before;
}

const KORSystemCursor* KORSystemCursor::GetCurrent() { return Table().current; }

HRESULT KORSystemCursor::Destroy(const KORSystemCursor* cursor) {
  auto& cursors = Table().cursors;
  auto it = std::find_if(cursors.begin(), cursors.end(),
                         [cursor](const std::unique_ptr<KORSystemCursor>& c) { return c.get() == cursor; });
  if (cursor == nullptr || it == cursors.end()) return E_FAIL;
  // Cleared before the erase, so that GetCurrent cannot return a cursor that is gone.
  if (Table().current == cursor) Table().current = nullptr;
  cursors.erase(it);
  return S_OK;
}

KORSystemCursor::Pixel KORSystemCursor::GetPixel(int column, int row) const {
  const std::size_t i =
      static_cast<std::size_t>(row) * static_cast<std::size_t>(_width) + static_cast<std::size_t>(column);
  // The highest bit of a byte is its first pixel. At width 10, column 3 of row 1 is bit 13, found
  // in byte 1 under the mask 0x80 >> 5 = 0x04.
  const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (i % 8));
  const bool andBit = (_and[i / 8] & bit) != 0;
  const bool xorBit = (_xor[i / 8] & bit) != 0;
  if (andBit) return xorBit ? kInverted : kTransparent;
  return xorBit ? kWhite : kBlack;
}
