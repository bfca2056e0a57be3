#include "form/counters.h"

#include "widgets/frameclock.h"

#include <QLabel>

namespace ostrel {

namespace {

// Beside the label's text, as a child object, so that the counter stays a plain label of any
// kind; looking it up costs far less than a dynamic property, which is looked for among all of
// a label's properties first.
class Waiting : public QObject
{
public:
    using QObject::QObject;
    qint64 count = 0;
};

Waiting *waitingOf(const QLabel &counter)
{
    for (QObject *child : counter.children()) {
        if (auto *waiting = dynamic_cast<Waiting *>(child))
            return waiting;
    }
    return nullptr;
}

qint64 waiting(const QLabel &counter)
{
    const Waiting *w = waitingOf(counter);
    return w ? w->count : 0;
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
    if (Waiting *w = waitingOf(counter))
        w->count = 0;
    counter.setText(QString::number(value));
}

void addToCounterAtFrame(QLabel &counter, qint64 count, FrameClock &clock)
{
    if (count == 0)
        return;
    Waiting *w = waitingOf(counter);
    if (!w)
        w = new Waiting(&counter);
    w->count += count;
    clock.request();
}

void showCounterAtFrames(QLabel &counter, FrameClock &clock)
{
    QObject::connect(&clock, &FrameClock::frame, &counter, [&counter] { show(counter); });
}

} // namespace ostrel
