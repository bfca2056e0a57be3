/*
 * Follows printed text on its way to plot rows at three levels. parsePlotLine turns one line into
 * fields with a name, a value and a place; LineSplitter joins pieces of text and hands on each
 * finished line; PlotFeed takes text with its time and adds a row to its PlotSamples for a line
 * that holds a number. LineSplitter and PlotFeed keep an unfinished line between calls, so the
 * tests feed one object with the reads in order. Values that cannot be plotted become gaps, and
 * the tables fix which series a value lands in.
 */
#include "core/plot/plotparse.h"
#include "core/plot/plotsamples.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace ostrel;

// The numbers of a line a board prints, and lines made whole from the pieces reads deliver.
class TestPlotParse : public QObject
{
    Q_OBJECT

private slots:
    void shouldFindTheNumbersOfALine_data();
    void shouldFindTheNumbersOfALine();
    void shouldKeepEachValueInItsOwnSeries_data();
    void shouldKeepEachValueInItsOwnSeries();
    void shouldMakeLinesWholeAcrossReads_data();
    void shouldMakeLinesWholeAcrossReads();
    void shouldPlotANumberSplitAcrossTwoReads();
    void shouldTimeTheLinesOfOneReadOverTheTimeSinceTheLast_data();
    void shouldTimeTheLinesOfOneReadOverTheTimeSinceTheLast();
    void shouldDropAnEndlessLineAndGoOnAfterIt();
};

// A bare number has an empty name and a position counted from 1; a named one has position 0 and
// uses up no place. The three lists run in parallel, one entry for each field found.
void TestPlotParse::shouldFindTheNumbersOfALine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QList<int>>("positions");
    const QStringList none;
    const QList<double> nothing;
    const QList<int> nowhere;
    QTest::newRow("one number") << "23.5" << QStringList{""} << QList<double>{23.5}
                                << QList<int>{1};
    QTest::newRow("commas") << "1,2,3" << QStringList{"", "", ""} << QList<double>{1, 2, 3}
                            << QList<int>{1, 2, 3};
    QTest::newRow("blanks and tabs") << " 512 \t498  530 " << QStringList{"", "", ""}
                                     << QList<double>{512, 498, 530} << QList<int>{1, 2, 3};
    QTest::newRow("semicolons") << "4;-5;;6" << QStringList{"", "", ""} << QList<double>{4, -5, 6}
                                << QList<int>{1, 2, 3};
    QTest::newRow("signs") << "+7 -0.25 -.5 3." << QStringList{"", "", "", ""}
                           << QList<double>{7, -0.25, -0.5, 3} << QList<int>{1, 2, 3, 4};
    QTest::newRow("exponents") << "-1.5e3,2E-2,1e+2" << QStringList{"", "", ""}
                               << QList<double>{-1500, 0.02, 100} << QList<int>{1, 2, 3};
    QTest::newRow("names with = and :") << "t=23.5,rpm:1200" << QStringList{"t", "rpm"}
                                        << QList<double>{23.5, 1200} << QList<int>{0, 0};
    QTest::newRow("name, colon, blank, value") << "temp: 21.5 hum: 40" << QStringList{"temp", "hum"}
                                               << QList<double>{21.5, 40} << QList<int>{0, 0};
    QTest::newRow("names and bare numbers mixed")
        << "7 v=3.3 8" << QStringList{"", "v", ""} << QList<double>{7, 3.3, 8}
        << QList<int>{1, 0, 2};
    // ADC and reading take places 1 and 2, so 512 has 3 even though no field comes back for the
    // words. A board that prints the same words each time thus keeps its number in the same
    // series.
    QTest::newRow("junk around numbers keeps their places")
        << "ADC reading 512 ok" << QStringList{""} << QList<double>{512} << QList<int>{3};
    QTest::newRow("numbers with units")
        << "12V 3.3V 25C 12ms 9.8m/s 50% 21.5\u00b0C 1e3Hz" << QStringList(8, QString())
        << QList<double>{12, 3.3, 25, 12, 9.8, 50, 21.5, 1000}
        << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
    // 3V3 has a digit in its unit, 5/ has only a slash for one, and 1e and 2e- are exponents cut
    // short, not 1 or 2 with a unit e.
    QTest::newRow("a unit with digits or a lone one is no number")
        << "3V3 0b101 V 5/ /5 1e 2e-" << QStringList{} << nothing << nowhere;
    // Sixteen F digits are the largest 64-bit value; a double holds it rounded to 2^64, as the
    // expected literal is too.
    QTest::newRow("hex literals") << "0x10,0X1f,-0xff,0xFFFFFFFFFFFFFFFF"
                                  << QStringList(4, QString())
                                  << QList<double>{16, 31, -255, 18446744073709551615.0}
                                  << QList<int>{1, 2, 3, 4};
    // 0x10V is refused although 12V is read: a hex literal takes no unit. The fourth is past what
    // 64 bits hold.
    QTest::newRow("hex that is not")
        << "0x 0xg1 0x10V 0x10000000000000000 x10" << QStringList{} << nothing << nowhere;
    QTest::newRow("a name whose value is junk")
        << "t=hot,u=1" << QStringList{"u"} << QList<double>{1} << QList<int>{0};
    QTest::newRow("a named value with a unit") << "vbat=3.3V,t: 25C" << QStringList{"vbat", "t"}
                                               << QList<double>{3.3, 25} << QList<int>{0, 0};
    QTest::newRow("clock times are not numbers") << "12:34:56" << none << nothing << nowhere;
    QTest::newRow("no number at all") << "Ostrel virtual board ready" << none << nothing << nowhere;
    QTest::newRow("empty") << "" << none << nothing << nowhere;
    QTest::newRow("bare signs and points") << "- + . e5 1e -e" << none << nothing << nowhere;
    // Seven fields take places 1 to 7, but only 0x1F gives a value; 1e999 overflows a double to
    // infinity. So the 7 is at place 8.
    QTest::newRow("infinity and NaN are gaps, hex is its value")
        << "inf nan 0x1F 1e999 -inf NaN Infinity 7" << QStringList{"", ""} << QList<double>{31, 7}
        << QList<int>{3, 8};
    // 1e300 itself still counts, 1e301 and -2e300 do not, and 1e-400 is below the smallest double
    // above zero. The two refused before it take their places, so 1e300 is third.
    QTest::newRow("magnitudes beyond what a scale can span or a double hold")
        << "1e301 -2e300 1e300 1e-400" << QStringList{""} << QList<double>{1e300} << QList<int>{3};
    QTest::newRow("no name before the sign") << "=5 :6" << none << nothing << nowhere;
    QTest::newRow("too many values keep the first eight")
        << "1 2 3 4 5 6 7 8 9 10" << QStringList(8, QString())
        << QList<double>{1, 2, 3, 4, 5, 6, 7, 8} << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
    // The words a to h use up the eight places, so the bare 9 has none left; n=10 needs no place
    // and stays.
    QTest::newRow("no bare field beyond the eighth, a named one still")
        << "a b c d e f g h 9 n=10" << QStringList{"n"} << QList<double>{10} << QList<int>{0};
}

void TestPlotParse::shouldFindTheNumbersOfALine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, names);
    QFETCH(QList<double>, values);
    QFETCH(QList<int>, positions);
    const QList<PlotField> fields = parsePlotLine(line);
    QStringList foundNames;
    QList<double> foundValues;
    QList<int> foundPositions;
    for (const PlotField &field : fields) {
        foundNames.append(field.name);
        foundValues.append(field.value);
        foundPositions.append(field.position);
    }
    QCOMPARE(foundNames, names);
    QCOMPARE(foundValues, values);
    QCOMPARE(foundPositions, positions);
}

void TestPlotParse::shouldKeepEachValueInItsOwnSeries_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<double>("first"); // NaN: a gap
    QTest::addColumn<double>("second");
    const double gap = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("NaN") << "nan 4" << gap << 4.0;
    QTest::newRow("infinity") << "inf,5" << gap << 5.0;
    QTest::newRow("beyond the scale") << "1e308;6" << gap << 6.0;
    QTest::newRow("hex") << "0x10 8" << 16.0 << 8.0;
    QTest::newRow("a unit") << "3.3V 9" << 3.3 << 9.0;
    QTest::newRow("a word") << "adc 10" << gap << 10.0;
}

void TestPlotParse::shouldKeepEachValueInItsOwnSeries()
{
    QFETCH(QString, line);
    QFETCH(double, first);
    QFETCH(double, second);
    PlotFeed feed;
    // A line with both first, so that both series exist whatever the line under test holds.
    QCOMPARE(feed.addText(u"1 2\n", 1), 1);
    QCOMPARE(feed.addText(line + u'\n', 2), 1);
    const PlotSamples &samples = feed.samples();
    QCOMPARE(samples.seriesCount(), 2);
    QCOMPARE(samples.seriesName(0), QStringLiteral("1"));
    QCOMPARE(samples.seriesName(1), QStringLiteral("2"));
    QCOMPARE(samples.series(1).at(1), second);
    if (std::isnan(first))
        QVERIFY(std::isnan(samples.series(0).at(1)));
    else
        QCOMPARE(samples.series(0).at(1), first);

    // Alone, the line makes the series of its place, and only that one when the first is a gap.
    PlotFeed alone;
    QCOMPARE(alone.addText(line + u'\n', 1), 1);
    // With a gap first, as in "nan 4", the series named 2 is the only one, at index 0; with "0x10
    // 8" it is at index 1. The name comes from the place in the line, not from the index.
    const int last = alone.samples().seriesCount() - 1;
    QCOMPARE(alone.samples().seriesName(last), QStringLiteral("2"));
    QCOMPARE(alone.samples().series(last).at(0), second);
    QCOMPARE(alone.samples().seriesCount(), std::isnan(first) ? 1 : 2);
}

void TestPlotParse::shouldMakeLinesWholeAcrossReads_data()
{
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("LF") << QStringList{"1\n2\n"} << QStringList{"1", "2"};
    QTest::newRow("CR LF") << QStringList{"1\r\n2\r\n"} << QStringList{"1", "2"};
    QTest::newRow("lone CR") << QStringList{"1\r2\r"} << QStringList{"1", "2"};
    // The CR ends its line at once; the LF that opens the next read belongs to it and must not add
    // an empty line.
    QTest::newRow("CR and LF in different reads")
        << QStringList{"1\r", "\n2\r", "\n"} << QStringList{"1", "2"};
    QTest::newRow("empty lines stay lines") << QStringList{"\n\r\n\r"} << QStringList{"", "", ""};
    QTest::newRow("a line across three reads")
        << QStringList{"t=1", "2,u", "=3\n"} << QStringList{"t=12,u=3"};
    QTest::newRow("no end yet") << QStringList{"1\n", "2"} << QStringList{"1"};
}

void TestPlotParse::shouldMakeLinesWholeAcrossReads()
{
    QFETCH(QStringList, reads);
    QFETCH(QStringList, lines);
    LineSplitter splitter;
    QStringList found;
    for (const QString &read : reads)
        splitter.feed(read, [&](QStringView line) { found.append(line.toString()); });
    QCOMPARE(found, lines);
}

void TestPlotParse::shouldPlotANumberSplitAcrossTwoReads()
{
    PlotFeed feed;
    // No line end yet, so no row; the piece waits and joins the next read to make -1.5e3.
    QCOMPARE(feed.addText(u"-1.", 1), 0);
    QCOMPARE(feed.addText(u"5e3,4\r", 2), 1);
    // The LF finishes the CR LF begun in the last read, the words give no row, and 7 gives one.
    QCOMPARE(feed.addText(u"\nnothing here\n7\n", 3), 1);
    const PlotSamples &samples = feed.samples();
    QCOMPARE(samples.seriesCount(), 2);
    QCOMPARE(samples.rowCount(), 2);
    QCOMPARE(samples.series(0).at(0), -1500.0);
    QCOMPARE(samples.series(1).at(0), 4.0);
    QCOMPARE(samples.series(0).at(1), 7.0);
    QVERIFY(std::isnan(samples.series(1).at(1)));
    // Each row keeps the time of the read that completed its line.
    QCOMPARE(samples.times().at(0), 2.0);
    QCOMPARE(samples.times().at(1), 3.0);
}

// The lines a read finishes share the time since the last read evenly, the last one at the read
// itself: with three lines between 100 and 160 ms, line k is at 100 + 60 * k / 3, so 120, 140 and
// 160.
void TestPlotParse::shouldTimeTheLinesOfOneReadOverTheTimeSinceTheLast_data()
{
    QTest::addColumn<QString>("before"); // an earlier read, at 0 ms
    QTest::addColumn<QString>("read");   // the read after it, between 100 and 160 ms
    QTest::addColumn<QList<double>>("times");
    QTest::newRow("three lines") << ""
                                 << "1\n2\n3\n"
                                 << QList<double>{120, 140, 160};
    QTest::newRow("CR LF ends one line") << ""
                                         << "1\r\n2\r\n"
                                         << QList<double>{130, 160};
    QTest::newRow("one line, at the read") << ""
                                           << "7\n"
                                           << QList<double>{160};
    // 1 and 5 join to 15, which counts for the read that ends it: two lines, at 130 and 160.
    QTest::newRow("a line begun in the read before") << "1"
                                                     << "5\n2\n"
                                                     << QList<double>{130, 160};
    QTest::newRow("the LF of a CR the read before ended") << "1\r"
                                                          << "\n2\n"
                                                          << QList<double>{0, 160};
    // boot adds no row but holds 120, which is why 1 is at 140.
    QTest::newRow("a line without a number takes its share") << ""
                                                             << "boot\n1\n2\n"
                                                             << QList<double>{140, 160};
    QTest::newRow("no end yet") << ""
                                << "1\n2" << QList<double>{160};
}

void TestPlotParse::shouldTimeTheLinesOfOneReadOverTheTimeSinceTheLast()
{
    QFETCH(QString, before);
    QFETCH(QString, read);
    QFETCH(QList<double>, times);
    PlotFeed feed;
    (void)feed.addText(before, 0, 0);
    (void)feed.addText(read, 100, 160);
    QList<double> found;
    for (qsizetype row = 0; row < feed.samples().rowCount(); ++row)
        found.append(feed.samples().times().at(row));
    QCOMPARE(found, times);
}

void TestPlotParse::shouldDropAnEndlessLineAndGoOnAfterIt()
{
    LineSplitter splitter;
    QStringList found;
    const auto collect = [&](QStringView line) {
        found.append(line.toString());
    };
    // This is the limit itself, and the 99 after it runs past; the whole line must go, up to its
    // LF. Were only the buffer emptied, 99 would come out as a line of its own.
    const QString endless(LineSplitter::kMaxLineChars, u'9');
    splitter.feed(endless, collect);
    splitter.feed(u"99", collect);
    splitter.feed(u"\n5\n", collect);
    QCOMPARE(found, QStringList{"5"});
}

QTEST_GUILESS_MAIN(TestPlotParse)
#include "tst_plotparse.moc"
