#include "core/glyphs.h"

#include <QChar>

namespace ostrel {

namespace {

constexpr char32_t kControlPictures = 0x2400; // U+2400 SYMBOL FOR NULL onwards
constexpr char32_t kDeletePicture = 0x2421;
constexpr char32_t kVisibleBox = 0x25A1;

// Characters that steer the drawing of the rest of the row: bidirectional controls and the
// Unicode line and paragraph separators.
bool actsOnLayout(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
           || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

} // namespace

char32_t shownChar(char32_t c)
{
    if (c < 0x20)
        return kControlPictures + c;
    // Outside the run the offset covers: tab, 0x09, becomes U+2409, but 0x7F would land on U+247F,
    // which is no control picture.
    if (c == 0x7F)
        return kDeletePicture;
    if (c >= 0x80 && c <= 0x9F)
        return kVisibleBox; // C1 controls have no pictures of their own
    if (QChar::isSurrogate(c))
        return QChar::ReplacementCharacter;
    if (actsOnLayout(c))
        return kVisibleBox;
    return c;
}

bool breaksAround(char32_t c)
{
    // Fullwidth forms count, halfwidth ones do not: U+FF21 is inside, U+FF71 outside.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E)
           || (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF)
           || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF)
           || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF)
           || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
           || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

GlyphAdvances::GlyphAdvances(Measure measure)
{
    setMeasure(std::move(measure));
}

void GlyphAdvances::setMeasure(Measure measure)
{
    // Set before the loop, which measures through it; widths from the old measure must go too.
    m_measure = std::move(measure);
    m_bmp.clear();
    m_astral.clear();
    for (char32_t c = 0; c < 0x100; ++c)
        m_latin1[c] = measured(c);
}

quint16 GlyphAdvances::measured(char32_t c) const
{
    const int advance = m_measure ? m_measure(c) : 64;
    // Clamped before kWide is added, so a negative advance becomes 0 instead of wrapping to a
    // large one.
    const quint16 clamped = quint16(qBound(0, advance, int(kAdvanceMask)));
    return breaksAround(c) ? quint16(clamped | kWide) : clamped;
}

quint16 GlyphAdvances::fill(char32_t c) const
{
    if (c >= 0x10000) {
        const auto found = m_astral.constFind(c);
        if (found != m_astral.cend())
            return *found;
        return *m_astral.insert(c, measured(c));
    }
    // The table of 65,536 entries is made only when a character first needs it.
    if (m_bmp.empty())
        m_bmp.assign(0x10000, kUnknown);
    return m_bmp[c] = measured(c);
}

} // namespace ostrel
