#pragma once

#include "core/view/receiveview.h"
#include "widgets/receive/asciicells.h"
#include "widgets/receive/stampimages.h"

#include <QFont>
#include <QRawFont>

#include <array>

class QFontMetricsF;
class QPainter;
class QPalette;
class QRect;
class QRectF;

namespace ostrel {

// Draws the receive box's rows in view: text in runs, control characters as badges with their
// code, the selection and the caret. It measures the font for the layout too, so that rows are
// laid out exactly as they are drawn. Rows begin at left(), which leaves room for a margin
// column beside them and, while stamps are shown, a gutter of read times.
class ReceivePainter
{
public:
    static constexpr int kMarginPx = 3;
    // Widths and offsets are kept in 1/64 pixel.
    static constexpr qreal kUnitsPerPixel = 64.0;

    // The font the rows are drawn in; only its family is set, so that its size follows the
    // window's font.
    static QFont rowsFont();

    // What to draw besides the rows: positions in the history.
    struct Marks
    {
        qint64 selectionStart = 0;
        qint64 selectionEnd = 0;
        qint64 caretRow = -1; // none shown
        qint64 caret = 0;
    };

    // Measures the font, and gives the advances a measure of each character drawn in it.
    void setFont(const QFont &font, GlyphAdvances &advances);

    // Shows each row's stamp in a gutter at the left, which narrows the rows.
    void setStampsShown(bool shown);
    bool stampsShown() const { return m_stampsShown; }

    int lineHeight() const { return m_lineHeight; }
    qreal left() const { return m_left; }
    // Rows that fit whole in a view this high, at least one.
    int rowsFitting(int height) const;
    // The layout's width for a view this wide, never under a few CJK characters.
    qint64 layoutWidth(int width, const GlyphAdvances &advances) const;
    // Which row a y lies on, counted from the top row in view, and the offset an x has in a row.
    qint64 rowAtY(qreal y) const;
    qint64 offsetAtX(qreal x) const { return qint64((x - m_left) * kUnitsPerPixel); }

    void paint(QPainter &painter, const QRect &dirty, int height, const QPalette &palette,
               const ReceiveView &view, const Marks &marks) const;

private:
    struct RowPaint;
    void setAsciiFace(const QFont &font, const QFontMetricsF &metrics);
    void setCells(const QFont &font, const QList<QPointF> &advances);
    // Whether the painter draws at the ASCII face's own size and scale.
    bool faceFits(const QPainter &painter) const;
    bool drawAscii(QPainter &painter, QPointF at, QStringView run,
                   const GlyphAdvances &advances) const;
    void drawRow(const RowPaint &row) const;
    void drawRuns(const RowPaint &row) const;
    void drawRun(const RowPaint &row, qsizetype start, qsizetype end, qreal x) const;
    void drawBadge(QPainter &painter, const QRectF &cell, char32_t c, QColor color) const;
    void drawStamp(QPainter &painter, const QPalette &palette, int y, qint64 msecs) const;
    void placeRows();

    // The font's own face and its glyph for each printable ASCII character; invalid where the
    // face lacks one or measures it otherwise than the layout does.
    QRawFont m_asciiFace;
    std::array<quint32, 128> m_asciiGlyphs{};
    QFont m_badgeFont;
    int m_lineHeight = 16;
    qreal m_ascent = 12;
    qreal m_left = kMarginPx;
    qreal m_stampWidth = 0; // the gutter, its gap to the rows included
    bool m_stampsShown = false;
    mutable StampImages m_stamps;
    mutable AsciiCells m_cells;
};

} // namespace ostrel
