#include "widgets/receive/receivepainter.h"

#include "core/text/codepoints.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPalette>
#include <QtMath>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

constexpr int kMinLayoutColumns = 4; // the narrowest layout, in CJK characters
constexpr int kMinBadgePixels = 6;
constexpr float kBadgeAlpha = 0.7f;
// What the widest stamp can be, and the gap between the gutter and the rows, in characters.
const char kWidestStamp[] = "00:00:00.000";
constexpr qreal kStampGapChars = 1.5;

// How wide a stored character is drawn in the font of metrics, in 1/64 pixel.
GlyphAdvances::Measure measureIn(QFontMetricsF metrics, int badge)
{
    return [metrics, badge](char32_t c) {
        if (isControlChar(c))
            return badge;
        const char32_t shown = shownChar(c);
        return qRound(metrics.horizontalAdvance(QString::fromUcs4(&shown, 1))
                      * ReceivePainter::kUnitsPerPixel);
    };
}

// A copy of font that shares nothing with it: copies of a font share the faces they loaded,
// which are the loading thread's own, so a worker measures with a copy of its own.
QFont unshared(const QFont &font)
{
    QFont own(font);
    const uint mask = own.resolveMask();
    own.setResolveMask(mask & ~uint(QFont::HintingPreferenceResolved));
    own.setHintingPreference(font.hintingPreference()); // the same, but it copies the font
    own.setResolveMask(mask);
    return own;
}

} // namespace

// A monospaced face with CJK, which the layout and the cells that plain ASCII is copied from
// take for granted.
QFont ReceivePainter::rowsFont()
{
    QFont mono;
    mono.setFamilies({QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("Source Han Mono SC"),
                      QStringLiteral("Sarasa Mono SC"), QStringLiteral("NSimSun"),
                      QStringLiteral("Menlo"), QStringLiteral("DejaVu Sans Mono")});
    mono.setStyleHint(QFont::TypeWriter);
#ifndef Q_OS_WIN
    // Grey levels, as the cells that plain ASCII is copied from are drawn (see AsciiCells), even
    // on a desktop set to draw glyphs by subpixel.
    mono.setStyleStrategy(QFont::NoSubpixelAntialias);
#endif
    mono.setFixedPitch(true);
    return mono;
}

// One row as it is drawn, fetched from the history once.
struct ReceivePainter::RowPaint
{
    QPainter &painter;
    const QPalette &palette;
    const GlyphAdvances &advances;
    const RowLayout::Row &row;
    const Marks &marks;
    QString stored;
    int y = 0;
    qsizetype from = 0; // the selection within the row, in units of stored
    qsizetype to = 0;
    qsizetype caret = -1; // where on this row the caret is drawn, if it is

    // How far into the row its first units reach, in pixels.
    qreal widthOf(qsizetype units) const
    {
        qint64 x = 0;
        codepoints::forEach(QStringView(stored).first(units), [&](char32_t c, int) {
            x += advances.advance(c);
            return true;
        });
        return x / kUnitsPerPixel;
    }
    QColor textColor(bool selected) const
    {
        return palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    }
};

void ReceivePainter::setFont(const QFont &font, GlyphAdvances &advances)
{
    const QFontMetricsF metrics(font);
    m_lineHeight = std::max(1, qCeil(metrics.lineSpacing()));
    m_ascent = metrics.ascent();
    // A control character's badge is as wide as two digits, a CJK character's cell.
    const int badge = qRound(2 * metrics.horizontalAdvance(QLatin1Char('0')) * kUnitsPerPixel);
    advances.setMeasure(measureIn(metrics, badge),
                        [font, badge] { return measureIn(QFontMetricsF(unshared(font)), badge); });
    qreal stamp = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        stamp = std::max(stamp, metrics.horizontalAdvance(
                                    QString::fromLatin1(kWidestStamp).replace(u'0', digit)));
    m_stampWidth = std::ceil(stamp + kStampGapChars * metrics.horizontalAdvance(u'0'));
    m_stamps.setLook(font, QSizeF(m_stampWidth, m_lineHeight), QPointF(kMarginPx, m_ascent));
    placeRows();
    m_badgeFont = font;
    if (m_badgeFont.pixelSize() > 0)
        m_badgeFont.setPixelSize(std::max(kMinBadgePixels, m_badgeFont.pixelSize() * 3 / 4));
    else
        m_badgeFont.setPointSizeF(m_badgeFont.pointSizeF() * 0.75);
    setAsciiFace(font, metrics);
}

void ReceivePainter::setStampsShown(bool shown)
{
    m_stampsShown = shown;
    placeRows();
}

void ReceivePainter::placeRows()
{
    m_left = kMarginPx + (m_stampsShown ? m_stampWidth : 0);
}

int ReceivePainter::rowsFitting(int height) const
{
    return std::max(1, (height - 2 * kMarginPx) / m_lineHeight);
}

qint64 ReceivePainter::layoutWidth(int width, const GlyphAdvances &advances) const
{
    const qint64 units = qint64((width - m_left - kMarginPx) * kUnitsPerPixel);
    return std::max<qint64>(units, kMinLayoutColumns * advances.advance(U'\u4E2D'));
}

qint64 ReceivePainter::rowAtY(qreal y) const
{
    return qint64(std::floor((y - kMarginPx) / m_lineHeight));
}

void ReceivePainter::paint(QPainter &painter, const QRect &dirty, int height,
                           const QPalette &palette, const ReceiveView &view,
                           const Marks &marks) const
{
    const RowLayout &layout = view.layout();
    const qint64 top = view.top();
    const int rows = (height - kMarginPx) / m_lineHeight + 2;
    qint64 start = layout.rowStart(top);
    bool startsLine = top == 0 || (m_stampsShown && layout.rowAt(top - 1).endsLine());
    if (m_stampsShown)
        painter.fillRect(QRectF(0, 0, m_left - kMarginPx, height),
                         palette.brush(QPalette::AlternateBase));
    for (int i = 0; i < rows && top + i < layout.rowCount(); ++i) {
        const RowLayout::Row row = layout.row(start);
        const int y = kMarginPx + i * m_lineHeight;
        if (y <= dirty.bottom() && y + m_lineHeight >= dirty.top()) {
            if (m_stampsShown)
                drawStamp(painter, palette, y, view.rowStamp(row, startsLine));
            const auto within = [&](qint64 p) {
                return qsizetype(std::clamp<qint64>(p, row.start, row.end) - row.start);
            };
            drawRow(RowPaint{painter, palette, view.advances(), row, marks,
                             view.store().mid(row.start, row.end - row.start), y,
                             within(marks.selectionStart), within(marks.selectionEnd),
                             marks.caretRow == top + i ? within(marks.caret) : -1});
        }
        if (row.last)
            break;
        start = row.next;
        startsLine = row.endsLine();
    }
}

// In the colour of placeholder text on a gutter of its own, so a stamp is never read as data.
void ReceivePainter::drawStamp(QPainter &painter, const QPalette &palette, int y,
                               qint64 msecs) const
{
    if (msecs == ReadTimes::kNone)
        return;
    painter.drawImage(QPointF(0, y), m_stamps.image(msecs, palette.color(QPalette::PlaceholderText),
                                                    palette.color(QPalette::AlternateBase),
                                                    painter.device()->devicePixelRatioF()));
}

void ReceivePainter::drawRow(const RowPaint &r) const
{
    const RowLayout::Row &row = r.row;
    // A selected line break shows as a space's width of highlight.
    const bool breakSelected =
        row.endsLine() && r.marks.selectionStart <= row.end && r.marks.selectionEnd > row.end;
    if (r.from < r.to || breakSelected) {
        const qreal x1 = m_left + r.widthOf(r.from);
        qreal x2 = m_left + r.widthOf(r.to);
        if (breakSelected)
            x2 += r.advances.advance(U' ') / kUnitsPerPixel;
        r.painter.fillRect(QRectF(x1, r.y, x2 - x1, m_lineHeight),
                           r.palette.brush(QPalette::Highlight));
    }
    drawRuns(r);
    if (r.caret >= 0) {
        const qreal x = m_left + r.widthOf(r.caret);
        r.painter.fillRect(QRectF(x, r.y, 1, m_lineHeight), r.palette.brush(QPalette::Text));
    }
}

// The units [start, end) of the row's text, at x: one run of ordinary characters, all of it
// selected or none.
void ReceivePainter::drawRun(const RowPaint &r, qsizetype start, qsizetype end, qreal x) const
{
    if (end <= start)
        return;
    const bool selected = start >= r.from && start < r.to;
    const QColor color = r.textColor(selected);
    const QStringView run = QStringView(r.stored).sliced(start, end - start);
    // A selected run is drawn over the highlight, which the cells are not drawn on.
    if (!selected && x == std::floor(x) && faceFits(r.painter)
        && m_cells.draw(r.painter, QPoint(int(x), r.y), run, color,
                        r.palette.brush(QPalette::Base)))
        return;
    r.painter.setPen(color);
    const QPointF at(x, r.y + m_ascent);
    if (drawAscii(r.painter, at, run, r.advances))
        return;
    QString shown = r.stored.sliced(start, end - start);
    ReceiveView::toShown(shown);
    r.painter.drawText(at, shown);
}

// Runs of ordinary characters are drawn as text, split where the selection begins and ends;
// each control character is drawn as a badge with its code.
void ReceivePainter::drawRuns(const RowPaint &r) const
{
    qreal x = m_left;
    qreal runX = x;
    qsizetype runStart = 0;
    qsizetype i = 0;
    codepoints::forEach(r.stored, [&](char32_t c, int units) {
        const quint16 entry = r.advances.entry(c);
        const qreal advance = (entry & GlyphAdvances::kAdvanceMask) / kUnitsPerPixel;
        const bool control = isControlChar(c);
        // Drawing a character not yet measured would cost what measuring it does: it is left
        // blank until a later frame has measured it.
        const bool skipped = control || (entry & GlyphAdvances::kProvisional);
        if (skipped || i == r.from || i == r.to) {
            drawRun(r, runStart, i, runX);
            runStart = i;
            runX = x;
        }
        if (control)
            drawBadge(r.painter, QRectF(x, r.y, advance, m_lineHeight), c,
                      r.textColor(i >= r.from && i < r.to));
        if (skipped) {
            runStart = i + units;
            runX = x + advance;
        }
        x += advance;
        i += units;
        return true;
    });
    drawRun(r, runStart, r.stored.size(), runX);
}

void ReceivePainter::drawBadge(QPainter &painter, const QRectF &cell, char32_t c,
                               QColor color) const
{
    color.setAlphaF(kBadgeAlpha);
    const QRectF frame = cell.adjusted(0.5, 2.5, -0.5, -2.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1));
    painter.setFont(m_badgeFont);
    painter.drawRoundedRect(frame, 2, 2);
    painter.drawText(frame, Qt::AlignCenter,
                     QStringLiteral("%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper());
    painter.restore();
}

// Shaping a run of plain ASCII in a monospaced face changes nothing, yet took a third of a
// paint: such runs are drawn from the face's glyphs at the advances the layout measured, which
// are the ones shaping gives. Only a face that has every printable character and measures each
// as the metrics do, so a row looks exactly as shaped text does.
void ReceivePainter::setAsciiFace(const QFont &font, const QFontMetricsF &metrics)
{
    m_asciiFace = QRawFont::fromFont(font);
    QString chars;
    for (char16_t c = kFirstPrintableAscii; c <= kLastPrintableAscii; ++c)
        chars += QChar(c);
    const QList<quint32> glyphs = m_asciiFace.glyphIndexesForString(chars);
    const QList<QPointF> advances = m_asciiFace.advancesForGlyphIndexes(glyphs);
    bool usable =
        m_asciiFace.isValid() && glyphs.size() == chars.size() && advances.size() == chars.size();
    for (qsizetype i = 0; usable && i < chars.size(); ++i) {
        usable = glyphs.at(i) != 0
                 && qRound(advances.at(i).x() * kUnitsPerPixel)
                        == qRound(metrics.horizontalAdvance(QString(chars.at(i))) * kUnitsPerPixel);
        m_asciiGlyphs[chars.at(i).unicode()] = glyphs.at(i);
    }
    if (!usable)
        m_asciiFace = QRawFont();
    setCells(font, advances);
}

// Cells need one advance for every character, in whole pixels. They are drawn into images, where
// FreeType draws glyphs in grey levels only, so on a desktop set to draw glyphs by subpixel they
// would look otherwise than text drawn straight onto the box, unless its font says grey levels.
void ReceivePainter::setCells([[maybe_unused]] const QFont &font, const QList<QPointF> &advances)
{
    const int cell = qRound(advances.value(0).x());
    const bool monospaced =
        m_asciiFace.isValid() && std::all_of(advances.cbegin(), advances.cend(), [&](QPointF a) {
            return qRound(a.x() * kUnitsPerPixel) == cell * kUnitsPerPixel;
        });
#ifdef Q_OS_WIN
    const bool greyAsImages = true; // images take the window's ClearType setting
#else
    const bool greyAsImages = font.styleStrategy() & QFont::NoSubpixelAntialias;
#endif
    m_cells.setLook(m_asciiFace, m_asciiGlyphs, monospaced && greyAsImages ? cell : 0, m_lineHeight,
                    m_ascent);
}

bool ReceivePainter::faceFits(const QPainter &painter) const
{
    return m_asciiFace.isValid() && painter.deviceTransform().type() <= QTransform::TxTranslate
           && painter.fontInfo().pixelSize() == qRound(m_asciiFace.pixelSize());
}

// False, having drawn nothing, when the run is not plain ASCII or the painter is not drawing at
// the face's own size and scale.
bool ReceivePainter::drawAscii(QPainter &painter, QPointF at, QStringView run,
                               const GlyphAdvances &advances) const
{
    if (!faceFits(painter))
        return false;
    QVarLengthArray<quint32, 256> glyphs;
    QVarLengthArray<QPointF, 256> positions;
    qint64 x = 0;
    for (const QChar ch : run) {
        const char16_t c = ch.unicode();
        if (!isPrintableAscii(c))
            return false;
        glyphs.append(m_asciiGlyphs[c]);
        positions.append(QPointF(x / kUnitsPerPixel, 0));
        x += advances.advance(c);
    }
    QGlyphRun glyphRun;
    glyphRun.setRawFont(m_asciiFace);
    glyphRun.setRawData(glyphs.constData(), positions.constData(), int(glyphs.size()));
    painter.drawGlyphRun(at, glyphRun);
    return true;
}

} // namespace ostrel
