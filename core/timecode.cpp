/*
 * Formats a given moment in two ways, as a digits-only code of fixed field order and as a notice
 * for people, and also builds the instructions text. The clock is never read here: the caller
 * passes the time, so giving both functions the same value keeps code and notice in agreement.
 */
#include "core/timecode.h"

#include "core/buildconfig.h"

#include <QLatin1Char>
#include <QTime>

namespace ostrel {

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

QString twoDigits(int value)
{
    // Two is a minimum width: 7 becomes 07, but a longer number is not cut.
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
    // A Monday, 1 January 2024, at 09:07:02 gives 2024010109070201: four digits for the year, then
    // two per field.
    return QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')) + twoDigits(date.month())
           + twoDigits(date.day()) + twoDigits(time.hour()) + twoDigits(time.minute())
           + twoDigits(time.second()) + weekdayCode(date);
}

QString timeUpdateNotice(const QDateTime &now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    return QStringLiteral("%1时%2分%3秒  %4年%5月%6日")
               .arg(time.hour())
               .arg(time.minute())
               .arg(time.second())
               .arg(date.year())
               .arg(date.month())
               .arg(date.day())
           + kLineEnd
           + QStringLiteral("时间已经更新，并通过串口发送，并接收返回值，返回值应等于发送区的值，"
                            "如果返回值不正确，请检查下位机程序和波特率是否正确！")
           + kLineEnd;
}

QString instructionsText()
{
    return QStringLiteral("Quenlar ") + QString::fromUtf8(buildconfig::kMakerUrl) + kLineEnd
           + QStringLiteral("该软件是为Quenlar产品专门设计，不完全等同于其他串口调试软件，"
                            "但基本使用原理和方法相同，欢迎到论坛对此软件提出宝贵意见和建议!");
}

} // namespace ostrel
