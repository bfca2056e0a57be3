/*
 * Tests the simulated board's logic directly on byte arrays, with no device involved. Received
 * bytes go through BoardProtocol, which echoes them and sets its BoardClock when sixteen digits in
 * a row form a valid time code; TimeCodeDetector, which finds those runs, is also tested alone.
 * The flood and wave generators are checked for the shape and continuity of their output, and the
 * option parser for what it accepts and refuses. Clock results are compared through the printed
 * line, so date, time and weekday are checked together.
 */
#include "board/boardclock.h"
#include "board/boardoptions.h"
#include "board/boardprotocol.h"
#include "board/flood.h"
#include "board/wave.h"

#include <QtTest>

#include <cmath>

using namespace ostrel::board;

namespace {

// Year, month, day, hour, minute, second and a two-digit weekday from 01 for Monday to 07 for
// Sunday: 2011-03-06 09:05:03, a Sunday.
constexpr char kSundayCode[] = "2011030609050307";

// For codes that must be valid. A bad one is a mistake in the test itself, so it aborts the whole
// run; refused codes are tested by calling setFromTimeCode() directly.
BoardClock clockAt(const char *timeCode)
{
    BoardClock clock;
    QString error;
    const bool ok = clock.setFromTimeCode(timeCode, &error);
    if (!ok)
        qFatal("bad time code in test: %s", qPrintable(error));
    return clock;
}

// Cuts are offsets from the start, in ascending order, and n cuts give n + 1 pieces. Repeated cuts
// give empty pieces: {4, 4, 4, 12} on 16 digits yields pieces of 4, 0, 0, 8 and 4 bytes.
QList<QByteArray> splitAt(const QByteArray &bytes, const QList<int> &cuts)
{
    QList<QByteArray> pieces;
    int from = 0;
    for (int cut : cuts) {
        pieces.append(bytes.mid(from, cut - from));
        from = cut;
    }
    pieces.append(bytes.mid(from));
    return pieces;
}

} // namespace

// The board's byte handling, its clock and its command line, without a pty.
class TestBoardLogic : public QObject
{
    Q_OBJECT

private slots:
    void shouldEchoOrdinaryBytesUnchanged_data();
    void shouldEchoOrdinaryBytesUnchanged();
    void shouldFindTimeCodeHoweverItIsSplit_data();
    void shouldFindTimeCodeHoweverItIsSplit();
    void shouldRestartDigitRunAfterNonDigit_data();
    void shouldRestartDigitRunAfterNonDigit();
    void shouldTakeEverySixteenDigitsOfALongerRun_data();
    void shouldTakeEverySixteenDigitsOfALongerRun();
    void shouldEchoTimeCodeAsExactlyItsCharactersAndSetClock();
    void shouldKeepClockOnImpossibleTimeCode_data();
    void shouldKeepClockOnImpossibleTimeCode();

    void shouldPrintClockLine_data();
    void shouldPrintClockLine();
    void shouldAdvanceClockAcrossDayAndWeek_data();
    void shouldAdvanceClockAcrossDayAndWeek();
    void shouldStartFromLocalTime();

    void shouldFloodWholeNumberedTextLines();
    void shouldFloodRandomBytesOfTheAskedSize();
    void shouldPrintASineARampAndNoise();

    void shouldParseOptions_data();
    void shouldParseOptions();
    void shouldRefuseBadOptions_data();
    void shouldRefuseBadOptions();
};

void TestBoardLogic::shouldEchoOrdinaryBytesUnchanged_data()
{
    QTest::addColumn<QByteArray>("input");

    QByteArray everyByte;
    // Counts in an int, because a char could not reach 256 to end the loop.
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));

    QTest::newRow("text") << QByteArray("hello board\r\n");
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    QTest::newRow("control bytes") << QByteArray("\0\x01\x1b[0m\r\n\x7f", 9);
    QTest::newRow("utf-8 text") << QByteArray("时间已经更新");
    // The longest run here has 15 digits, one short of a code, and the shorter runs must not be
    // added together across the characters between them.
    QTest::newRow("short digit runs")
        << QByteArray("12:30 on 2011-03-06, 15 digits 123456789012345");
    QTest::newRow("every byte value") << everyByte;
}

void TestBoardLogic::shouldEchoOrdinaryBytesUnchanged()
{
    QFETCH(QByteArray, input);
    BoardProtocol protocol(clockAt(kSundayCode));

    QCOMPARE(protocol.receive(input), input);
    // Both counters are checked through their sum: ordinary bytes may be neither accepted nor
    // refused as a code.
    QCOMPARE(protocol.timeCodesAccepted() + protocol.timeCodesRejected(), 0);
    // The clock does not move by receiving; only a time code or advanceSeconds() changes it in
    // these tests.
    QCOMPARE(protocol.clock().line(), clockAt(kSundayCode).line());
}

void TestBoardLogic::shouldFindTimeCodeHoweverItIsSplit_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<int>>("cuts");

    const QByteArray code(kSundayCode);
    // Cuts at 1 to 15 split the 16 digits into single bytes.
    QList<int> everyByte;
    for (int i = 1; i < code.size(); ++i)
        everyByte.append(i);

    QTest::newRow("one read") << code << QList<int>{};
    QTest::newRow("first digit alone") << code << QList<int>{1};
    QTest::newRow("last digit alone") << code << QList<int>{15};
    QTest::newRow("two halves") << code << QList<int>{8};
    QTest::newRow("byte by byte") << code << everyByte;
    // The text takes 4 bytes, so the cuts at 6 and 13 fall after the second and the ninth digit of
    // the code.
    QTest::newRow("after text, split") << QByteArray("ok\r\n") + code << QList<int>{6, 13};
    QTest::newRow("with empty reads") << code << QList<int>{4, 4, 4, 12};
}

void TestBoardLogic::shouldFindTimeCodeHoweverItIsSplit()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<int>, cuts);
    // One detector takes all the pieces, since it has to keep the digits of an unfinished run from
    // one call to the next.
    TimeCodeDetector detector;

    QList<QByteArray> found;
    for (const QByteArray &piece : splitAt(stream, cuts))
        found += detector.feed(piece);

    QCOMPARE(found, QList<QByteArray>{QByteArray(kSundayCode)});
    // A completed code must use up its digits, or they would count towards the next one.
    QCOMPARE(detector.pendingDigits(), 0);
}

void TestBoardLogic::shouldRestartDigitRunAfterNonDigit_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("codes");

    // Fifteen digits, a space and one more make sixteen in total, but no unbroken run of sixteen.
    QTest::newRow("broken near the end, no code")
        << QByteArray("201103060905030 7") << QList<QByteArray>{};
    QTest::newRow("broken by CR LF, no code")
        << QByteArray("20110306\r\n09050307") << QList<QByteArray>{};
    // The 13 digits before the x must be dropped. If they were kept, the first three digits after
    // it would complete a false code.
    QTest::newRow("broken, then a whole code")
        << QByteArray("2011030609050x2011030609050307") << QList<QByteArray>{"2011030609050307"};
    QTest::newRow("fifteen digits, then a whole code")
        << QByteArray("201103060905030-2011030609050307") << QList<QByteArray>{"2011030609050307"};
}

void TestBoardLogic::shouldRestartDigitRunAfterNonDigit()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<QByteArray>, codes);
    TimeCodeDetector detector;

    QCOMPARE(detector.feed(stream), codes);
}

void TestBoardLogic::shouldTakeEverySixteenDigitsOfALongerRun_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("codes");
    QTest::addColumn<int>("leftOver");

    // The count starts again after each code instead of sliding along by one digit: 17 digits
    // leave 1 over, 31 leave 15, and 32 make exactly two codes.
    QTest::newRow("17 digits: the first 16 are a code")
        << QByteArray("20110306090503071") << QList<QByteArray>{"2011030609050307"} << 1;
    QTest::newRow("31 digits: one code, 15 left") << QByteArray("2011030609050307201103060905030")
                                                  << QList<QByteArray>{"2011030609050307"} << 15;
    QTest::newRow("32 digits: two codes")
        << QByteArray("20110306090503072012022923595901")
        << QList<QByteArray>{"2011030609050307", "2012022923595901"} << 0;
}

void TestBoardLogic::shouldTakeEverySixteenDigitsOfALongerRun()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<QByteArray>, codes);
    QFETCH(int, leftOver);
    TimeCodeDetector detector;

    QCOMPARE(detector.feed(stream), codes);
    QCOMPARE(detector.pendingDigits(), leftOver);
}

void TestBoardLogic::shouldEchoTimeCodeAsExactlyItsCharactersAndSetClock()
{
    // Starts at a different time, so that the new clock line can only come from the code received.
    BoardProtocol protocol(clockAt("2000010100000006"));

    QByteArray echo;
    // The code arrives in parts of 7, 5 and 4 digits. The echo is collected over the three calls
    // and must contain each digit once, with none held back or sent again on completion.
    echo += protocol.receive("2011030");
    echo += protocol.receive("60905");
    echo += protocol.receive("0307");

    QCOMPARE(echo, QByteArray(kSundayCode));
    QCOMPARE(protocol.timeCodesAccepted(), 1);
    QCOMPARE(protocol.clock().line(), QByteArray("2011-03-06 09:05:03 周日\r\n"));
}

void TestBoardLogic::shouldKeepClockOnImpossibleTimeCode_data()
{
    QTest::addColumn<QByteArray>("code");

    // Each row has sixteen digits, so the detector takes it for a code and it is the clock that
    // has to refuse the value.
    QTest::newRow("month 13") << QByteArray("2011130609050307");
    QTest::newRow("day 32") << QByteArray("2011033209050307");
    QTest::newRow("30 February") << QByteArray("2011023009050307");
    QTest::newRow("29 February, no leap year") << QByteArray("2011022909050307");
    QTest::newRow("hour 24") << QByteArray("2011030624050307");
    QTest::newRow("minute 60") << QByteArray("2011030609600307");
    QTest::newRow("second 60") << QByteArray("2011030609056007");
    QTest::newRow("weekday 00") << QByteArray("2011030609050300");
    QTest::newRow("weekday 08") << QByteArray("2011030609050308");
    QTest::newRow("year 0") << QByteArray("0000030609050307");
}

void TestBoardLogic::shouldKeepClockOnImpossibleTimeCode()
{
    QFETCH(QByteArray, code);
    const BoardClock before = clockAt("2000010100000006");
    BoardProtocol protocol(before);

    // A refused code is still echoed unchanged; only the counter shows the refusal.
    QCOMPARE(protocol.receive(code), code);
    QCOMPARE(protocol.timeCodesRejected(), 1);
    QCOMPARE(protocol.clock().line(), before.line());

    // Goes to the clock directly, because the protocol reports just a count and the reason for the
    // refusal is available only here.
    BoardClock direct = before;
    QString error;
    QVERIFY(!direct.setFromTimeCode(code, &error));
    QVERIFY2(!error.isEmpty(), "a refused time code should say why");
}

void TestBoardLogic::shouldPrintClockLine_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("Sunday morning")
        << QByteArray(kSundayCode) << QByteArray("2011-03-06 09:05:03 周日\r\n");
    QTest::newRow("Monday midnight")
        << QByteArray("2011030700000001") << QByteArray("2011-03-07 00:00:00 周一\r\n");
    QTest::newRow("Saturday, last second")
        << QByteArray("2011031223595906") << QByteArray("2011-03-12 23:59:59 周六\r\n");
    // The date is a Sunday but the code says 03, and the line shows Wednesday: the weekday is
    // taken from the code, not worked out from the date.
    QTest::newRow("weekday as given, not as the date")
        << QByteArray("2011030609050303") << QByteArray("2011-03-06 09:05:03 周三\r\n");
}

void TestBoardLogic::shouldPrintClockLine()
{
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, line);

    QCOMPARE(clockAt(code.constData()).line(), line);
}

void TestBoardLogic::shouldAdvanceClockAcrossDayAndWeek_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("one second") << QByteArray(kSundayCode) << 1
                                << QByteArray("2011-03-06 09:05:04 周日\r\n");
    // The weekday has to wrap from 7 to 1 at the same midnight that changes the date.
    QTest::newRow("Sunday midnight to Monday")
        << QByteArray("2011030623595907") << 1 << QByteArray("2011-03-07 00:00:00 周一\r\n");
    // 2012 is a leap year, so the day after 28 February is the 29th, and weekday 02 becomes 03.
    QTest::newRow("leap day") << QByteArray("2012022823595902") << 1
                              << QByteArray("2012-02-29 00:00:00 周三\r\n");
    QTest::newRow("new year") << QByteArray("2011123123595906") << 1
                              << QByteArray("2012-01-01 00:00:00 周日\r\n");
    // 691200 seconds in one call. Eight days move the weekday by one full week and one day, from
    // Sunday to Monday, so a step across several midnights is covered.
    QTest::newRow("eight days") << QByteArray(kSundayCode) << 8 * 24 * 3600
                                << QByteArray("2011-03-14 09:05:03 周一\r\n");
}

void TestBoardLogic::shouldAdvanceClockAcrossDayAndWeek()
{
    QFETCH(QByteArray, code);
    QFETCH(int, seconds);
    QFETCH(QByteArray, line);
    BoardClock clock = clockAt(code.constData());

    clock.advanceSeconds(seconds);

    QCOMPARE(clock.line(), line);
}

void TestBoardLogic::shouldStartFromLocalTime()
{
    // The 750 milliseconds are dropped, not rounded up to second 04. No weekday is passed in here,
    // so it has to come from the date.
    const QDateTime sundayMorning(QDate(2011, 3, 6), QTime(9, 5, 3, 750), Qt::LocalTime);

    const BoardClock clock = BoardClock::fromLocalTime(sundayMorning);

    QCOMPARE(clock.line(), QByteArray("2011-03-06 09:05:03 周日\r\n"));
}

void TestBoardLogic::shouldFloodWholeNumberedTextLines()
{
    FloodSource flood(FloodMode::Text);

    // Two calls on one source show that numbering continues across calls and that the second
    // starts on a new line.
    const QByteArray first = flood.next(1000);
    const QByteArray second = flood.next(1000);

    // The size asked for is a minimum in text mode, as the output is filled up to the end of a
    // line.
    QVERIFY(first.size() >= 1000);
    QVERIFY(first.endsWith("\r\n"));
    // Splitting at the line feed leaves the carriage return on each line and an empty piece after
    // the last one. That piece proves the output ended on a whole line, and the loop below leaves
    // it out.
    const QList<QByteArray> lines = (first + second).split('\n');
    QCOMPARE(lines.last(), QByteArray());
    // Numbers start at 1 and are padded to ten digits, so the first line begins with "flood
    // 0000000001 ".
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray expectedStart =
            "flood " + QByteArray::number(i + 1).rightJustified(10, '0') + ' ';
        QVERIFY2(lines.at(i).startsWith(expectedStart), lines.at(i).constData());
        QVERIFY2(lines.at(i).endsWith('\r'), lines.at(i).constData());
    }
}

void TestBoardLogic::shouldFloodRandomBytesOfTheAskedSize()
{
    FloodSource flood(FloodMode::Binary, 7);

    const QByteArray piece = flood.next(4096);

    // Binary output has no lines to complete, so here the size is exact.
    QCOMPARE(piece.size(), 4096);
    QVERIFY2(piece != flood.next(4096), "binary flood should not repeat itself");
    QSet<char> seen(piece.cbegin(), piece.cend());
    // With 4096 random bytes, nearly all 256 values are expected to occur, so a limit of 200
    // leaves ample room for chance.
    QVERIFY2(seen.size() > 200, "binary flood should cover the byte range");
}

void TestBoardLogic::shouldPrintASineARampAndNoise()
{
    WaveSource wave(7);
    QList<QByteArray> noises;
    // Runs three samples past the end of the ramp, so its return to 0, 1 and 2 is seen as well.
    for (int i = 0; i < WaveSource::kRampSamples + 3; ++i) {
        const QByteArray line = wave.nextLine();
        QVERIFY2(line.endsWith("\r\n"), line.constData());
        // Trimming removes the line ending, which would otherwise stick to the noise field.
        const QList<QByteArray> fields = line.trimmed().split(',');
        QCOMPARE(fields.size(), 3);
        QVERIFY(fields[0].startsWith("sine="));
        QCOMPARE(fields[1], "ramp=" + QByteArray::number(i % WaveSource::kRampSamples));
        QVERIFY(fields[2].startsWith("noise="));
        // Skips the five characters of "sine="; the noise below skips six.
        const double sine = fields[0].mid(5).toDouble();
        // A sine of amplitude 100 that starts at 0 with the first sample and repeats after
        // kSinePeriodSamples.
        const double expected = 100
                                * std::sin(2 * M_PI * (i % WaveSource::kSinePeriodSamples)
                                           / WaveSource::kSinePeriodSamples);
        // The value was printed as text, so it can differ from the computed one in the last
        // decimals.
        QVERIFY2(std::abs(sine - expected) < 0.001, line.constData());
        const double noise = fields[2].mid(6).toDouble();
        QVERIFY2(noise >= -10 && noise <= 10, line.constData());
        noises.append(fields[2]);
    }
    QCOMPARE(wave.samplesSent(), quint64(WaveSource::kRampSamples + 3));
    // Compared as printed, so values that differ only beyond the printed digits count as one.
    QVERIFY2(QSet<QByteArray>(noises.cbegin(), noises.cend()).size() > 100,
             "noise should not repeat itself");
}

void TestBoardLogic::shouldParseOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("clock");
    QTest::addColumn<FloodMode>("flood");
    QTest::addColumn<int>("waveRate");

    QTest::newRow("none") << QStringList{} << false << false << FloodMode::Off << 0;
    QTest::newRow("help") << QStringList{"--help"} << true << false << FloodMode::Off << 0;
    QTest::newRow("short help") << QStringList{"-h"} << true << false << FloodMode::Off << 0;
    QTest::newRow("clock") << QStringList{"--clock"} << false << true << FloodMode::Off << 0;
    // The flood mode may follow as its own argument or after an equals sign; both forms are
    // covered here.
    QTest::newRow("flood text") << QStringList{"--flood", "text"} << false << false
                                << FloodMode::Text << 0;
    QTest::newRow("flood=binary") << QStringList{"--flood=binary"} << false << false
                                  << FloodMode::Binary << 0;
    QTest::newRow("clock and flood")
        << QStringList{"--flood", "binary", "--clock"} << false << true << FloodMode::Binary << 0;
    // The rate is optional, so a bare --wave is complete and uses the default.
    QTest::newRow("wave at its default rate")
        << QStringList{"--wave"} << false << false << FloodMode::Off << WaveSource::kDefaultRate;
    QTest::newRow("wave at a chosen rate")
        << QStringList{"--clock", "--wave=1000"} << false << true << FloodMode::Off << 1000;
}

void TestBoardLogic::shouldParseOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, help);
    QFETCH(bool, clock);
    QFETCH(FloodMode, flood);
    QFETCH(int, waveRate);
    BoardOptions options;
    QString error;

    QVERIFY2(parseBoardOptions(arguments, &options, &error), qPrintable(error));

    QCOMPARE(options.help, help);
    QCOMPARE(options.clock, clock);
    QCOMPARE(options.flood, flood);
    QCOMPARE(options.waveRate, waveRate);
}

void TestBoardLogic::shouldRefuseBadOptions_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("unknown option") << QStringList{"--baud=9600"};
    QTest::newRow("stray argument") << QStringList{"/dev/pts/3"};
    // Unlike --wave, flooding has no default mode and is refused without one.
    QTest::newRow("flood without mode") << QStringList{"--flood"};
    QTest::newRow("flood with unknown mode") << QStringList{"--flood", "hex"};
    QTest::newRow("flood= with empty mode") << QStringList{"--flood="};
    QTest::newRow("wave rate zero") << QStringList{"--wave=0"};
    QTest::newRow("wave rate not a number") << QStringList{"--wave=fast"};
    QTest::newRow("wave rate too high") << QStringList{"--wave=10001"};
    // Because --wave is complete by itself, the 100 is not read as its rate and the line is
    // refused.
    QTest::newRow("wave rate as a separate argument") << QStringList{"--wave", "100"};
}

void TestBoardLogic::shouldRefuseBadOptions()
{
    QFETCH(QStringList, arguments);
    BoardOptions options;
    // Set to a value other than the default, so that a parser which reset or partly filled the
    // options before failing would be noticed.
    options.clock = true;
    QString error;

    QVERIFY(!parseBoardOptions(arguments, &options, &error));

    QVERIFY2(!error.isEmpty(), "a refused command line should say why");
    QVERIFY2(options.clock, "a refused command line should leave the options alone");
}

// Needs no widgets or display, so a plain core application is enough.
QTEST_GUILESS_MAIN(TestBoardLogic)
#include "tst_boardlogic.moc"
