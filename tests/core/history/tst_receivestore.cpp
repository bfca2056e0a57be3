/*
 * Checks what a ReceiveStore with default options promises: text, Latin-1 bytes and hex bytes go
 * in through three append calls and come out as one run of UTF-16 text. The tests hold an expected
 * string beside the store and compare it with text(), mid(), unitAt() or equals(); in the random
 * ones renderHex() gives the form hex bytes should take. Content is made to cross block ends and
 * to change kind in between, since that is where positions and conversions are hardest to keep
 * right.
 */
#include "core/history/receivestore.h"
#include "core/text/hexrender.h"

#include <QRandomGenerator>
#include <QTest>

using namespace ostrel;

class TestReceiveStore : public QObject
{
    Q_OBJECT
private slots:
    void shouldRenderHexBytes_data();
    void shouldRenderHexBytes();
    void shouldKeepTextExactly_data();
    void shouldKeepTextExactly();
    void shouldGiveAnyRangeOfMixedContent();
    void shouldCompareWithText();
    void shouldTakeLatin1BytesAsText();
};

// Latin-1 bytes appended as they are read the same as the text they stand for, in any block,
// across block ends, and after text that needed UTF-16.
void TestReceiveStore::shouldTakeLatin1BytesAsText()
{
    ReceiveStore store;
    QString expected;
    // The fixed seed gives the same appends on each run, so a failure can be repeated.
    QRandomGenerator random(15);
    for (int i = 0; i < 3000; ++i) {
        QByteArray bytes(int(random.bounded(1, 200)), Qt::Uninitialized);
        // Any of the 256 values may come up. Those from 0x80 must become U+0080 to U+00FF, and not
        // be read as UTF-8.
        for (char &b : bytes)
            b = char(random.bounded(256));
        switch (random.bounded(4)) {
        case 0:
            store.appendText(u"中"_qs);
            expected += u"中"_qs;
            break;
        case 1:
            store.appendHex(bytes.left(3));
            expected += renderHex(bytes.left(3));
            break;
        // Two of the four values end here, so about half the appends are Latin-1, broken up by hex
        // and by a character that needs UTF-16.
        default:
            store.appendLatin1(bytes);
            expected += QString::fromLatin1(bytes);
            break;
        }
    }
    QCOMPARE(store.length(), expected.size());
    QVERIFY(store.text() == expected);
    QVERIFY(store.blockCount() > 1);

    ReceiveStore plain;
    // Five bytes more than a block holds: the first block must be filled to its end before a
    // second one opens, and both stay Latin-1.
    plain.appendLatin1(QByteArray(int(ReceiveStore::kTextBlockUnits) + 5, 'x'));
    QCOMPARE(plain.blockCount(), 2);
    QCOMPARE(plain.blockInfo(0).kind, ReceiveStore::Kind::Latin1);
    QCOMPARE(plain.blockInfo(0).length, ReceiveStore::kTextBlockUnits);
    QCOMPARE(plain.blockInfo(1).kind, ReceiveStore::Kind::Latin1);
}

void TestReceiveStore::shouldRenderHexBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("three bytes") << QByteArray("\x01\xAB\x20", 3) << QString("01 AB 20 ");
    QTest::newRow("zero") << QByteArray(1, '\0') << QString("00 ");
    QTest::newRow("largest") << QByteArray(1, '\xFF') << QString("FF ");
    QTest::newRow("single digit pads") << QByteArray(1, '\x0A') << QString("0A ");
    // The length is given because a C string would end at the zero byte.
    QTest::newRow("zero and largest") << QByteArray("\x00\xFF", 2) << QString("00 FF ");
    QTest::newRow("none") << QByteArray() << QString();
}

void TestReceiveStore::shouldRenderHexBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(renderHex(bytes), shown);

    ReceiveStore store;
    store.appendHex(bytes);
    QCOMPARE(store.text(), shown);
    // Three characters a byte, the trailing space included: three bytes make 9, and an empty
    // append adds nothing.
    QCOMPARE(store.length(), 3 * bytes.size());
}

void TestReceiveStore::shouldKeepTextExactly_data()
{
    QTest::addColumn<QStringList>("appends");

    QTest::newRow("ascii with line ends") << QStringList{"abc\r\n", "def\n", "\r"};
    QTest::newRow("cjk") << QStringList{u"中文"_qs, u"接收"_qs};
    // The first append and the é fit in a byte a character, 中 does not. What is already stored
    // must survive the change to UTF-16, and narrow text must still be taken after it.
    QTest::newRow("latin-1 block turns wide") << QStringList{"abc", u"é中"_qs, "def"};
    QTest::newRow("control characters") << QStringList{QString::fromLatin1("\x00\x01\x7F\t", 4)};
    // Each append is half of one character, so the store has to keep single units as they come and
    // not replace a lone surrogate.
    QTest::newRow("surrogate pair split")
        << QStringList{QString(QChar(0xD83D)), QString(QChar(0xDE00))};
    // 140000 characters in a narrow, a wide and a narrow run, so that both block ends and changes
    // of kind fall within the text.
    QTest::newRow("beyond one block") << QStringList{
        QString(40000, QChar('a')), QString(30000, QChar(0x4E2D)), QString(70000, QChar('b'))};
}

void TestReceiveStore::shouldKeepTextExactly()
{
    QFETCH(QStringList, appends);
    ReceiveStore store;
    for (const QString &part : appends)
        store.appendText(part);
    const QString all = appends.join(QString());
    QCOMPARE(store.length(), all.size());
    QVERIFY2(store.text() == all, "the stored text differs from what was appended");
    QVERIFY(store.equals(all));
}

void TestReceiveStore::shouldGiveAnyRangeOfMixedContent()
{
    QRandomGenerator random(7);
    ReceiveStore store;
    QString expected;
    for (int i = 0; i < 300; ++i) {
        // Hex and text are equally likely. Of the text, two appends in three are plain x and the
        // rest a character that needs UTF-16.
        if (random.bounded(2)) {
            QByteArray bytes(int(random.bounded(1, 2000)), Qt::Uninitialized);
            for (char &b : bytes)
                b = char(random.bounded(256));
            store.appendHex(bytes);
            expected += renderHex(bytes);
        } else {
            const QString text = random.bounded(3)
                                     ? QString(int(random.bounded(1, 3000)), QChar('x'))
                                     : QString(int(random.bounded(1, 500)), QChar(0x6587));
            store.appendText(text);
            expected += text;
        }
    }
    // With a single block none of the ranges below would cross a block end.
    QVERIFY(store.blockCount() > 1);
    QCOMPARE(store.length(), expected.size());
    for (int i = 0; i < 500; ++i) {
        // The start stays below the size, as unitAt() and the index into the expected string need.
        // The count may be zero or reach past the end, where mid() has to act as QString::mid()
        // does.
        const qint64 from = random.bounded(expected.size());
        const qint64 count = random.bounded(20000);
        QCOMPARE(store.mid(from, count), expected.mid(from, count));
        QCOMPARE(store.unitAt(from), expected[from].unicode());
    }
}

void TestReceiveStore::shouldCompareWithText()
{
    ReceiveStore store;
    store.appendText(QStringLiteral("ab"));
    store.appendHex(QByteArray("\x01", 1));
    // The hex byte adds two digits and a space, five characters in all. A text that lacks just
    // that space must not match, nor one of the same length with another digit.
    QVERIFY(store.equals(QStringLiteral("ab01 ")));
    QVERIFY(!store.equals(QStringLiteral("ab01")));
    QVERIFY(!store.equals(QStringLiteral("ab02 ")));
    store.clear();
    QVERIFY(store.isEmpty());
    // After a clear no character is left, not even a notice of what went.
    QVERIFY(store.equals(QString()));
}

QTEST_GUILESS_MAIN(TestReceiveStore)
#include "tst_receivestore.moc"
