/*
 * Checks parseDigits(), which takes a base and an upper bound, and parseDecimal(), which takes the
 * text alone. Their difference is the point of the second table: the first bounds the value and
 * lets zeros pile up, the second also bounds the length. Accepted and refused texts share one
 * table, since an empty optional as the expected value stands for a refusal.
 */
#include "core/text/digits.h"

#include <QTest>

using namespace ostrel;

// Makes the optional known to Qt's meta-type system, which test columns and QFETCH work through.
Q_DECLARE_METATYPE(std::optional<qint64>)

// The one digit parser under the settings text, the hex send and the period box.
class TestDigits : public QObject
{
    Q_OBJECT

private slots:
    void shouldParseDigitsAlone_data();
    void shouldParseDigitsAlone();
    void shouldReadDecimalOfAtMostTwelveDigits_data();
    void shouldReadDecimalOfAtMostTwelveDigits();
};

void TestDigits::shouldParseDigitsAlone_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("base");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<std::optional<qint64>>("value");
    const std::optional<qint64> none;
    QTest::newRow("decimal") << "9600" << 10 << qint64(1'000'000) << std::optional<qint64>(9600);
    QTest::newRow("leading zeros, any length")
        << "0000000000000000000042" << 10 << qint64(100) << std::optional<qint64>(42);
    // The bound is inclusive: 255 passes with a maximum of 255, and 256 in the next row does not.
    QTest::newRow("the bound itself") << "255" << 10 << qint64(255) << std::optional<qint64>(255);
    QTest::newRow("past the bound") << "256" << 10 << qint64(255) << none;
    // Must end in a refusal before the running value overflows a qint64, whose largest value has
    // 19 digits.
    QTest::newRow("far past any 64-bit value")
        << "99999999999999999999999999" << 10 << qint64(1'000'000) << none;
    QTest::newRow("hex, either case") << "fF" << 16 << qint64(255) << std::optional<qint64>(255);
    // Whether a letter counts as a digit depends on the base: f is read in base 16, a is refused
    // in base 10.
    QTest::newRow("a hex letter in decimal") << "1a" << 10 << qint64(100) << none;
    QTest::newRow("empty") << "" << 10 << qint64(100) << none;
    QTest::newRow("sign") << "-1" << 10 << qint64(100) << none;
    QTest::newRow("blank") << " 1" << 10 << qint64(100) << none;
    QTest::newRow("prefix") << "0x1" << 16 << qint64(100) << none;
    QTest::newRow("full-width digit") << QStringLiteral("１") << 10 << qint64(100) << none;
    // A decimal digit by Unicode, which QChar::isDigit() accepts, but not one of 0 to 9.
    QTest::newRow("Arabic-Indic digit") << QStringLiteral("\u0661") << 10 << qint64(100) << none;
}

void TestDigits::shouldParseDigitsAlone()
{
    QFETCH(QString, text);
    QFETCH(int, base);
    QFETCH(qint64, max);
    QFETCH(std::optional<qint64>, value);
    // Compares the optionals themselves, so a refusal where a value is due fails as well as a
    // wrong value.
    QCOMPARE(parseDigits(text, base, max), value);
}

void TestDigits::shouldReadDecimalOfAtMostTwelveDigits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<qint64>>("value");
    QTest::newRow("twelve digits") << "999999999999" << std::optional<qint64>(999'999'999'999);
    QTest::newRow("thirteen digits") << "1000000000000" << std::optional<qint64>();
    // The value is just 9600, but thirteen characters are too many. parseDigits() has no such
    // limit.
    QTest::newRow("thirteen, with a leading zero") << "0000000009600" << std::optional<qint64>();
    QTest::newRow("hex letters") << "FF" << std::optional<qint64>();
}

void TestDigits::shouldReadDecimalOfAtMostTwelveDigits()
{
    QFETCH(QString, text);
    QFETCH(std::optional<qint64>, value);
    QCOMPARE(parseDecimal(text), value);
}

QTEST_GUILESS_MAIN(TestDigits)
#include "tst_digits.moc"
