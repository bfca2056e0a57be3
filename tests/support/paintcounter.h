#pragma once

#include <QEvent>
#include <QHash>
#include <QObject>

namespace ostrel {

// Counts the paints of the widgets it is installed on as an event filter, each on its own.
class PaintCounter : public QObject
{
public:
    int of(QObject *widget) const { return m_paints.value(widget); }
    // All the paints counted, for a counter that watches one widget.
    int total() const
    {
        int sum = 0;
        for (const int paints : m_paints)
            sum += paints;
        return sum;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_paints[watched];
        return QObject::eventFilter(watched, event);
    }

private:
    QHash<QObject *, int> m_paints;
};

} // namespace ostrel
