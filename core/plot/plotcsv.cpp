/*
 * Builds CSV text in one byte buffer and hands it to the device whenever the buffer passes the
 * chunk size. The header goes in first and each row is appended after it, so memory stays bounded
 * however many rows there are. A failed write stops the export, and what was written before it
 * stays in the device.
 */
#include "core/plot/plotcsv.h"

#include "core/plot/plotsamples.h"

#include <QIODevice>
#include <QLocale>

#include <cmath>

namespace ostrel {
namespace {

// A write of about this size at a time: large enough to be cheap, small enough to stay small.
constexpr qsizetype kChunkBytes = 256 * 1024;

QByteArray csvField(const QString &text)
{
    if (!text.contains(u'"') && !text.contains(u','))
        return text.toUtf8();
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return '"' + quoted.toUtf8() + '"';
}

void appendRow(const PlotSamples &samples, qsizetype row, QByteArray &chunk)
{
    chunk += QByteArray::number(samples.firstIndex() + row);
    chunk += ',';
    chunk += QByteArray::number(samples.times().at(row) / 1000.0, 'f', 6);
    for (int s = 0; s < samples.seriesCount(); ++s) {
        chunk += ',';
        const double value = samples.series(s).at(row);
        // The comma is already in, so a gap leaves an empty field and later columns keep their
        // place.
        if (!std::isnan(value))
            chunk += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
    }
    chunk += "\r\n";
}

} // namespace

bool writePlotCsv(const PlotSamples &samples, QIODevice &out, QString *error)
{
    QByteArray chunk = "index,time_s";
    for (int s = 0; s < samples.seriesCount(); ++s)
        chunk += ',' + csvField(samples.seriesName(s));
    chunk += "\r\n";
    // Runs one pass beyond the last row to write what is left; with no rows, that pass writes the
    // header alone.
    for (qsizetype row = 0; row <= samples.rowCount(); ++row) {
        if (row < samples.rowCount())
            appendRow(samples, row, chunk);
        if (chunk.size() < kChunkBytes && row < samples.rowCount())
            continue;
        if (out.write(chunk) != chunk.size()) {
            *error = out.errorString();
            return false;
        }
        chunk.clear();
    }
    return true;
}

} // namespace ostrel
