#pragma once

#include <QRect>
#include <QSize>

namespace ostrel {

// Where the windows opened beside the main one go on their screen, whose free area is
// `available`: as large as they would like, never smaller than they need unless the screen is,
// wholly inside it and centred, so that a frame round them stays on the screen too.
inline QRect centredWithin(const QRect &available, const QSize &preferred, const QSize &least)
{
    const QSize size = preferred.expandedTo(least).boundedTo(available.size());
    QRect placed(QPoint(), size);
    placed.moveCenter(available.center());
    return placed;
}

// A share of the free area, in whole pixels, for a size that grows with the screen.
inline QSize percentOf(const QRect &available, int percent)
{
    return QSize(available.width() * percent / 100, available.height() * percent / 100);
}

} // namespace ostrel
