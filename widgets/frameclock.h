#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>

namespace ostrel {

// Paces everything that shows arrivals: the receive box, its scroll bar and the counters. Each
// asks for a frame when it has something new to show, and all of them show it together in that
// one frame, so none repaints more than once a frame and they never repaint out of step.
class FrameClock : public QObject
{
    Q_OBJECT
public:
    // Arrivals: under 30 Hz is plenty to watch a serial log by, and costs half of 60.
    static constexpr int kArrivalFrameMs = 35;
    // What the user does in the window (scrolling, selecting) follows the hand more closely.
    static constexpr int kInteractionFrameMs = 16;
    // A steady feed, one that brings something to every frame for about a second and never a
    // flood's worth, is shown at this pace instead: every frame of it draws a page of new rows,
    // and a log scrolling by reads as well at 22 Hz. A flood keeps the arrival pace.
    static constexpr int kSteadyArrivalFrameMs = 45;
    static constexpr int kSteadyFrames = 28;
    static constexpr qint64 kSteadyUnitsPerFrame = 256 * 1024;
    static constexpr qint64 kSteadyPauseMs = 500; // a longer one between frames ends the feed
    // A steady feed that moves every box showing it by a page or more at each frame leaves no row
    // on screen long enough to be read: frames that only replace one page with the next are
    // drawn at this slower pace, until a frame moves some box by less.
    static constexpr int kPagingArrivalFrameMs = 90;
    static constexpr int kPagingFrames = 4;

    explicit FrameClock(QObject *parent = nullptr);

    // A frame at most periodMs after the last one, and at once when that was longer ago, so
    // nothing waits more than a frame to show.
    void request(int periodMs = kArrivalFrameMs);
    // Arrivals of this many units to show: a frame at the arrival pace, or the steady one.
    void arrived(qint64 units);
    bool steady() const { return m_steadyFrames >= kSteadyFrames; }
    // Told by each box that draws in a frame, while frame() is being emitted: whether its rows
    // moved by a page or more since its last frame.
    void shown(bool turnedPage);
    bool paging() const { return steady() && m_pagingFrames >= kPagingFrames; }

signals:
    void frame();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QBasicTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastFrameMs = -1; // on m_clock
    qint64 m_dueMs = 0;        // while m_timer runs
    qint64 m_unitsThisFrame = 0;
    int m_steadyFrames = 0; // frames in a row that a steady feed brought something to
    int m_pagingFrames = 0; // of those, the frames in a row that turned every box's page
    int m_shownBoxes = 0;   // in the frame being emitted
    bool m_allTurned = true;
};

} // namespace ostrel
