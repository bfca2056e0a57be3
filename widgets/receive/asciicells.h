#pragma once

#include <QBrush>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QRawFont>

#include <array>
#include <optional>

class QPainter;
class QPoint;

namespace ostrel {

// Printable ASCII in a face where every such character has one whole-pixel advance, each drawn
// once into a cell on the rows' background and copied from then on. The window's CJK faces are
// CFF, which Qt blends with gamma correction through tables, pixel by pixel; at a board's rate
// every row in view is new at every frame, and that blending was most of what drawing them cost.
// A copy gives the very same pixels. Where a glyph's ink reaches into the cell beside it (a "W"
// in some faces), that cell is drawn with the two glyphs together, as drawing the run would.
// A run is left to the caller where a character can't be copied, where ink would leave the run,
// and where the background is not one colour.
class AsciiCells
{
public:
    // The face's glyph for each printable ASCII character, drawn with its baseline at ascent in
    // cells of advance by height pixels. An advance of 0 leaves every run to the caller.
    void setLook(const QRawFont &face, const std::array<quint32, 128> &glyphs, int advance,
                 int height, qreal ascent);
    bool usable() const { return m_advance > 0; }

    // Draws run in text on background with the top left of its first cell at `at`, in the
    // painter's own pixels. False, having drawn nothing, where it can't be copied.
    bool draw(QPainter &painter, QPoint at, QStringView run, const QColor &text,
              const QBrush &background);

private:
    // Where a character's ink lies, beside its own cell.
    struct Ink
    {
        bool copyable = false; // within its row, and at most one cell to each side
        bool left = false;
        bool right = false;
    };
    const Ink &ink(char16_t c);
    // The cell of c between the characters drawn beside it, 0 where nothing is.
    const QImage *cell(char16_t left, char16_t c, char16_t right);
    QImage strip(char16_t left, char16_t c, char16_t right) const;
    void forget();

    QRawFont m_face;
    std::array<quint32, 128> m_glyphs{};
    int m_advance = 0;
    int m_height = 0;
    qreal m_ascent = 0;
    QColor m_text;
    QColor m_background;
    std::array<std::optional<Ink>, 128> m_ink;
    std::array<QImage, 128> m_cells;           // each character alone
    QHash<quint32, QImage> m_cellsBeside;      // a character with ink from beside it
    QImage m_row;                              // the run being copied, reused
};

} // namespace ostrel
