#include "core/send/filesenderpace.h"

#include <QTest>

using namespace ostrel;

// One step of the port's output as a sender sees it: its own bytes handed on with what waited
// before them, or a look at what waits and how many of its own the sender may count as written.
struct LedgerStep
{
    enum Kind { Handed, Settle } kind;
    qint64 bytes;   // handed: the sender's own; settle: unused
    qint64 pending; // what waits for the line at the step
    qint64 counted; // settle: own bytes counted as written
};
Q_DECLARE_METATYPE(QList<LedgerStep>)

// The ledger of a sender's bytes among others' on the line, and the time left from the rate.
class TestFileSenderPace : public QObject
{
    Q_OBJECT

private slots:
    void shouldCountOnlyOwnBytesAsWritten_data();
    void shouldCountOnlyOwnBytesAsWritten();
    void shouldTellTimeLeftFromRecentRate();
};

void TestFileSenderPace::shouldCountOnlyOwnBytesAsWritten_data()
{
    using S = LedgerStep;
    QTest::addColumn<QList<LedgerStep>>("steps");
    QTest::newRow("alone on the line") << QList<S>{{S::Handed, 100, 0, 0},
                                                   {S::Settle, 0, 60, 40},
                                                   {S::Handed, 50, 60, 0},
                                                   {S::Settle, 0, 0, 110}};
    QTest::newRow("behind others' bytes")
        << QList<S>{{S::Handed, 100, 50, 0}, {S::Settle, 0, 100, 0}, {S::Settle, 0, 0, 100}};
    QTest::newRow("others' bytes after the sender's") << QList<S>{{S::Handed, 100, 0, 0},
                                                                  {S::Settle, 0, 130, 0},
                                                                  {S::Handed, 10, 130, 0},
                                                                  {S::Settle, 0, 40, 100},
                                                                  {S::Settle, 0, 0, 10}};
    // 60 written and 50 of others' added between two looks: counted late, never too many.
    QTest::newRow("others' bytes and a write between looks")
        << QList<S>{{S::Handed, 100, 0, 0}, {S::Settle, 0, 90, 10}, {S::Settle, 0, 0, 90}};
}

void TestFileSenderPace::shouldCountOnlyOwnBytesAsWritten()
{
    QFETCH(QList<LedgerStep>, steps);
    OutputLedger ledger;
    qint64 handed = 0;
    qint64 counted = 0;
    for (const LedgerStep &step : steps) {
        if (step.kind == LedgerStep::Handed) {
            ledger.handed(step.bytes, step.pending);
            handed += step.bytes;
        } else {
            const qint64 written = ledger.settle(step.pending);
            QCOMPARE(written, step.counted);
            counted += written;
        }
        QCOMPARE(ledger.ownWaiting(), handed - counted);
    }
    QCOMPARE(ledger.ownWaiting(), 0);
}

void TestFileSenderPace::shouldTellTimeLeftFromRecentRate()
{
    SendRate rate;
    QCOMPARE(rate.msecsLeft(1000), -1);
    rate.add(0, 0);
    rate.add(SendRate::kLeastSpanMs - 1, 1000);
    QCOMPARE(rate.msecsLeft(1000), -1); // too short a span to tell
    rate.add(1000, 2000);
    QCOMPARE(rate.msecsLeft(4000), 2000); // 2 bytes a millisecond
    // The line slows to 1 byte a millisecond; once the window has passed, only that counts.
    for (qint64 ms = 2000; ms <= 1000 + SendRate::kWindowMs + 1000; ms += 1000)
        rate.add(ms, 2000 + (ms - 1000));
    QCOMPARE(rate.msecsLeft(4000), 4000);
    // Nothing went for a whole window: no estimate.
    const qint64 last = 1000 + SendRate::kWindowMs + 1000;
    rate.add(last + SendRate::kWindowMs + 1, 2000 + SendRate::kWindowMs + 1000);
    rate.add(last + 2 * SendRate::kWindowMs + 2, 2000 + SendRate::kWindowMs + 1000);
    QCOMPARE(rate.msecsLeft(4000), -1);
}

QTEST_APPLESS_MAIN(TestFileSenderPace)
#include "tst_filesenderpace.moc"
