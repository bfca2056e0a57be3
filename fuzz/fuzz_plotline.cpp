// The plot's reading of what a board prints: lines made whole from reads of any size, and the
// numbers found on each.
#include "core/plot/plotparse.h"
#include "core/plot/plotsamples.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace ostrel;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void checkLine(QStringView line)
{
    const QList<PlotField> fields = parsePlotLine(line);
    check(fields.size() <= kMaxPlotSeries);
    int lastPlace = 0;
    for (const PlotField &field : fields) {
        // Nothing the scale can't span gets in.
        check(std::isfinite(field.value) && std::abs(field.value) <= 1e300);
        if (field.name.isEmpty()) {
            // Bare numbers keep their places, in order, within the series there are.
            check(field.position > lastPlace && field.position <= kMaxPlotSeries);
            lastPlace = field.position;
        } else {
            check(field.position == 0);
        }
    }
    // A number written out in full reads back as itself, with a unit after it too.
    for (const PlotField &field : fields) {
        double back = 0;
        const QString text = QString::number(field.value, 'g', 17);
        check(parsePlotNumber(text, &back) && back == field.value);
        check(parsePlotNumber(text + QStringLiteral("mV"), &back) && back == field.value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // The first byte cuts the text into reads, as a port's reads cut a board's output anywhere.
    const qsizetype piece = size > 0 ? 1 + data[0] % 64 : 1;
    LineSplitter splitter;
    qsizetype lines = 0;
    for (qsizetype at = 0; at < text.size(); at += piece) {
        splitter.feed(QStringView(text).mid(at, piece), [&](QStringView line) {
            check(line.size() <= LineSplitter::kMaxLineChars);
            check(!line.contains(u'\n') && !line.contains(u'\r'));
            checkLine(line);
            ++lines;
        });
    }
    PlotFeed feed;
    const qsizetype rows = feed.addText(text, 0, 100);
    check(rows <= lines);
    check(feed.samples().seriesCount() <= kMaxPlotSeries);
    check(feed.samples().rowCount() == rows);
    // Spread over the read's time, in order: the time axis finds rows by a binary search.
    double last = 0;
    for (qsizetype row = 0; row < rows; ++row) {
        const double time = feed.samples().times().at(row);
        check(time >= last && time <= 100);
        last = time;
    }
    return 0;
}
