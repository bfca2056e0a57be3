/*
 * Puts texts through parseHexList and checks that the HexList it returns holds either bytes or a
 * refusal, not both. Two tables of rows feed two tests, one for each outcome. Refusals are
 * compared as whole messages, so the position and the character they name are checked too.
 */
#include "core/send/hexlist.h"

#include "core/texts.h"

#include <QTest>

using namespace ostrel;

// The lists of bytes a hex-mode send line takes, and why the rest are refused.
class TestHexList : public QObject
{
    Q_OBJECT

private slots:
    void shouldReadTheBytes_data();
    void shouldReadTheBytes();
    void shouldRefuseSayingWhereAndWhy_data();
    void shouldRefuseSayingWhereAndWhy();
};

void TestHexList::shouldReadTheBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray three("\x01\x02\xAB", 3);
    QTest::newRow("blanks") << "01 02 AB" << three;
    QTest::newRow("run together") << "0102AB" << three;
    QTest::newRow("prefixed with commas") << "0x01,0x02,0xAB" << three;
    QTest::newRow("mixed separators") << " 01;\t0x02 ,, ab ;" << three;
    QTest::newRow("lower case") << "0x01 0X02 0xab" << three;
    QTest::newRow("prefix on a run") << "0x0102AB" << three;
    QTest::newRow("full-width separators") << u"01，02；AB"_qs << three;
    // Built by length, since a C string that starts with a zero byte would come out empty.
    QTest::newRow("one byte") << "00" << QByteArray(1, '\0');
    // The 22 digits make 11 bytes, and both cases of a to f must give the same values.
    QTest::newRow("every digit") << "0123456789abcdefABCDEF"
                                 << QByteArray::fromHex("0123456789abcdefabcdef");
}

void TestHexList::shouldReadTheBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const HexList list = parseHexList(text);
    // A failed QVERIFY returns from the test, so the next line never dereferences missing bytes.
    QVERIFY(list.bytes);
    QCOMPARE(*list.bytes, bytes);
    QVERIFY(list.refusal.isEmpty());
}

void TestHexList::shouldRefuseSayingWhereAndWhy_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("empty") << "" << texts::kHexListEmptyReason;
    QTest::newRow("only separators") << " ,; " << texts::kHexListEmptyReason;
    // Positions count from 1, and an odd run is told by its start, prefix included: in 0x01,0x2
    // the second item begins at 6.
    QTest::newRow("odd digits") << "01 2" << texts::kHexListOddDigitsReason.arg(4);
    QTest::newRow("odd run") << "0102A" << texts::kHexListOddDigitsReason.arg(1);
    QTest::newRow("odd after prefix") << "0x01,0x2" << texts::kHexListOddDigitsReason.arg(6);
    // A wrong character is told by its own place: G is the fifth character, after the good digit
    // 0.
    QTest::newRow("no hex digit") << "01 0G" << texts::kHexListNotDigitReason.arg(5).arg("G");
    QTest::newRow("text") << "help" << texts::kHexListNotDigitReason.arg(1).arg("h");
    QTest::newRow("bare prefix") << "01 0x" << texts::kHexListBarePrefixReason.arg(4);
    QTest::newRow("two prefixes") << "0x0x01" << texts::kHexListNotDigitReason.arg(4).arg("x");
    // The emoji takes two UTF-16 units, yet the message must quote it whole.
    QTest::newRow("counted in characters")
        << u"😀 01"_qs << texts::kHexListNotDigitReason.arg(1).arg(u"😀"_qs);
    QTest::newRow("after an emoji")
        << u"01,😀"_qs << texts::kHexListNotDigitReason.arg(4).arg(u"😀"_qs);
    QTest::newRow("minus") << "-1" << texts::kHexListNotDigitReason.arg(1).arg("-");
}

void TestHexList::shouldRefuseSayingWhereAndWhy()
{
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    const HexList list = parseHexList(text);
    QVERIFY(!list.bytes);
    QCOMPARE(list.refusal, refusal);
}

QTEST_APPLESS_MAIN(TestHexList)
#include "tst_hexlist.moc"
