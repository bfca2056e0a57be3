/*
 * Tests the store behind the plot in two ways. Random values with gaps go into a SampleColumn and
 * into a plain vector, and decimate and range must give the same minimum and maximum as a scan of
 * that vector. Then PlotSamples is filled row by row to check that it drops its oldest rows past
 * the capacity, stops at eight series, pads a series to the length of the others and leaves a copy
 * untouched while the original grows.
 */
#include "core/plot/plotsamples.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace ostrel;

// The samples kept for the plot, and the min/max per pixel column it is drawn from.
class TestPlotSamples : public QObject
{
    Q_OBJECT

private slots:
    void shouldDecimateAsTheBruteForceDoes_data();
    void shouldDecimateAsTheBruteForceDoes();
    void shouldDropTheOldestBeyondTheCapacity();
    void shouldKeepEightSeriesAndPadLateOnes();
    void shouldKeepACopyAsItWasWhileCollectingGoesOn();
};

namespace {

// Scans from first up to but not including last; an empty span or one of gaps alone returns an
// empty range, which is what a column with nothing to draw must give.
ValueRange bruteRange(const std::vector<double> &values, qsizetype first, qsizetype last)
{
    ValueRange range;
    for (qsizetype i = first; i < last; ++i) {
        const double v = values[size_t(i)];
        // NaN must not get in: std::min keeps its first argument when the comparison is false, so
        // a leading NaN would stay as the minimum.
        if (std::isnan(v))
            continue;
        if (range.isEmpty()) {
            range.min = range.max = v;
        } else {
            range.min = std::min(range.min, v);
            range.max = std::max(range.max, v);
        }
    }
    return range;
}

} // namespace

void TestPlotSamples::shouldDecimateAsTheBruteForceDoes_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("columns");
    QTest::addColumn<double>("nanShare");
    QTest::newRow("fewer samples than columns") << 300 << 800 << 0.0;
    QTest::newRow("a block exactly") << int(SampleColumn::kBlockSamples) << 7 << 0.0;
    QTest::newRow("many blocks, odd width") << 250'000 << 1'023 << 0.0;
    QTest::newRow("gaps of lines without this series") << 50'000 << 640 << 0.3;
    QTest::newRow("almost all gaps") << 20'000 << 333 << 0.999;
}

void TestPlotSamples::shouldDecimateAsTheBruteForceDoes()
{
    QFETCH(int, samples);
    QFETCH(int, columns);
    QFETCH(double, nanShare);
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    QRandomGenerator random(20261225);
    SampleColumn column;
    std::vector<double> reference;
    for (int i = 0; i < samples; ++i) {
        const double v =
            random.bounded(1.0) < nanShare ? std::nan("") : random.bounded(2000.0) - 1000.0;
        column.append(v);
        reference.push_back(v);
    }
    // Uneven boundaries, as time of arrival makes them, some columns empty.
    std::vector<qsizetype> boundaries;
    // One more boundary than columns: column c runs from boundary c to c + 1, the end not
    // included. bounded leaves its limit out, hence samples + 1.
    for (int c = 0; c <= columns; ++c)
        boundaries.push_back(qsizetype(random.bounded(samples + 1)));
    std::sort(boundaries.begin(), boundaries.end());
    // Set after the sort, which they cannot upset: no boundary is below 0 or above samples. The
    // columns then cover every sample.
    boundaries.front() = 0;
    boundaries.back() = samples;

    const std::vector<ValueRange> ranges = decimate(column, boundaries);
    QCOMPARE(ranges.size(), size_t(columns));
    for (int c = 0; c < columns; ++c) {
        const ValueRange expected =
            bruteRange(reference, boundaries[size_t(c)], boundaries[size_t(c) + 1]);
        QVERIFY2(ranges[size_t(c)] == expected, qPrintable(QString::number(c)));
    }
    QVERIFY(column.range(0, samples) == bruteRange(reference, 0, samples));
}

void TestPlotSamples::shouldDropTheOldestBeyondTheCapacity()
{
    PlotSamples samples;
    samples.setCapacityRows(4 * SampleColumn::kBlockSamples);
    const qsizetype total = 10 * SampleColumn::kBlockSamples + 17;
    for (qsizetype i = 0; i < total; ++i)
        QVERIFY(samples.addRow({{QString(), double(i)}}, double(i) * 10));
    QVERIFY(samples.rowCount() <= samples.capacityRows());
    // The count may fall below the capacity, but by less than one block.
    QVERIFY(samples.rowCount() > samples.capacityRows() - SampleColumn::kBlockSamples);
    QCOMPARE(samples.dropped() + samples.rowCount(), total);
    // What is kept is the newest, in order, with its times.
    for (qsizetype i = 0; i < samples.rowCount(); ++i) {
        // firstIndex is the number, counted from the first row ever added, of the row now at 0;
        // value and time were both made from that number.
        QCOMPARE(samples.series(0).at(i), double(samples.firstIndex() + i));
        QCOMPARE(samples.times().at(i), double(samples.firstIndex() + i) * 10);
    }
    QCOMPARE(samples.series(0).range(0, samples.rowCount()).max, double(total - 1));
}

void TestPlotSamples::shouldKeepEightSeriesAndPadLateOnes()
{
    PlotSamples samples;
    QVERIFY(samples.addRow({{QString(), 1}}, 0));
    QVERIFY(samples.addRow({{"a", 2}, {"b", 3}}, 1));
    for (int s = 0; s < 10; ++s)
        (void)samples.addRow({{QStringLiteral("s%1").arg(s), double(s)}}, 2);
    // The series are 1, a, b and s0 to s4, which makes eight. s5 to s9 find no room and add no
    // row, so the rows are 1 + 1 + 5 = 7.
    QCOMPARE(samples.seriesCount(), kMaxPlotSeries);
    QCOMPARE(samples.seriesName(0), QStringLiteral("1"));
    QCOMPARE(samples.seriesName(1), QStringLiteral("a"));
    QCOMPARE(samples.seriesName(7), QStringLiteral("s4"));
    // A line whose every series found no room adds nothing.
    QVERIFY(!samples.addRow({{"s9", 9}}, 3));
    QCOMPARE(samples.rowCount(), 7);
    QVERIFY(std::isnan(samples.series(1).at(0)));
    QCOMPARE(samples.series(1).at(1), 2.0);
    QVERIFY(std::isnan(samples.series(7).at(5)));
    QCOMPARE(samples.series(7).at(6), 4.0);
    for (int s = 0; s < samples.seriesCount(); ++s)
        QCOMPARE(samples.series(s).size(), samples.rowCount());
}

void TestPlotSamples::shouldKeepACopyAsItWasWhileCollectingGoesOn()
{
    PlotSamples samples;
    samples.setCapacityRows(4 * SampleColumn::kBlockSamples);
    // Ends inside a block, so the copy shares the block that collecting goes on writing.
    const qsizetype kept = 3 * SampleColumn::kBlockSamples + 100;
    for (qsizetype i = 0; i < kept; ++i)
        QVERIFY(samples.addRow({{QString(), double(i)}}, double(i)));
    // Nothing has been dropped yet: three blocks and 100 rows are within the four blocks of
    // capacity.
    const PlotSamples copy = samples;
    // The new values are negative, so one written into the copy's rows would show there, at the
    // latest in its minimum of 0.
    for (qsizetype i = kept; i < 2 * kept; ++i)
        QVERIFY(samples.addRow({{QString(), -double(i)}, {"late", 1}}, double(i)));
    QCOMPARE(copy.rowCount(), kept);
    QCOMPARE(copy.seriesCount(), 1);
    QCOMPARE(copy.dropped(), 0);
    for (qsizetype i = 0; i < kept; ++i) {
        QCOMPARE(copy.series(0).at(i), double(i));
        QCOMPARE(copy.times().at(i), double(i));
    }
    QCOMPARE(copy.series(0).range(0, kept).max, double(kept - 1));
    QCOMPARE(copy.series(0).range(0, kept).min, 0.0);
    // And the original has gone on as if there were no copy.
    QVERIFY(samples.dropped() > 0);
    QCOMPARE(samples.seriesCount(), 2);
    QCOMPARE(samples.firstIndex() + samples.rowCount(), 2 * kept);
    const qsizetype last = samples.rowCount() - 1;
    QCOMPARE(samples.series(0).at(last), -double(2 * kept - 1));
    // Less firstIndex, a number counted from the start becomes a row. The rows on either side of
    // the moment of copying hold kept - 1 and -kept, so the join has no break.
    QCOMPARE(samples.series(0).at(kept - samples.firstIndex()), -double(kept));
    QCOMPARE(samples.series(0).at(kept - 1 - samples.firstIndex()), double(kept - 1));
}

QTEST_GUILESS_MAIN(TestPlotSamples)
#include "tst_plotsamples.moc"
