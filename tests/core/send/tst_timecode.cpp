/*
 * Checks the texts built from a date and time: the notice for people, the sixteen-digit code and
 * the weekday code inside it. The clock reading is an argument, so fixed dates give fixed results,
 * and the boundary tests pass one reading to both timeUpdateNotice() and timeCode() to show that
 * they agree on it. The instructions are compared in full with their expected text.
 */
#include "core/buildconfig.h"
#include "core/texts.h"
#include "core/send/timecode.h"

#include <QTest>

using namespace ostrel;

namespace {

// The part of the notice that does not depend on the time. It is compared character for character,
// full-width punctuation included.
const QString kNotice = QStringLiteral(
    "时间已经更新，并通过串口发送，并接收返回值，返回值应等于发送区的值，如果返回值不正确，"
    "请检查下位机程序和波特率是否正确！");

QDateTime at(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms));
}

} // namespace

// The time code, the notice and the instructions, as pure functions of one clock reading.
class TestTimeCode : public QObject
{
    Q_OBJECT

private slots:
    void shouldFormatTheExample();
    void shouldCodeTheWeekday_data();
    void shouldCodeTheWeekday();
    void shouldAgreeAtDayBoundaries_data();
    void shouldAgreeAtDayBoundaries();
    void shouldWriteTheInstructions();
};

void TestTimeCode::shouldFormatTheExample()
{
    const QDateTime now = at(2011, 3, 6, 9, 5, 3); // a Sunday
    // Hour, minute, month and day stand without leading zeros in the notice, and two blanks
    // separate time and date.
    QCOMPARE(timeUpdateNotice(now),
             QStringLiteral("9时5分3秒  2011年3月6日\r\n") + kNotice + QStringLiteral("\r\n"));
    // Reads as 2011 03 06 09 05 03 07: a four-digit year, five fields padded to two digits, then
    // the weekday, 07 for Sunday.
    QCOMPARE(timeCode(now), QStringLiteral("2011030609050307"));
}

void TestTimeCode::shouldCodeTheWeekday_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("code");
    // Seven days in a row, so each weekday comes once. Monday counts as 01 and Sunday as 07, not
    // 00.
    QTest::newRow("Monday") << QDate(2011, 3, 7) << "01";
    QTest::newRow("Tuesday") << QDate(2011, 3, 8) << "02";
    QTest::newRow("Wednesday") << QDate(2011, 3, 9) << "03";
    QTest::newRow("Thursday") << QDate(2011, 3, 10) << "04";
    QTest::newRow("Friday") << QDate(2011, 3, 11) << "05";
    QTest::newRow("Saturday") << QDate(2011, 3, 12) << "06";
    QTest::newRow("Sunday") << QDate(2011, 3, 13) << "07";
}

void TestTimeCode::shouldCodeTheWeekday()
{
    QFETCH(QDate, date);
    QFETCH(QString, code);
    QCOMPARE(weekdayCode(date), code);
    const QString full = timeCode(QDateTime(date, QTime(12, 0, 0)));
    // Four digits of year, ten for month to second and two for the weekday. The fixed length shows
    // that no field lost its padding.
    QCOMPARE(full.size(), 16);
    QVERIFY(full.endsWith(code));
}

void TestTimeCode::shouldAgreeAtDayBoundaries_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("code");
    QTest::newRow("midnight, Monday") << at(2011, 3, 7, 0, 0, 0) << "0时0分0秒  2011年3月7日"
                                      << "2011030700000001";
    QTest::newRow("last second of a Sunday")
        << at(2011, 3, 13, 23, 59, 59) << "23时59分59秒  2011年3月13日"
        << "2011031323595907";
    // Milliseconds are cut off, not rounded: rounding 59.999 up would move the code to Monday
    // 00:00:00.
    QTest::newRow("last millisecond of a Sunday")
        << at(2011, 3, 13, 23, 59, 59, 999) << "23时59分59秒  2011年3月13日"
        << "2011031323595907";
    QTest::newRow("last second of a year, Saturday")
        << at(2011, 12, 31, 23, 59, 59) << "23时59分59秒  2011年12月31日"
        << "2011123123595906";
    // The 29th has to survive as it is, with 03 for Wednesday.
    QTest::newRow("leap day, Wednesday")
        << at(2012, 2, 29, 10, 20, 30) << "10时20分30秒  2012年2月29日"
        << "2012022910203003";
}

void TestTimeCode::shouldAgreeAtDayBoundaries()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, firstLine);
    QFETCH(QString, code);
    QCOMPARE(timeUpdateNotice(now),
             firstLine + QStringLiteral("\r\n") + kNotice + QStringLiteral("\r\n"));
    QCOMPARE(timeCode(now), code);
}

void TestTimeCode::shouldWriteTheInstructions()
{
    // The address constant holds UTF-8 bytes and is converted before the join; the line break
    // after it is CR LF.
    QCOMPARE(
        texts::instructions(),
        QStringLiteral("Quenlar ") + QString::fromUtf8(buildconfig::kMakerUrl)
            + QStringLiteral("\r\n该软件是为Quenlar产品专门设计，不完全等同于其他串口调试软件，"
                             "但基本使用原理和方法相同，欢迎到论坛对此软件提出宝贵意见和建议!"));
}

QTEST_APPLESS_MAIN(TestTimeCode)
#include "tst_timecode.moc"
