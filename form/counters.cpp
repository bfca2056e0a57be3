#include "form/counters.h"

#include "widgets/frameclock.h"

#include <QLabel>

namespace ostrel {

namespace {

// A dynamic property, so that the counter stays a plain label of any kind.
constexpr char kWaiting[] = "ostrelWaitingCount";

qint64 waiting(const QLabel &counter)
{
    return counter.property(kWaiting).toLongLong();
}

qint64 shownValue(const QLabel &counter)
{
    bool ok = false;
    const qint64 value = counter.text().toLongLong(&ok);
    return ok ? value : 0;
}

void show(QLabel &counter)
{
    if (waiting(counter) != 0)
        addToCounter(counter, 0);
}

} // namespace

qint64 counterValue(const QLabel &counter)
{
    return shownValue(counter) + waiting(counter);
}

void addToCounter(QLabel &counter, qint64 count)
{
    setCounter(counter, counterValue(counter) + count);
}

void setCounter(QLabel &counter, qint64 value)
{
    if (waiting(counter) != 0)
        counter.setProperty(kWaiting, qint64(0));
    counter.setText(QString::number(value));
}

void addToCounterAtFrame(QLabel &counter, qint64 count, FrameClock &clock)
{
    if (count == 0)
        return;
    counter.setProperty(kWaiting, waiting(counter) + count);
    clock.request();
}

void showCounterAtFrames(QLabel &counter, FrameClock &clock)
{
    QObject::connect(&clock, &FrameClock::frame, &counter, [&counter] { show(counter); });
}

} // namespace ostrel
