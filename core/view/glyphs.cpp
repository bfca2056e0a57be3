#include "core/view/glyphs.h"

#include <QChar>

#include <algorithm>
#include <utility>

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
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E)
           || (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF)
           || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF)
           || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF)
           || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
           || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

GlyphAdvances::GlyphAdvances(Measure measure, MeasureMaker maker)
{
    setMeasure(std::move(measure), std::move(maker));
}

void GlyphAdvances::setMeasure(Measure measure, MeasureMaker maker)
{
    const int budget = std::exchange(m_budget, kUnlimited); // these few are always measured
    // Without a measure every character is as wide as any other, on whatever thread.
    m_workerMeasures = maker || !measure;
    m_measure = std::move(measure);
    m_maker = std::move(maker);
    ++m_font;
    m_bmp.clear();
    m_astral.clear();
    m_pending.clear();
    m_pendingDone = 0;
    for (char32_t c = 0; c < 0x100; ++c)
        m_latin1[c] = measured(c);
    // Guesses that err wide, so that a row laid out with them rarely overflows once measured.
    m_narrowGuess = m_latin1[U'M'] & kAdvanceMask;
    m_wideGuess = measured(U'\u4E2D') & kAdvanceMask;
    m_budget = budget;
}

GlyphAdvances GlyphAdvances::forWorker() const
{
    GlyphAdvances copy = *this;
    copy.m_measure = nullptr;
    for (size_t i = m_pendingDone; i < m_pending.size(); ++i)
        copy.forget(m_pending[i]);
    copy.m_pending.clear();
    copy.m_pendingDone = 0;
    return copy;
}

void GlyphAdvances::forget(char32_t c)
{
    if (c >= 0x10000)
        m_astral.remove(c);
    else if (!m_bmp.empty())
        m_bmp[c] = kUnknown;
}

void GlyphAdvances::measureHere()
{
    m_measure = m_maker ? m_maker() : Measure();
    m_budget = m_workerMeasures ? kUnlimited : 0;
}

// Each width the worker measured is the one its rows were laid out with, so it wins over one
// this side measured meanwhile, which the same font gives alike anyway.
void GlyphAdvances::takeMeasured(const GlyphAdvances &worker)
{
    if (worker.m_font != m_font)
        return;
    const auto isMeasured = [](quint16 entry) {
        return entry != kUnknown && !(entry & kProvisional);
    };
    if (!worker.m_bmp.empty()) {
        if (m_bmp.empty())
            m_bmp.assign(0x10000, kUnknown);
        for (size_t c = 0; c < m_bmp.size(); ++c) {
            if (isMeasured(worker.m_bmp[c]))
                m_bmp[c] = worker.m_bmp[c];
        }
    }
    for (auto it = worker.m_astral.cbegin(); it != worker.m_astral.cend(); ++it) {
        if (isMeasured(*it))
            m_astral.insert(it.key(), *it);
    }
    std::vector<char32_t> pending;
    for (size_t i = m_pendingDone; i < m_pending.size(); ++i) {
        if (entry(m_pending[i]) & kProvisional)
            pending.push_back(m_pending[i]);
    }
    m_pending = std::move(pending);
    m_pendingDone = 0;
}

int GlyphAdvances::measurePending()
{
    int count = 0;
    for (; m_pendingDone < m_pending.size() && m_budget != 0; ++m_pendingDone, ++count) {
        const char32_t c = m_pending[m_pendingDone];
        const quint16 entry = measured(c);
        if (c >= 0x10000)
            m_astral.insert(c, entry);
        else
            m_bmp[c] = entry;
    }
    if (m_pendingDone == m_pending.size()) {
        m_pending.clear();
        m_pendingDone = 0;
    }
    return count;
}

quint16 GlyphAdvances::provisional(char32_t c) const
{
    m_pending.push_back(c);
    const bool wide = breaksAround(c);
    // Never kUnknown, which would have it looked up again.
    const quint16 advance = std::min<quint16>(wide ? m_wideGuess : m_narrowGuess, kAdvanceMask - 1);
    return quint16(advance | kProvisional | (wide ? kWide : 0));
}

quint16 GlyphAdvances::measured(char32_t c) const
{
    if (m_budget > 0)
        --m_budget;
    const int advance = m_measure ? m_measure(c) : 64;
    const quint16 clamped = quint16(qBound(0, advance, int(kAdvanceMask)));
    return breaksAround(c) ? quint16(clamped | kWide) : clamped;
}

quint16 GlyphAdvances::fill(char32_t c) const
{
    if (c >= 0x10000) {
        const auto found = m_astral.constFind(c);
        if (found != m_astral.cend())
            return *found;
        return *m_astral.insert(c, m_budget == 0 ? provisional(c) : measured(c));
    }
    if (m_bmp.empty())
        m_bmp.assign(0x10000, kUnknown);
    return m_bmp[c] = m_budget == 0 ? provisional(c) : measured(c);
}

} // namespace ostrel
