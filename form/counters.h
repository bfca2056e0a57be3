#pragma once

#include <QtGlobal>

class QLabel;

namespace ostrel {

class FrameClock;

// A counter label holds a whole number as decimal text; the label is the only store. Additions
// that come faster than a frame may wait on the label, beside its text, until the next frame
// shows them: a label's text set per read would cost more than the data it counts. Every
// function here counts what waits, so the value read through them is always exact.
qint64 counterValue(const QLabel &counter);
void addToCounter(QLabel &counter, qint64 count);
void setCounter(QLabel &counter, qint64 value);

// Adds at the clock's next frame; the text shows the sum from that frame on.
void addToCounterAtFrame(QLabel &counter, qint64 count, FrameClock &clock);
// What waits is written into the text at every frame of the clock; once for each counter.
void showCounterAtFrames(QLabel &counter, FrameClock &clock);

} // namespace ostrel
