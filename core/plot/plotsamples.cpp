/*
 * Stores plot rows in columns of fixed-size blocks and answers range queries from summaries kept
 * while appending. Text is split into lines, parsed into fields and added as a row, which appends
 * one value to the time column and one to each series. All columns therefore have equal length,
 * and a row number means the same line in each of them. Old rows leave by whole blocks from every
 * column at once, which keeps that alignment.
 */
#include "core/plot/plotsamples.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

void ValueRange::include(double value)
{
    if (value != value)
        return;
    if (isEmpty()) {
        min = max = value;
        return;
    }
    min = value < min ? value : min;
    max = value > max ? value : max;
}

void ValueRange::include(const ValueRange &other)
{
    if (other.isEmpty())
        return;
    include(other.min);
    include(other.max);
}

bool ValueRange::operator==(const ValueRange &other) const
{
    // NaN equals nothing, itself included, so two empty ranges would differ without this test.
    if (isEmpty() || other.isEmpty())
        return isEmpty() == other.isEmpty();
    return min == other.min && max == other.max;
}

// The index must lie within the column; nothing here checks it. Sample 2500 is slot 452 of block
// 2.
double SampleColumn::at(qsizetype i) const
{
    return m_blocks[size_t(i / kBlockSamples)]->values[size_t(i % kBlockSamples)];
}

void SampleColumn::append(double value)
{
    // Only the last block is ever written, so it alone needs copying when another column shares
    // it; full blocks stay shared.
    if (m_size % kBlockSamples == 0)
        m_blocks.push_back(std::make_shared<Block>());
    else if (m_blocks.back().use_count() > 1)
        m_blocks.back() = std::make_shared<Block>(*m_blocks.back());
    Block &block = *m_blocks.back();
    const qsizetype offset = m_size % kBlockSamples;
    block.values[size_t(offset)] = value;
    block.parts[size_t(offset / kPartSamples)].include(value);
    block.range.include(value);
    ++m_size;
}

void SampleColumn::dropFrontBlock()
{
    if (m_blocks.empty())
        return;
    m_blocks.pop_front();
    m_size = qMax<qsizetype>(0, m_size - kBlockSamples);
}

void SampleColumn::clear()
{
    m_blocks.clear();
    m_size = 0;
}

// Takes the largest summary that fits at each step. For 1000 to 3100 it reads 24 single samples up
// to 1024, then two whole blocks up to 3072, then the last 28 singly. An empty or all-NaN span
// leaves low above high and returns an empty range.
ValueRange SampleColumn::range(qsizetype first, qsizetype last) const
{
    // Infinities to start from and std::min/max to fold with: a NaN as the second argument
    // leaves the first as it was, so gaps need no test of their own.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    first = qMax<qsizetype>(first, 0);
    last = qMin(last, m_size);
    while (first < last) {
        const qsizetype offset = first % kBlockSamples;
        const Block &block = *m_blocks[size_t(first / kBlockSamples)];
        if (offset == 0 && last - first >= kBlockSamples) {
            low = std::min(low, block.range.min);
            high = std::max(high, block.range.max);
            first += kBlockSamples;
        } else if (offset % kPartSamples == 0 && last - first >= kPartSamples) {
            const ValueRange &part = block.parts[size_t(offset / kPartSamples)];
            low = std::min(low, part.min);
            high = std::max(high, part.max);
            first += kPartSamples;
        } else {
            const qsizetype end = std::min(last, first + kPartSamples - offset % kPartSamples);
            for (qsizetype i = offset; i < offset + (end - first); ++i) {
                low = std::min(low, block.values[size_t(i)]);
                high = std::max(high, block.values[size_t(i)]);
            }
            first = end;
        }
    }
    ValueRange result;
    if (low <= high) {
        result.min = low;
        result.max = high;
    }
    return result;
}

qsizetype SampleColumn::lowerBound(double value) const
{
    qsizetype low = 0;
    qsizetype high = m_size;
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (at(middle) < value)
            low = middle + 1;
        else
            high = middle;
    }
    // Equals the size when every sample is below the value.
    return low;
}

std::vector<ValueRange> decimate(const SampleColumn &column,
                                 const std::vector<qsizetype> &boundaries)
{
    std::vector<ValueRange> ranges;
    if (boundaries.size() < 2)
        return ranges;
    ranges.reserve(boundaries.size() - 1);
    // Each span excludes its right boundary, so neighbours share no sample, and two equal
    // boundaries give an empty range.
    for (size_t c = 0; c + 1 < boundaries.size(); ++c)
        ranges.push_back(column.range(boundaries[c], boundaries[c + 1]));
    return ranges;
}

// Returns -1 for a new name once all series are taken. It must run before the row's time is
// appended, since the backfill takes its length from the time column.
int PlotSamples::seriesFor(const QString &name)
{
    const int known = int(m_names.indexOf(name));
    if (known >= 0 || m_names.size() >= kMaxPlotSeries)
        return known;
    m_names.append(name);
    m_series.emplace_back();
    // A series that starts late has no value on the rows before it.
    SampleColumn &column = m_series.back();
    for (qsizetype i = 0; i < m_times.size(); ++i)
        column.append(std::numeric_limits<double>::quiet_NaN());
    return int(m_names.size()) - 1;
}

bool PlotSamples::addRow(const QList<PlotField> &fields, double timeMs)
{
    m_row.assign(size_t(kMaxPlotSeries), std::numeric_limits<double>::quiet_NaN());
    bool any = false;
    int place = 0;
    for (const PlotField &field : fields) {
        int series = -1;
        if (!field.name.isEmpty()) {
            series = seriesFor(field.name);
        } else {
            place = field.position > 0 ? field.position : place + 1;
            if (place > kMaxPlotSeries)
                continue;
            // A reference, so the series found is remembered for later lines; a -1 is looked up
            // again next time.
            int &known = m_bareSeries[place - 1];
            if (known < 0)
                known = seriesFor(QString::number(place));
            series = known;
        }
        if (series < 0)
            continue;
        m_row[size_t(series)] = field.value;
        any = true;
    }
    if (!any)
        return false;
    m_times.append(timeMs);
    for (size_t s = 0; s < m_series.size(); ++s)
        m_series[s].append(m_row[s]);
    // With a capacity of 3000, row 3001 drops 1024 rows and leaves 1977. The dropped count grows
    // by the same amount, so each remaining row keeps its index.
    if (m_times.size() > m_capacityRows) {
        m_times.dropFrontBlock();
        for (SampleColumn &column : m_series)
            column.dropFrontBlock();
        m_dropped += SampleColumn::kBlockSamples;
    }
    return true;
}

void PlotSamples::clear()
{
    const qsizetype capacity = m_capacityRows;
    *this = PlotSamples{};
    m_capacityRows = capacity;
}

qsizetype PlotFeed::addText(QStringView text, double fromMs, double toMs)
{
    // Counted before feeding, because feeding changes the carriage-return state the count starts
    // from.
    const qsizetype ends = m_lines.countEnds(text);
    const double step = ends > 1 ? (toMs - fromMs) / double(ends) : 0;
    qsizetype ended = 0;
    qsizetype added = 0;
    m_lines.feed(text, [&](QStringView line) {
        // Four lines between 100 and 140 ms get 110, 120, 130 and 140; a single line gets the end
        // time.
        const double timeMs = toMs - double(std::max<qsizetype>(ends - ++ended, 0)) * step;
        if (m_samples.addRow(parsePlotLine(line), timeMs))
            ++added;
    });
    return added;
}

void PlotFeed::clear()
{
    m_lines.clear();
    m_samples.clear();
}

} // namespace ostrel
