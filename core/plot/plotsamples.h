#pragma once

#include "core/plot/plotparse.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

namespace ostrel {

// The lowest and highest value in a span of samples; both NaN when the span holds none.
struct ValueRange
{
    double min = std::numeric_limits<double>::quiet_NaN();
    double max = std::numeric_limits<double>::quiet_NaN();

    bool isEmpty() const { return min != min; }
    void include(double value);
    void include(const ValueRange &other);
    bool operator==(const ValueRange &other) const;
};

// One series of numbers kept in blocks that know their own range, so the range of a million
// samples is a walk over a thousand blocks, and the oldest go a block at a time. NaN marks a
// line that had no value for this series.
class SampleColumn
{
public:
    static constexpr qsizetype kBlockSamples = 1024;
    // Each block also knows the range of each of its parts, so a span that starts or ends
    // inside a block costs at most a part's worth of single samples at each end.
    static constexpr qsizetype kPartSamples = 32;

    qsizetype size() const { return m_size; }
    double at(qsizetype i) const;
    void append(double value);
    void dropFrontBlock();
    void clear();

    ValueRange range(qsizetype first, qsizetype last) const;
    // The first sample, from `first` on, not below `value`: the column must be ascending.
    qsizetype lowerBound(double value) const;

private:
    struct Block
    {
        std::array<double, kBlockSamples> values;
        std::array<ValueRange, kBlockSamples / kPartSamples> parts;
        ValueRange range;
    };
    // Shared with the copies a save takes, and copied before a write while shared: a copy of a
    // million samples costs a thousand pointers, and the copy stays as it was.
    std::deque<std::shared_ptr<Block>> m_blocks;
    qsizetype m_size = 0;
};

// Min and max of each span between neighbouring boundaries: boundaries are sample indices,
// ascending, one more than the columns. Drawing one vertical stroke per pixel column from these
// looks the same as drawing every sample, at a cost that depends on the width, not the count.
std::vector<ValueRange> decimate(const SampleColumn &column,
                                 const std::vector<qsizetype> &boundaries);

// Every sample collected for the plot: one row per line that had a number, with its time of
// arrival and a value or NaN per series. Beyond the capacity the oldest rows go, and
// dropped() says how many went. A copy shares the blocks, so it costs what the count of blocks
// costs, and it can be read on another thread while this one goes on collecting.
class PlotSamples
{
public:
    // A million rows for the widest view, and a block of slack.
    static constexpr qsizetype kDefaultCapacityRows = 1'000'000 + 2 * SampleColumn::kBlockSamples;

    void setCapacityRows(qsizetype rows)
    {
        m_capacityRows = qMax(rows, 2 * SampleColumn::kBlockSamples);
    }
    qsizetype capacityRows() const { return m_capacityRows; }

    // Adds one row; false when the line had no value for any series there is room for.
    bool addRow(const QList<PlotField> &fields, double timeMs);
    void clear();

    int seriesCount() const { return int(m_series.size()); }
    QString seriesName(int series) const { return m_names.at(series); }
    const SampleColumn &series(int series) const { return m_series.at(series); }
    const SampleColumn &times() const { return m_times; }

    qsizetype rowCount() const { return m_times.size(); }
    // The index, counted since the start, of the oldest row kept.
    qint64 firstIndex() const { return m_dropped; }
    qint64 dropped() const { return m_dropped; }

private:
    int seriesFor(const QString &name);

    QStringList m_names;
    std::deque<SampleColumn> m_series; // growing a deque never moves a column
    SampleColumn m_times;
    qint64 m_dropped = 0;
    qsizetype m_capacityRows = kDefaultCapacityRows;
    std::vector<double> m_row; // scratch, one value per series
    // The series of the n-th bare field of a line, once known: most lines are bare numbers,
    // and naming them for every line would cost more than the rest of the line.
    static_assert(kMaxPlotSeries == 8);
    int m_bareSeries[kMaxPlotSeries] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// Decoded text in, plotted rows out: lines made whole, parsed and stored.
class PlotFeed
{
public:
    // Returns how many rows the text added.
    qsizetype addText(QStringView text, double timeMs) { return addText(text, timeMs, timeMs); }
    // Text that came in one read, after the one at fromMs: the lines it ends are timed evenly
    // over the time between, the last at toMs, as they came over the line. A read brings several
    // lines when the port gathers or the window was busy, and one time for all of them would
    // draw them as a vertical step.
    qsizetype addText(QStringView text, double fromMs, double toMs);
    void clear();

    PlotSamples &samples() { return m_samples; }
    const PlotSamples &samples() const { return m_samples; }

private:
    LineSplitter m_lines;
    PlotSamples m_samples;
};

} // namespace ostrel
