/*
 * Formats a moment as the digits that set the board's clock, and as the notice for the user. Each
 * field is zero-padded, since the digits run together with no separators.
 */
#include "core/send/timecode.h"

#include "core/texts.h"

#include <QLatin1Char>
#include <QTime>

namespace ostrel {

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

QString twoDigits(int value)
{
    // Two is the least width, not a limit: 7 gives "07", but 123 would stay whole.
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString weekdayCode(const QDate &date)
{
    return twoDigits(date.dayOfWeek()); // Qt counts Monday as 1 up to Sunday as 7, as the board
}

QString timeCode(const QDateTime &now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    // For a Monday at 09:03:07 the last eight digits are 09030701.
    return QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')) + twoDigits(date.month())
           + twoDigits(date.day()) + twoDigits(time.hour()) + twoDigits(time.minute())
           + twoDigits(time.second()) + weekdayCode(date);
}

QString timeUpdateNotice(const QDateTime &now)
{
    return texts::timeAndDateText(now) + kLineEnd + texts::kTimeNotice + kLineEnd;
}

} // namespace ostrel
