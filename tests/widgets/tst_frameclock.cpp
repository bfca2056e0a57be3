#include "widgets/frameclock.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

class TestFrameClock : public QObject
{
    Q_OBJECT
private slots:
    void shouldShowManyRequestsInOneFrame();
    void shouldStayQuietWithoutRequests();
    void shouldTakeTheSteadyPaceOnlyWhileASteadyFeedRuns();
};

void TestFrameClock::shouldShowManyRequestsInOneFrame()
{
    FrameClock clock;
    QSignalSpy frames(&clock, &FrameClock::frame);
    QVERIFY(frames.isValid());
    for (int i = 0; i < 1000; ++i)
        clock.request(i % 2 ? FrameClock::kArrivalFrameMs : FrameClock::kInteractionFrameMs);
    QVERIFY(frames.wait(5000));
    QTest::qWait(3 * FrameClock::kArrivalFrameMs);
    QCOMPARE(frames.count(), 1);
    clock.request();
    QVERIFY(frames.wait(5000));
    QCOMPARE(frames.count(), 2);
}

void TestFrameClock::shouldStayQuietWithoutRequests()
{
    FrameClock clock;
    QSignalSpy frames(&clock, &FrameClock::frame);
    QTest::qWait(3 * FrameClock::kArrivalFrameMs);
    QCOMPARE(frames.count(), 0);
}

namespace {

// Frames in a row that each bring this many units.
bool feedFrames(FrameClock &clock, QSignalSpy &frames, int count, qint64 units)
{
    for (int n = 0; n < count; ++n) {
        clock.arrived(units);
        if (!frames.wait(10000))
            return false;
    }
    return true;
}

} // namespace

void TestFrameClock::shouldTakeTheSteadyPaceOnlyWhileASteadyFeedRuns()
{
    FrameClock clock;
    QSignalSpy frames(&clock, &FrameClock::frame);
    QVERIFY(frames.isValid());
    QVERIFY(feedFrames(clock, frames, FrameClock::kSteadyFrames - 1, 100));
    QVERIFY(!clock.steady());
    QVERIFY(feedFrames(clock, frames, 1, 100));
    QVERIFY(clock.steady());

    // A flood's worth in one frame ends it, and the count starts over.
    QVERIFY(feedFrames(clock, frames, 1, FrameClock::kSteadyUnitsPerFrame + 1));
    QVERIFY(!clock.steady());
    QVERIFY(feedFrames(clock, frames, FrameClock::kSteadyFrames - 1, 100));
    QVERIFY(!clock.steady());
    QVERIFY(feedFrames(clock, frames, 1, FrameClock::kSteadyUnitsPerFrame));
    QVERIFY(clock.steady());

    // So does a frame that nothing arrived for, such as one the user's scrolling asked for.
    clock.request(FrameClock::kInteractionFrameMs);
    QVERIFY(frames.wait(10000));
    QVERIFY(!clock.steady());
}

QTEST_MAIN(TestFrameClock)
#include "tst_frameclock.moc"
