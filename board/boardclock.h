#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QString>

namespace ostrel::board {

// The time code: yyyymmddhhmmss and the weekday, 16 decimal digits.
constexpr int kTimeCodeLength = 16;

// Monday 1 to Sunday 7, as in the time code and in QDate::dayOfWeek().
constexpr int kMonday = 1;
constexpr int kSunday = 7;

// The board's real-time clock: a date, a time of day and a weekday of its own, as a board RTC
// keeps them; a time code sets all three and each tick moves them on.
class BoardClock
{
public:
    BoardClock() = default;
    BoardClock(QDate date, int secondOfDay, int weekday);

    // The PC's local wall time, read once, as the board's clock before any time code arrives.
    static BoardClock fromLocalTime(const QDateTime &now);

    // Takes the clock from a 16-digit time code (yyyymmddhhmmss + weekday 01..07). A code that
    // names no real date or time leaves the clock as it was.
    [[nodiscard]] bool setFromTimeCode(QByteArrayView code, QString *error = nullptr);

    void advanceSeconds(qint64 seconds);

    // One line as the board prints it, e.g. "2011-03-06 09:05:03 周日\r\n" (UTF-8).
    QByteArray line() const;

    QDate date() const { return m_date; }
    int secondOfDay() const { return m_secondOfDay; }
    int weekday() const { return m_weekday; }

private:
    QDate m_date{2000, 1, 1};
    int m_secondOfDay = 0;
    // Kept apart from the date: the board trusts the weekday it was given, like a real RTC.
    int m_weekday = 6;
};

} // namespace ostrel::board
