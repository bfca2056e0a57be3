#include "core/port/gatherpace.h"

#include <QTest>

using namespace ostrel;

// When the port may stop watching the device after a read, so that a trickle comes in few reads,
// without a pause ever holding a flood or what a long read left behind.
class TestGatherPace : public QObject
{
    Q_OBJECT

private slots:
    void shouldPauseOnlyWhereNothingIsHeldBack_data();
    void shouldPauseOnlyWhereNothingIsHeldBack();
    void shouldStartOverAfterReset();
};

namespace {

constexpr int kWindowMs = 8;

// Reads as "ms:bytes ms:bytes ...", and whether each was followed by a pause, as P or -.
QString decisions(GatherPace &pace, const QString &reads)
{
    QString out;
    for (const QString &read : reads.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = read.split(QLatin1Char(':'));
        out += pace.pauseAfter(parts.at(1).toLongLong(), parts.at(0).toLongLong())
                   ? QLatin1Char('P')
                   : QLatin1Char('-');
    }
    return out;
}

QString repeated(const QString &read, int times)
{
    QStringList reads;
    for (int n = 0; n < times; ++n)
        reads << read;
    return reads.join(QLatin1Char(' '));
}

} // namespace

void TestGatherPace::shouldPauseOnlyWhereNothingIsHeldBack_data()
{
    QTest::addColumn<int>("windowMs");
    QTest::addColumn<QString>("reads");
    QTest::addColumn<QString>("expected");

    QTest::newRow("a trickle pauses after every read")
        << kWindowMs << QStringLiteral("0:100 8:800 16:800 40:1") << QStringLiteral("PPPP");
    // What a long read left behind comes before the pause, as it arrives.
    QTest::newRow("the rest behind a long read is read first")
        << kWindowMs << QStringLiteral("0:4095 0:2048 0:500") << QStringLiteral("--P");
    QTest::newRow("a megabyte a second pauses once a window")
        << kWindowMs << QStringLiteral("0:4095 0:3000 0:905 8:4095 8:3000 9:905 17:4095 17:2048")
        << QStringLiteral("--P--P--");
    // Nine long reads in one window are more than half the terminal's buffer: no more pauses,
    // even after short reads, for as long as whole windows bring that much.
    QTest::newRow("a window that brings half the buffer reads as it comes")
        << kWindowMs
        << repeated(QStringLiteral("0:4095"), 9) + QStringLiteral(" 1:100 8:4095 9:100 ")
               + repeated(QStringLiteral("10:4095"), 8) + QStringLiteral(" 12:10")
        << QString(21, QLatin1Char('-'));
    QTest::newRow("a fast source that slows down pauses again after a whole window")
        << kWindowMs
        << repeated(QStringLiteral("0:4095"), 9) + QStringLiteral(" 8:100 12:100 16:100 17:100")
        << QString(11, QLatin1Char('-')) + QStringLiteral("PP");
    QTest::newRow("no window, no pause")
        << 0 << QStringLiteral("0:1 0:1 5:100 10:4095") << QStringLiteral("----");
}

void TestGatherPace::shouldPauseOnlyWhereNothingIsHeldBack()
{
    QFETCH(int, windowMs);
    QFETCH(QString, reads);
    QFETCH(QString, expected);
    GatherPace pace(windowMs);
    QCOMPARE(decisions(pace, reads), expected);
}

// A port closed while reading as it comes starts its next open as a trickle.
void TestGatherPace::shouldStartOverAfterReset()
{
    GatherPace pace(kWindowMs);
    QCOMPARE(decisions(pace, repeated(QStringLiteral("0:4095"), 9)), QStringLiteral("---------"));
    QVERIFY(pace.readingAsItComes());
    pace.reset();
    QVERIFY(!pace.readingAsItComes());
    QCOMPARE(decisions(pace, QStringLiteral("1:10")), QStringLiteral("P"));
}

QTEST_GUILESS_MAIN(TestGatherPace)
#include "tst_gatherpace.moc"
