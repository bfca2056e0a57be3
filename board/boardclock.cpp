/*
 * Keeps a date, a second of the day and a weekday as three separate values, set from the PC's time
 * or a time code, moved on by whole seconds and printed as a line. The weekday is never checked
 * against the date: a code sets both as given and advancing shifts both by the same number of
 * days, so a mismatch stays.
 */
#include "board/boardclock.h"

#include <QTime>

namespace ostrel::board {
namespace {

constexpr int kSecondsPerDay = 24 * 60 * 60;
constexpr int kDaysPerWeek = 7;

const char *const kWeekdayNames[kDaysPerWeek] = {"周一", "周二", "周三", "周四",
                                                 "周五", "周六", "周日"};

// Checks nothing itself: the caller has to make sure of the length and the digits first.
int decimal(QByteArrayView digits, int pos, int count)
{
    int value = 0;
    for (int i = pos; i < pos + count; ++i)
        value = value * 10 + (digits[i] - '0');
    return value;
}

} // namespace

BoardClock::BoardClock(QDate date, int secondOfDay, int weekday)
    : m_date(date)
    , m_secondOfDay(secondOfDay)
    , m_weekday(weekday)
{}

BoardClock BoardClock::fromLocalTime(const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    return BoardClock(local.date(), local.time().msecsSinceStartOfDay() / 1000,
                      local.date().dayOfWeek());
}

bool BoardClock::setFromTimeCode(QByteArrayView code, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (code.size() != kTimeCodeLength)
        return fail(QStringLiteral("a time code has %1 digits, got %2 bytes")
                        .arg(kTimeCodeLength)
                        .arg(code.size()));
    for (char c : code) {
        if (c < '0' || c > '9')
            return fail(QStringLiteral("a time code has only decimal digits"));
    }
    const int year = decimal(code, 0, 4);
    const int month = decimal(code, 4, 2);
    const int day = decimal(code, 6, 2);
    const int hour = decimal(code, 8, 2);
    const int minute = decimal(code, 10, 2);
    const int second = decimal(code, 12, 2);
    const int weekday = decimal(code, 14, 2);
    // QDate knows leap years and has no year 0, so 20110229 and a year of 0000 are both refused
    // here.
    if (!QDate::isValid(year, month, day))
        return fail(QStringLiteral("no such date"));
    if (!QTime::isValid(hour, minute, second))
        return fail(QStringLiteral("no such time of day"));
    if (weekday < kMonday || weekday > kSunday)
        return fail(QStringLiteral("the weekday runs from 01 (Monday) to 07 (Sunday)"));

    // Assigned only after the last check, so the three fields change together or not at all.
    m_date = QDate(year, month, day);
    m_secondOfDay = (hour * 60 + minute) * 60 + second;
    m_weekday = weekday;
    return true;
}

void BoardClock::advanceSeconds(qint64 seconds)
{
    const qint64 total = m_secondOfDay + seconds;
    qint64 days = total / kSecondsPerDay;
    qint64 rest = total % kSecondsPerDay;
    // Division rounds toward zero, so going back leaves a negative rest: one second before
    // 00:00:00 gives days 0 and rest -1, which becomes 86399 on the day before.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    m_date = m_date.addDays(days);
    m_secondOfDay = int(rest);
    // Counts from 0 for Monday. Adding 7 before the second % keeps steps back in range: Monday
    // with days -1 gives -1, then 6, which is stored as 7, Sunday.
    const qint64 weekdayIndex =
        ((m_weekday - 1 + days) % kDaysPerWeek + kDaysPerWeek) % kDaysPerWeek;
    m_weekday = int(weekdayIndex) + 1;
}

QByteArray BoardClock::line() const
{
    const int hour = m_secondOfDay / 3600;
    const int minute = m_secondOfDay / 60 % 60;
    const int second = m_secondOfDay % 60;
    // Only ASCII is formatted here; the weekday's bytes are appended afterwards, since Latin-1
    // can't hold those names.
    QByteArray text = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d ", m_date.year(),
                                        m_date.month(), m_date.day(), hour, minute, second)
                          .toLatin1();
    text += kWeekdayNames[m_weekday - 1];
    text += "\r\n";
    return text;
}

} // namespace ostrel::board
