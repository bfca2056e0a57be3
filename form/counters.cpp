/*
 * Keeps a counter's value split between its label text and a waiting sum: reads add the two, while
 * a direct set drops the sum.
 */
#include "form/counters.h"

#include "widgets/frameclock.h"

namespace ostrel {

qint64 counterValue(const Counter &counter)
{
    bool ok = false;
    const qint64 shown = counter.text().toLongLong(&ok);
    return (ok ? shown : 0) + counter.m_waiting;
}

void addToCounter(Counter &counter, qint64 count)
{
    setCounter(counter, counterValue(counter) + count);
}

void setCounter(Counter &counter, qint64 value)
{
    // Callers pass the full value, already including what waited; kept, it would count twice.
    counter.m_waiting = 0;
    counter.setText(QString::number(value));
}

void addToCounterAtFrame(Counter &counter, qint64 count, FrameClock &clock)
{
    if (count == 0)
        return;
    counter.m_waiting += count;
    clock.request();
}

void showCounterAtFrames(Counter &counter, FrameClock &clock)
{
    QObject::connect(&clock, &FrameClock::frame, &counter, [&counter] {
        // Text "10" with 5 waiting becomes "15".
        if (counter.m_waiting != 0)
            addToCounter(counter, 0);
    });
}

} // namespace ostrel
