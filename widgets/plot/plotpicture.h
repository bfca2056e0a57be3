#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QString>

namespace ostrel {

// One line of a picture's legend.
struct LegendEntry
{
    QString name;
    QColor color;
};

// The view's picture with its legend under it: a swatch and the name of each entry, in rows as
// wide as the picture, in `font`. Without entries, the view alone.
QImage withLegend(const QImage &view, const QList<LegendEntry> &entries, const QFont &font);

} // namespace ostrel
