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

CounterLabel::CounterLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
}

QRect CounterLabel::textRect() const
{
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

// Worked out afresh for each paint from the text and the width alone, so the label holds no
// state beside its text; a handful of sizes are measured at most.
QFont CounterLabel::shownFont() const
{
    bool whole = false;
    return fittedFont(whole);
}

QFont CounterLabel::fittedFont(bool &whole) const
{
    const int width = textRect().width();
    const QString digits = text();
    QFont shrunk = font();
    whole = true;
    for (int size = QFontInfo(font()).pixelSize(); size > kMinPixelSize; --size) {
        shrunk.setPixelSize(size);
        if (QFontMetricsF(shrunk).horizontalAdvance(digits) <= width)
            return shrunk;
    }
    whole = false;
    shrunk.setPixelSize(std::min(kMinPixelSize, QFontInfo(font()).pixelSize()));
    return shrunk;
}

QString CounterLabel::shownText() const
{
    bool whole = false;
    const QFont shown = fittedFont(whole);
    return whole ? text() : shownText(shown);
}

QString CounterLabel::shownText(const QFont &shown) const
{
    // Whole characters only: a digit is never cut.
    return QFontMetrics(shown).elidedText(text(), Qt::ElideRight, textRect().width());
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
    // A text that fits is drawn as it is; measuring it again to elide it would find nothing.
    bool whole = false;
    const QFont shown = fittedFont(whole);
    QRect rect = textRect();
    // A smaller size sits on the baseline the label's own font would have, in line with the
    // captions beside it.
    const QFontMetrics own(font());
    const QFontMetrics small(shown);
    if (alignment() & Qt::AlignTop)
        rect.setTop(rect.top() + own.ascent() - small.ascent());
    else if (alignment() & Qt::AlignBottom)
        rect.setBottom(rect.bottom() - own.descent() + small.descent());
    painter.setFont(shown);
    style()->drawItemText(&painter, rect, QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), whole ? text() : shownText(shown),
                          foregroundRole());
}

} // namespace ostrel
