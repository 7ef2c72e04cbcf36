// A small built-in bitmap font for the pictures pelmweb draws: upper-case
// letters, digits, the blank and a few signs, each 5 by 7 pixels. Constant
// data; safe from any thread.
#pragma once

#include <functional>
#include <string_view>

namespace pelmweb {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
// The advance from one character to the next, in font pixels.
inline constexpr int kGlyphAdvance = 6;

// The 7 rows of 5 characters ("#" set, anything else clear) of `c`; lower
// case reads as upper case, and a character without glyph as "?".
const char* const* Glyph(char c);

// Calls `plot(x, y)` for every set pixel of `text` drawn with its top left
// corner at (x, y), each font pixel `scale` by `scale` pixels.
void DrawText(std::string_view text, int x, int y, int scale, const std::function<void(int, int)>& plot);

// The width in pixels of `text` at `scale`.
int TextWidth(std::string_view text, int scale);

}  // namespace pelmweb
