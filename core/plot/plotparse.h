#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>

namespace ostrel {

// The most series one plot shows: beyond eight colours a legend stops being readable.
constexpr int kMaxPlotSeries = 8;

// One number found on a line. A bare number (an empty `name`) takes its series from its
// `position`: its place, from 1, among the line's bare fields, numbers or not, so that a field
// that is no number leaves a gap in its own series and moves no other. A bare one without a
// position comes after the bare one before it; a named one has none.
struct PlotField
{
    QString name;
    double value = 0;
    int position = 0;

    bool operator==(const PlotField &other) const
    {
        return name == other.name && value == other.value && position == other.position;
    }
};

// The numbers of one whole line, in order, at most kMaxPlotSeries of them and none beyond the
// kMaxPlotSeries-th bare field. Bare fields are separated by commas, blanks, tabs or semicolons;
// "name=value" and "name:value" (also with a blank after the sign) name theirs. A field that is
// no number is passed over, and counts as a bare field all the same.
QList<PlotField> parsePlotLine(QStringView line);

// A number as firmware prints one: an optional sign, digits with an optional point, an optional
// exponent, and then an optional unit of letters (3.3V, 25C, 12ms, 9.8m/s, 50%) that is not
// part of the value; or a hex literal (0x1F) of up to 16 digits. Infinity, NaN and magnitudes
// beyond 1e300 are refused, so nothing unplottable gets in.
[[nodiscard]] bool parsePlotNumber(QStringView text, double *value);

// Makes whole lines of text that arrives in pieces of any size. CR LF, a lone LF and a lone CR
// each end one line, also when the CR and the LF come in different pieces.
class LineSplitter
{
public:
    // A line without an end longer than this is not a board's measurement: it is dropped up
    // to its end rather than held without bound.
    static constexpr qsizetype kMaxLineChars = 4096;

    void feed(QStringView text, const std::function<void(QStringView line)> &onLine);
    // How many line ends feeding `text` would meet.
    qsizetype countEnds(QStringView text) const;
    void clear();

private:
    QString m_partial;
    bool m_afterCr = false;
    bool m_overlong = false;
};

} // namespace ostrel
