#include "widgets/counterlabel.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QToolTip>
#include <QVarLengthArray>

#include <algorithm>

namespace ostrel {

namespace {

// Whole characters only: a digit is never cut.
QString elided(const QFont &font, const QString &text, int width)
{
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}

} // namespace

CounterLabel::CounterLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
}

QRect CounterLabel::textRect() const
{
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

QFont CounterLabel::shownFont() const
{
    return fit().font;
}

QString CounterLabel::shownText() const
{
    return fit().shown;
}

// Worked out from the text, the width and the font alone, and kept until one of them changes:
// under a flood the label paints every frame, and a font made anew for each paint is a new face
// for the shaper to set up. A handful of sizes are measured at most.
const CounterLabel::Fit &CounterLabel::fit() const
{
    const int width = textRect().width();
    // A point size may come to another pixel size on another screen.
    const int ownPixelSize = QFontInfo(font()).pixelSize();
    if (m_sizedFrom != font() || m_sizedFrom.resolveMask() != font().resolveMask()) {
        m_sizedFrom = font();
        m_sized.clear();
        m_fit = Fit();
        const QFontMetricsF metrics(font());
        const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
        m_evenDigits = true;
        for (char digit = '1'; digit <= '9'; ++digit)
            m_evenDigits = m_evenDigits && metrics.horizontalAdvance(QLatin1Char(digit)) == zero;
    }
    const QString key = fitKey(text());
    if (m_fit.width == width && m_fitPixelSize == ownPixelSize && m_fit.key == key) {
        if (m_fit.text != text()) {
            m_fit.text = text();
            m_fit.shown = m_fit.whole ? m_fit.text : elided(m_fit.font, m_fit.text, width);
        }
        return m_fit;
    }
    m_fit.key = key;
    m_fit.text = text();
    m_fit.width = width;
    m_fitPixelSize = ownPixelSize;
    m_fit.whole = true;
    for (int size = ownPixelSize; size > kMinPixelSize; --size) {
        if (QFontMetricsF(sizedFont(size)).horizontalAdvance(key) <= width) {
            m_fit.font = sizedFont(size);
            m_fit.shown = m_fit.text;
            return m_fit;
        }
    }
    m_fit.whole = false;
    m_fit.font = sizedFont(std::min(kMinPixelSize, ownPixelSize));
    m_fit.shown = elided(m_fit.font, m_fit.text, width);
    return m_fit;
}

// A count grows by a digit now and then but changes at every frame. Where the font's digits are
// all as wide, a number is as wide as any other of its length, so one fit serves them all.
QString CounterLabel::fitKey(const QString &text) const
{
    if (!m_evenDigits)
        return text;
    QString key = text;
    for (QChar &c : key) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = QLatin1Char('0');
    }
    return key;
}

const QFont &CounterLabel::sizedFont(int pixelSize) const
{
    const size_t at = size_t(std::max(pixelSize, 0));
    if (m_sized.size() <= at)
        m_sized.resize(at + 1);
    if (m_sized[at].pixelSize() != pixelSize) {
        m_sized[at] = font();
        m_sized[at].setPixelSize(pixelSize);
    }
    return m_sized[at];
}

QString CounterLabel::groupedText() const
{
    QString grouped = text();
    const qsizetype digitsEnd = grouped.size();
    const qsizetype digitsStart = grouped.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (!std::all_of(grouped.cbegin() + digitsStart, grouped.cend(),
                     [](QChar c) { return c.isDigit(); }))
        return grouped;
    for (qsizetype at = digitsEnd - 3; at > digitsStart; at -= 3)
        grouped.insert(at, QLatin1Char(','));
    return grouped;
}

bool CounterLabel::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (shownText() != text())
            QToolTip::showText(help->globalPos(), groupedText(), this, textRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

namespace {

bool isNumber(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

} // namespace

// A count changes at every frame of a flood, and shaping it anew each time was most of what its
// label cost. Digits don't join or kern, so the glyphs of one line of all ten, placed one after
// another, are what shaping any number would give.
const CounterLabel::Digits &CounterLabel::digitsOf(const QFont &font) const
{
    if (m_digits.made && m_digits.font == font && m_digits.font.resolveMask() == font.resolveMask())
        return m_digits;
    m_digits = Digits();
    m_digits.font = font;
    m_digits.made = true;
    QTextLayout layout(QStringLiteral("0123456789"), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    m_digits.ascent = line.ascent();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs.first().glyphIndexes().size() != 10)
        return m_digits; // drawn as shaped text
    const QList<quint32> glyphs = runs.first().glyphIndexes();
    const QList<QPointF> positions = runs.first().positions();
    for (int d = 0; d < 10; ++d) {
        m_digits.glyphs[size_t(d)] = glyphs.at(d);
        const qreal next = d < 9 ? positions.at(d + 1).x() : line.naturalTextWidth();
        m_digits.advances[size_t(d)] = next - positions.at(d).x();
    }
    m_digits.raw = runs.first().rawFont();
    m_digits.usable = true;
    return m_digits;
}

// Where a painter's drawText() puts one line in rect, and the same pen the style gives it.
bool CounterLabel::drawDigits(QPainter &painter, const QRect &rect, const Fit &shown) const
{
    if (!m_digitRuns || !isNumber(shown.shown))
        return false;
    const Digits &digits = digitsOf(shown.font);
    if (!digits.usable)
        return false;
    QVarLengthArray<quint32, 24> glyphs;
    QVarLengthArray<QPointF, 24> positions;
    qreal width = 0;
    for (const QChar c : shown.shown) {
        const size_t d = size_t(c.unicode() - u'0');
        glyphs.append(digits.glyphs[d]);
        positions.append(QPointF(width, 0));
        width += digits.advances[d];
    }
    const int align = QStyle::visualAlignment(layoutDirection(), alignment());
    QPointF at(rect.left(), 0);
    if (align & Qt::AlignRight)
        at.rx() += rect.width() - width;
    else if (align & Qt::AlignHCenter)
        at.rx() += (rect.width() - width) / 2;
    // How high drawText() sets a line is its own: it is asked once for each place.
    if (m_digits.placedIn != rect || m_digits.placedAlign != align) {
        m_digits.placedIn = rect;
        m_digits.placedAlign = align;
        m_digits.top = painter.boundingRect(QRectF(rect), align, QStringLiteral("0")).top();
    }
    at.setY(m_digits.top + digits.ascent);
    QGlyphRun run;
    run.setRawFont(digits.raw);
    run.setRawData(glyphs.constData(), positions.constData(), int(glyphs.size()));
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    painter.drawGlyphRun(at, run);
    return true;
}

void CounterLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const Fit &shown = fit();
    QRect rect = textRect();
    // A smaller size sits on the baseline the label's own font would have, in line with the
    // captions beside it.
    const QFontMetrics own(font());
    const QFontMetrics small(shown.font);
    if (alignment() & Qt::AlignTop)
        rect.setTop(rect.top() + own.ascent() - small.ascent());
    else if (alignment() & Qt::AlignBottom)
        rect.setBottom(rect.bottom() - own.descent() + small.descent());
    painter.setFont(shown.font);
    if (!drawDigits(painter, rect, shown))
        style()->drawItemText(&painter, rect,
                              QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                              isEnabled(), shown.shown, foregroundRole());
}

} // namespace ostrel
