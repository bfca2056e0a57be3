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
    void shouldPageOnlyWhileEveryBoxTurnsAPage();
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

void TestFrameClock::shouldPageOnlyWhileEveryBoxTurnsAPage()
{
    FrameClock clock;
    QSignalSpy frames(&clock, &FrameClock::frame);
    // Two boxes on the clock, and what each says of its page at every frame.
    bool firstTurns = true;
    bool secondTurns = true;
    bool secondShows = true;
    QObject::connect(&clock, &FrameClock::frame, &clock, [&] {
        clock.shown(firstTurns);
        if (secondShows)
            clock.shown(secondTurns);
    });
    QVERIFY(feedFrames(clock, frames, FrameClock::kSteadyFrames, 100));
    QVERIFY(clock.steady());
    QVERIFY(clock.paging());

    // One box that moves by less, say one the user reads back in, ends it at once.
    secondTurns = false;
    QVERIFY(feedFrames(clock, frames, 1, 100));
    QVERIFY(clock.steady());
    QVERIFY(!clock.paging());
    secondTurns = true;
    QVERIFY(feedFrames(clock, frames, FrameClock::kPagingFrames - 1, 100));
    QVERIFY(!clock.paging());
    QVERIFY(feedFrames(clock, frames, 1, 100));
    QVERIFY(clock.paging());

    // A frame no box drew in, and the end of the steady feed, end it too.
    secondShows = false;
    QObject::disconnect(&clock, &FrameClock::frame, &clock, nullptr);
    QVERIFY(feedFrames(clock, frames, 1, 100));
    QVERIFY(!clock.paging());
    QObject::connect(&clock, &FrameClock::frame, &clock, [&] { clock.shown(true); });
    QVERIFY(feedFrames(clock, frames, FrameClock::kPagingFrames, 100));
    QVERIFY(clock.paging());
    // A paging frame is twice as long, and holds twice what a steady frame may.
    const qint64 pagingMost = FrameClock::kSteadyUnitsPerFrame * FrameClock::kPagingArrivalFrameMs
                              / FrameClock::kSteadyArrivalFrameMs;
    QVERIFY(feedFrames(clock, frames, 1, pagingMost));
    QVERIFY(clock.paging());
    QVERIFY(feedFrames(clock, frames, 1, pagingMost + 1));
    QVERIFY(!clock.steady());
    QVERIFY(!clock.paging());
}

QTEST_MAIN(TestFrameClock)
#include "tst_frameclock.moc"
