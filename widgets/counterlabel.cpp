#include "widgets/counterlabel.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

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
    style()->drawItemText(&painter, rect, QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shown.shown, foregroundRole());
}

} // namespace ostrel
