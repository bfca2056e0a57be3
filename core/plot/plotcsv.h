#pragma once

#include <QString>

#include <functional>

class QIODevice;

namespace ostrel {

class PlotSamples;

// Writes every kept sample as CSV: its index since the plot opened, its time of arrival in
// seconds, and one column per series, empty where a line had no value for it. Values come out
// in the shortest form that reads back as the same number. Between writes it asks goOn, when
// given, and gives up with an empty reason when it says no.
[[nodiscard]] bool writePlotCsv(const PlotSamples &samples, QIODevice &out, QString *error,
                                const std::function<bool()> &goOn = {});

} // namespace ostrel
