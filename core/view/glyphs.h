#pragma once

#include <QHash>

#include <array>
#include <functional>
#include <vector>

namespace ostrel {

// Control characters (C0, DEL, C1) are shown as visible symbols, never dropped and never acted
// on; the stored text keeps the real character.
constexpr bool isControlChar(char32_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

// The character that stands for a stored one in the box's text as shown: a control character
// becomes its Unicode control picture (a C1 control, which has none, a box), a character that
// would reorder or break the drawn row a box, and a lone surrogate the replacement character.
char32_t shownChar(char32_t c);

// Whether a row may break before and after c even without a space, as between CJK ideographs.
bool breaksAround(char32_t c);

// How wide each character is drawn, in 1/64 pixel, with its break class; looked up for every
// character the layout passes, so it is cached in flat tables. Measuring a character the font
// has not drawn before can take tens of microseconds (a fallback font is looked for), so a
// burst of thousands of them may be given a budget: past it, a character gets a provisional
// width, marked kProvisional, and waits to be measured with a later budget. A worker that lays
// the history out measures with a copy of its own, as a font is measured on the thread that
// loaded it, and its widths are taken over when it is done.
class GlyphAdvances
{
public:
    // Measures how wide a stored character is drawn, in 1/64 pixel.
    using Measure = std::function<int(char32_t c)>;
    // Makes, on the thread that calls it, a measure of the same widths to call on that thread.
    using MeasureMaker = std::function<Measure()>;

    static constexpr quint16 kUnknown = 0xFFFF;
    static constexpr quint16 kWide = 0x4000;
    static constexpr quint16 kAdvanceMask = 0x3FFF;
    static constexpr quint16 kProvisional = 0x8000;
    static constexpr int kUnlimited = -1;

    explicit GlyphAdvances(Measure measure = {}, MeasureMaker maker = {});

    // Forgets every cached width; for a new font. Without a maker, a worker's copy can't measure
    // and gives what it has not seen a provisional width.
    void setMeasure(Measure measure, MeasureMaker maker = {});

    // The widths measured so far, without the measure, which stays with this thread; what is
    // still provisional here is left to the copy to measure.
    GlyphAdvances forWorker() const;
    // On the worker, with a copy: measures from now on with a measure made there, unlimited;
    // and stops, so that the copy no longer holds what belongs to the worker's thread.
    void measureHere();
    void stopMeasuring() { m_measure = nullptr; }
    // Takes over what a worker's copy measured, for the same font, and forgets it as pending.
    void takeMeasured(const GlyphAdvances &worker);

    // The advance (low bits) and break class (kWide) of stored character c.
    quint16 entry(char32_t c) const
    {
        if (c < 0x100)
            return m_latin1[c];
        if (c < 0x10000 && !m_bmp.empty() && m_bmp[c] != kUnknown)
            return m_bmp[c];
        return fill(c);
    }
    int advance(char32_t c) const { return entry(c) & kAdvanceMask; }

    // How many characters may be measured until the next setBudget(); kUnlimited by default.
    void setBudget(int measures) { m_budget = measures; }
    int budget() const { return m_budget; }
    // Characters given a provisional width, waiting to be measured.
    bool hasPending() const { return !m_pending.empty(); }
    // Measures waiting characters, oldest first, within the budget; how many it measured.
    int measurePending();

private:
    quint16 measured(char32_t c) const;
    quint16 fill(char32_t c) const;
    quint16 provisional(char32_t c) const;
    void forget(char32_t c);

    Measure m_measure;
    MeasureMaker m_maker;
    quint64 m_font = 0;           // grows with every setMeasure(), which a copy keeps
    bool m_workerMeasures = true; // a copy for a worker can measure there
    mutable int m_budget = kUnlimited;
    mutable std::vector<char32_t> m_pending;
    size_t m_pendingDone = 0; // of m_pending, measured already
    quint16 m_narrowGuess = 0;
    quint16 m_wideGuess = 0;
    std::array<quint16, 0x100> m_latin1{};
    mutable std::vector<quint16> m_bmp; // filled on first use
    mutable QHash<char32_t, quint16> m_astral;
};

} // namespace ostrel
