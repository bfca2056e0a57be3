#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace ostrel {

// The weekday as the board counts it: "01" for Monday up to "07" for Sunday.
QString weekdayCode(const QDate &date);

// The 16 digits that set the board's clock: yyyyMMddhhmmss, then the weekday code.
QString timeCode(const QDateTime &now);

// What the time update writes into the receive box: the time and date, then the notice that
// tells the user to compare the board's answer with the send box, each ending a line.
QString timeUpdateNotice(const QDateTime &now);

} // namespace ostrel
