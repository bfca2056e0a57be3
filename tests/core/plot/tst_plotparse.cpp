#include "core/plot/plotparse.h"
#include "core/plot/plotsamples.h"

#include <QTest>

#include <cmath>

using namespace ostrel;

// The numbers of a line a board prints, and lines made whole from the pieces reads deliver.
class TestPlotParse : public QObject
{
    Q_OBJECT

private slots:
    void shouldFindTheNumbersOfALine_data();
    void shouldFindTheNumbersOfALine();
    void shouldMakeLinesWholeAcrossReads_data();
    void shouldMakeLinesWholeAcrossReads();
    void shouldPlotANumberSplitAcrossTwoReads();
    void shouldDropAnEndlessLineAndGoOnAfterIt();
};

void TestPlotParse::shouldFindTheNumbersOfALine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<double>>("values");
    const QStringList none;
    const QList<double> nothing;
    QTest::newRow("one number") << "23.5" << QStringList{""} << QList<double>{23.5};
    QTest::newRow("commas") << "1,2,3" << QStringList{"", "", ""} << QList<double>{1, 2, 3};
    QTest::newRow("blanks and tabs")
        << " 512 \t498  530 " << QStringList{"", "", ""} << QList<double>{512, 498, 530};
    QTest::newRow("semicolons") << "4;-5;;6" << QStringList{"", "", ""} << QList<double>{4, -5, 6};
    QTest::newRow("signs") << "+7 -0.25 -.5 3." << QStringList{"", "", "", ""}
                           << QList<double>{7, -0.25, -0.5, 3};
    QTest::newRow("exponents") << "-1.5e3,2E-2,1e+2" << QStringList{"", "", ""}
                               << QList<double>{-1500, 0.02, 100};
    QTest::newRow("names with = and :")
        << "t=23.5,rpm:1200" << QStringList{"t", "rpm"} << QList<double>{23.5, 1200};
    QTest::newRow("name, colon, blank, value")
        << "temp: 21.5 hum: 40" << QStringList{"temp", "hum"} << QList<double>{21.5, 40};
    QTest::newRow("names and bare numbers mixed")
        << "7 v=3.3 8" << QStringList{"", "v", ""} << QList<double>{7, 3.3, 8};
    QTest::newRow("junk around numbers")
        << "ADC reading 512 ok" << QStringList{""} << QList<double>{512};
    QTest::newRow("numbers glued to units are junk")
        << "12V 3.3V 5" << QStringList{""} << QList<double>{5};
    QTest::newRow("a name whose value is junk")
        << "t=hot,u=1" << QStringList{"u"} << QList<double>{1};
    QTest::newRow("clock times are not numbers") << "12:34:56" << none << nothing;
    QTest::newRow("no number at all") << "Ostrel virtual board ready" << none << nothing;
    QTest::newRow("empty") << "" << none << nothing;
    QTest::newRow("bare signs and points") << "- + . e5 1e -e" << none << nothing;
    QTest::newRow("infinity, NaN and hex") << "inf nan 0x1F 1e999" << none << nothing;
    QTest::newRow("magnitudes beyond what a scale can span or a double hold")
        << "1e301 -2e300 1e300 1e-400" << QStringList{""} << QList<double>{1e300};
    QTest::newRow("no name before the sign") << "=5 :6" << none << nothing;
    QTest::newRow("too many values keep the first eight")
        << "1 2 3 4 5 6 7 8 9 10" << QStringList(8, QString())
        << QList<double>{1, 2, 3, 4, 5, 6, 7, 8};
}

void TestPlotParse::shouldFindTheNumbersOfALine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, names);
    QFETCH(QList<double>, values);
    const QList<PlotField> fields = parsePlotLine(line);
    QStringList foundNames;
    QList<double> foundValues;
    for (const PlotField &field : fields) {
        foundNames.append(field.name);
        foundValues.append(field.value);
    }
    QCOMPARE(foundNames, names);
    QCOMPARE(foundValues, values);
}

void TestPlotParse::shouldMakeLinesWholeAcrossReads_data()
{
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("LF") << QStringList{"1\n2\n"} << QStringList{"1", "2"};
    QTest::newRow("CR LF") << QStringList{"1\r\n2\r\n"} << QStringList{"1", "2"};
    QTest::newRow("lone CR") << QStringList{"1\r2\r"} << QStringList{"1", "2"};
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
    QCOMPARE(feed.addText(u"-1.", 1), 0);
    QCOMPARE(feed.addText(u"5e3,4\r", 2), 1);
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

void TestPlotParse::shouldDropAnEndlessLineAndGoOnAfterIt()
{
    LineSplitter splitter;
    QStringList found;
    const auto collect = [&](QStringView line) {
        found.append(line.toString());
    };
    const QString endless(LineSplitter::kMaxLineChars, u'9');
    splitter.feed(endless, collect);
    splitter.feed(u"99", collect);
    splitter.feed(u"\n5\n", collect);
    QCOMPARE(found, QStringList{"5"});
}

QTEST_GUILESS_MAIN(TestPlotParse)
#include "tst_plotparse.moc"
