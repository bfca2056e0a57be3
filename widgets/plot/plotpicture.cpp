/*
 * Lays the legend out first, to learn how many rows it needs, then makes a taller picture and
 * paints the view and the legend into it. Layout is in logical pixels; only the image's size is in
 * device pixels.
 */
#include "widgets/plot/plotpicture.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace ostrel {
namespace {

constexpr int kMarginPx = 8;
constexpr int kSwatchPx = 12;
constexpr int kSwatchGapPx = 4;
constexpr int kEntryGapPx = 16;

} // namespace

QImage withLegend(const QImage &view, const QList<LegendEntry> &entries, const QFont &font)
{
    if (entries.isEmpty())
        return view;
    const qreal ratio = view.devicePixelRatio();
    const int width = int(view.width() / ratio);
    const QFontMetrics metrics(font);
    const int rowHeight = std::max(metrics.height(), kSwatchPx) + kSwatchGapPx;
    // Where each entry goes, in rows that wrap at the picture's width.
    QList<QPoint> places;
    int x = kMarginPx;
    int y = kMarginPx / 2;
    for (const LegendEntry &entry : entries) {
        const int entryWidth = kSwatchPx + kSwatchGapPx + metrics.horizontalAdvance(entry.name);
        // The first entry of a row never wraps, so a name wider than the picture leaves no empty
        // row. At width 200, entries 80 wide start at 8 and 104; a third would start at 200 and
        // wraps.
        if (x > kMarginPx && x + entryWidth > width - kMarginPx) {
            x = kMarginPx;
            y += rowHeight;
        }
        places.append(QPoint(x, y));
        x += entryWidth + kEntryGapPx;
    }
    // Here y is the top of the last row. Two rows of 20 give 24 + 20 + 4 = 48, or 96 device pixels
    // at ratio 2.
    const int stripHeight = y + rowHeight + kMarginPx / 2;
    QImage picture(view.width(), view.height() + int(stripHeight * ratio), QImage::Format_RGB32);
    // Must precede the painter, which takes its coordinate scale from it.
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.drawImage(QPoint(0, 0), view);
    painter.setFont(font);
    const int top = int(view.height() / ratio);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QPoint at = places.at(i) + QPoint(0, top);
        const int middle = at.y() + rowHeight / 2;
        painter.fillRect(QRect(at.x(), middle - kSwatchPx / 2, kSwatchPx, kSwatchPx),
                         entries.at(i).color);
        painter.setPen(Qt::black);
        painter.drawText(QRect(at.x() + kSwatchPx + kSwatchGapPx, at.y(), width, rowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, entries.at(i).name);
    }
    return picture;
}

} // namespace ostrel
