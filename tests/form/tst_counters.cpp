#include "core/textcount.h"
#include "form/counters.h"
#include "widgets/frameclock.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

// The counters: a label's text is the store, and characters count as the user sees them.
class TestCounters : public QObject
{
    Q_OBJECT

private slots:
    void shouldAddToWhatTheLabelShows();
    void shouldShowAdditionsAtTheNextFrameAndReadThemAtOnce();
    void shouldDropWaitingAdditionsOnReset();
    void shouldRepaintOnceAFrameUnderManyAdditions();
    void shouldCountCharactersNotCodeUnits_data();
    void shouldCountCharactersNotCodeUnits();
};

void TestCounters::shouldAddToWhatTheLabelShows()
{
    QLabel counter(QStringLiteral("0"));
    addToCounter(counter, 5);
    addToCounter(counter, 0);
    QCOMPARE(counter.text(), QStringLiteral("5"));
    counter.setText(QStringLiteral("4294967295"));
    addToCounter(counter, 1);
    QCOMPARE(counter.text(), QStringLiteral("4294967296"));
}

void TestCounters::shouldShowAdditionsAtTheNextFrameAndReadThemAtOnce()
{
    QLabel counter(QStringLiteral("7"));
    FrameClock clock;
    showCounterAtFrames(counter, clock);
    QSignalSpy frames(&clock, &FrameClock::frame);
    QVERIFY(frames.isValid());
    for (int i = 0; i < 100; ++i)
        addToCounterAtFrame(counter, 3, clock);
    QCOMPARE(counterValue(counter), 307);
    QCOMPARE(counter.text(), QStringLiteral("7")); // not one text per addition
    addToCounter(counter, 1);                      // an addition now takes what waits along
    QCOMPARE(counter.text(), QStringLiteral("308"));
    addToCounterAtFrame(counter, 2, clock);
    QVERIFY(frames.wait(5000));
    QCOMPARE(counter.text(), QStringLiteral("310"));
    QCOMPARE(counterValue(counter), 310);
}

void TestCounters::shouldDropWaitingAdditionsOnReset()
{
    QLabel counter(QStringLiteral("0"));
    FrameClock clock;
    showCounterAtFrames(counter, clock);
    QSignalSpy frames(&clock, &FrameClock::frame);
    addToCounterAtFrame(counter, 5, clock);
    setCounter(counter, 0);
    QCOMPARE(counterValue(counter), 0);
    QVERIFY(frames.wait(5000));
    QCOMPARE(counter.text(), QStringLiteral("0"));
}

// Counts the paints of the watched widget.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

void TestCounters::shouldRepaintOnceAFrameUnderManyAdditions()
{
    QLabel counter(QStringLiteral("0"));
    counter.resize(100, 20);
    counter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&counter));
    FrameClock clock;
    showCounterAtFrames(counter, clock);
    QSignalSpy frames(&clock, &FrameClock::frame);
    PaintCounter paints;
    counter.installEventFilter(&paints);
    // An addition every millisecond, as a board's reads come, for a few frames.
    for (int i = 0; i < 200; ++i) {
        addToCounterAtFrame(counter, 1, clock);
        QTest::qWait(1);
    }
    QTRY_COMPARE(counter.text(), QStringLiteral("200"));
    QVERIFY2(frames.count() >= 1, "no frame came");
    QVERIFY2(paints.paints <= frames.count() + 1,
             qPrintable(
                 QStringLiteral("%1 paints in %2 frames").arg(paints.paints).arg(frames.count())));
}

void TestCounters::shouldCountCharactersNotCodeUnits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("count");
    QTest::newRow("empty") << "" << qsizetype(0);
    QTest::newRow("ASCII") << "hello" << qsizetype(5);
    QTest::newRow("Chinese") << QStringLiteral("串口") << qsizetype(2);
    QTest::newRow("beyond the BMP") << QStringLiteral("a\U0001F600b") << qsizetype(3);
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << qsizetype(1);
}

void TestCounters::shouldCountCharactersNotCodeUnits()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, count);
    QCOMPARE(characterCount(text), count);
}

QTEST_MAIN(TestCounters)
#include "tst_counters.moc"
