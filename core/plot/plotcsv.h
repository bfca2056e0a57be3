#pragma once

#include <QString>

class QIODevice;

namespace ostrel {

class PlotSamples;

// Writes every kept sample as CSV: its index since the plot opened, its time of arrival in
// seconds, and one column per series, empty where a line had no value for it. Values come out
// in the shortest form that reads back as the same number.
[[nodiscard]] bool writePlotCsv(const PlotSamples &samples, QIODevice &out, QString *error);

} // namespace ostrel
