#pragma once

#include "paintcounter.h"
#include "widgets/receive/receivebox.h"

#include <QFontMetricsF>
#include <QGroupBox>
#include <QScrollBar>
#include <QtMath>

// What the receive box's tests share: the box as the window shows it, and text to fill it with.
namespace {

using ostrel::ReceiveBox;

// A memory budget that a test's text soon goes beyond.
constexpr qint64 kSmallBudget = 256 * 1024;

// The box at the size it has in the window, shown.
struct ShownBox
{
    ReceiveBox box;

    ShownBox()
    {
        box.resize(329, 233);
        box.show();
    }
    QWidget *viewport() const { return box.viewport(); }
    // A point just right of the boundary before an ASCII column of a row in view.
    QPoint pointOf(int row, int column) const
    {
        const QFontMetricsF metrics(box.font());
        const qreal advance = metrics.horizontalAdvance(QLatin1Char('x'));
        const int lineHeight = qCeil(metrics.lineSpacing());
        return QPoint(int(3 + advance * column + 1),
                      int(3 + lineHeight * (row - box.firstVisibleRow() + 0.5)));
    }
};

// The box in a group box, as in the window.
struct FramedBox
{
    QGroupBox frame{QStringLiteral("接收区")};
    ReceiveBox *box = new ReceiveBox(&frame);
    ostrel::PaintCounter counter;

    FramedBox()
    {
        frame.resize(345, 300);
        box->setGeometry(8, 16, 329, 233);
        box->setFocusPolicy(Qt::NoFocus); // no caret blinks among the paints counted
        frame.show();
    }
    void count()
    {
        for (QObject *o :
             {static_cast<QObject *>(box->viewport()),
              static_cast<QObject *>(box->verticalScrollBar()), static_cast<QObject *>(&frame)})
            o->installEventFilter(&counter);
    }
    int paints(QObject *o) const { return counter.of(o); }
};

QString lines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("line %1\r\n").arg(i);
    return text;
}

} // namespace
