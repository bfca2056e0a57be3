#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>

namespace ostrel {

// The most series one plot shows: beyond eight colours a legend stops being readable.
constexpr int kMaxPlotSeries = 8;

// One number found on a line. `name` is empty for a bare number, which takes its series from
// its place among the bare numbers of the line.
struct PlotField
{
    QString name;
    double value = 0;

    bool operator==(const PlotField &other) const
    {
        return name == other.name && value == other.value;
    }
};

// The numbers of one whole line, in order, at most kMaxPlotSeries of them. Bare numbers are
// separated by commas, blanks, tabs or semicolons; "name=value" and "name:value" (also with a
// blank after the sign) name theirs. Anything that is not a whole number is passed over.
QList<PlotField> parsePlotLine(QStringView line);

// A whole decimal number: an optional sign, digits with an optional point, an optional
// exponent. Infinity, NaN, hex and magnitudes beyond 1e300 are refused, so nothing unplottable
// gets in.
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
    void clear();

private:
    QString m_partial;
    bool m_afterCr = false;
    bool m_overlong = false;
};

} // namespace ostrel
