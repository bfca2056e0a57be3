#pragma once

#include "core/view/glyphs.h"

// Glyph widths for the view's tests, in place of a font's.
namespace celladvance {

constexpr int kCell = 64;

// Cells as a monospaced CJK font has them: one for most characters, two for CJK, none for a
// zero-width space.
inline int cellAdvance(char32_t c)
{
    if (c == 0x200B)
        return 0;
    return ostrel::breaksAround(c) ? 2 * kCell : kCell;
}

} // namespace celladvance
