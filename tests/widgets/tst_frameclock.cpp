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

QTEST_MAIN(TestFrameClock)
#include "tst_frameclock.moc"
