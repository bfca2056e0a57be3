#pragma once

#include "widgets/counterlabel.h"

#include <QtGlobal>

namespace ostrel {

class FrameClock;

// A counter's label, holding a whole number as decimal text; the label is the only store.
// Additions that come faster than a frame wait beside the text until the next frame shows them:
// a label's text set per read would cost more than the data it counts.
class Counter : public CounterLabel
{
    Q_OBJECT
public:
    using CounterLabel::CounterLabel;

private:
    friend qint64 counterValue(const Counter &counter);
    friend void setCounter(Counter &counter, qint64 value);
    friend void addToCounterAtFrame(Counter &counter, qint64 count, FrameClock &clock);
    friend void showCounterAtFrames(Counter &counter, FrameClock &clock);

    qint64 m_waiting = 0;
};

// Every function here counts what waits, so the value read through them is always exact.
qint64 counterValue(const Counter &counter);
void addToCounter(Counter &counter, qint64 count);
void setCounter(Counter &counter, qint64 value);

// Adds at the clock's next frame; the text shows the sum from that frame on.
void addToCounterAtFrame(Counter &counter, qint64 count, FrameClock &clock);
// What waits is written into the text at every frame of the clock; once for each counter.
void showCounterAtFrames(Counter &counter, FrameClock &clock);

} // namespace ostrel
