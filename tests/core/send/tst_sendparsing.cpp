/*
 * Feeds tables of texts to parseHexByte() and parsePeriodMs() and checks which ones yield a value.
 * Qt Test runs a slot once per row of the slot with the same name plus "_data", and QFETCH finds a
 * column by its name, so both names have to change together. Accepting tests compare the number
 * inside the returned optional, and refusing tests check that the optional is empty. Nothing here
 * needs an event loop, so the main function creates no application object.
 */
#include "core/send/sendparsing.h"

#include <QTest>

#include <limits>

using namespace ostrel;

// The texts the send box and the period box accept, as pure functions.
class TestSendParsing : public QObject
{
    Q_OBJECT

private slots:
    void shouldReadOneHexByte_data();
    void shouldReadOneHexByte();
    void shouldRefuseHexText_data();
    void shouldRefuseHexText();
    void shouldReadThePeriod_data();
    void shouldReadThePeriod();
    void shouldRefuseThePeriod_data();
    void shouldRefuseThePeriod();
};

void TestSendParsing::shouldReadOneHexByte_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("lower case") << "7f" << 0x7F;
    QTest::newRow("upper case") << "7F" << 0x7F;
    QTest::newRow("mixed case") << "aB" << 0xAB;
    QTest::newRow("leading zeros") << "00A" << 0x0A;
    // More digits than a 64-bit value has room for: the value is bounded, not the length of the
    // text.
    QTest::newRow("many leading zeros") << "00000000000000000000FF" << 0xFF;
    QTest::newRow("highest") << "FF" << 0xFF;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("one digit") << "9" << 9;
}

void TestSendParsing::shouldReadOneHexByte()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    const std::optional<quint8> byte = parseHexByte(text);
    // A failed check returns from the slot, so the dereference below is not reached with an empty
    // optional.
    QVERIFY2(byte.has_value(), qPrintable(text));
    QCOMPARE(int(*byte), value);
}

void TestSendParsing::shouldRefuseHexText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("not a digit") << "G1";
    // Hexadecimal 100 is 256, one past what a quint8 holds.
    QTest::newRow("above FF") << "100";
    // An accumulator that wrapped around could end on FF here and pass for a valid byte.
    QTest::newRow("far above FF") << "FFFFFFFFFFFFFFFFFFFFFFFF";
    QTest::newRow("0x prefix") << "0x1F";
    QTest::newRow("leading blank") << " 7f";
    QTest::newRow("trailing blank") << "7f ";
    QTest::newRow("two values") << "7f 7f";
    QTest::newRow("sign") << "-1";
    // QChar::isDigit() says yes to this character, so a parser relying on it would let it through.
    QTest::newRow("full-width digit") << QStringLiteral("１");
}

void TestSendParsing::shouldRefuseHexText()
{
    QFETCH(QString, text);
    QVERIFY(!parseHexByte(text).has_value());
}

void TestSendParsing::shouldReadThePeriod_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("periodMs");
    QTest::newRow("the default") << "1000" << 1000;
    QTest::newRow("zero") << "0" << 0;
    // Blanks at the ends are allowed here, tab included, while the hex byte above refuses them.
    QTest::newRow("blanks around") << " \t50 " << 50;
    QTest::newRow("leading zeros") << "007" << 7;
    QTest::newRow("largest") << "2147483647" << std::numeric_limits<int>::max();
}

void TestSendParsing::shouldReadThePeriod()
{
    QFETCH(QString, text);
    QFETCH(int, periodMs);
    const std::optional<int> period = parsePeriodMs(text);
    QVERIFY2(period.has_value(), qPrintable(text));
    QCOMPARE(*period, periodMs);
}

void TestSendParsing::shouldRefuseThePeriod_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks only") << "   ";
    QTest::newRow("not a number") << "abc";
    QTest::newRow("negative") << "-1";
    QTest::newRow("plus sign") << "+5";
    QTest::newRow("fraction") << "1.5";
    QTest::newRow("unit") << "10ms";
    QTest::newRow("blank inside") << "1 000";
    // One more than the largest int, which the accepting table reads as its last row.
    QTest::newRow("one too large") << "2147483648";
    QTest::newRow("far too large") << "99999999999999999999999";
    QTest::newRow("hexadecimal") << "0x10";
    QTest::newRow("full-width digits") << QStringLiteral("１０");
}

void TestSendParsing::shouldRefuseThePeriod()
{
    QFETCH(QString, text);
    QVERIFY(!parsePeriodMs(text).has_value());
}

QTEST_APPLESS_MAIN(TestSendParsing)
#include "tst_sendparsing.moc"
