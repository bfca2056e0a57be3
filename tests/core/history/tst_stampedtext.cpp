/*
 * Loads a ReceiveStore with a list of reads and compares a stamped copy of a range with expected
 * text, in which {n} marks the stamp of a read at time n. The table gives the reads, the range and
 * the marked text, and the test appends the reads in order before it asks for anything. A range
 * that covers the whole store is also saved, with and without stamps, and compared as UTF-8.
 */
#include "core/history/receivestore.h"
#include "storefixture.h"

#include <QTest>

using namespace ostrel;
using namespace storefixture;

class TestStampedText : public QObject
{
    Q_OBJECT
private slots:
    void shouldStampEachLineWithItsFirstUnitsRead_data();
    void shouldStampEachLineWithItsFirstUnitsRead();
};

void TestStampedText::shouldStampEachLineWithItsFirstUnitsRead_data()
{
    QTest::addColumn<QList<Read>>("reads");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("count"); // -1: to the end
    QTest::addColumn<QString>("expected");

    QTest::newRow("lines split across reads")
        << QList<Read>{{'l', 1, "ab"}, {'l', 2, "c\nde"}, {'t', 3, "f\n"}, {'l', 4, "g"}} << 0ll
        << -1ll << u"{1}abc\n{2}def\n{4}g"_qs;
    QTest::newRow("LF, lone CR, CR LF, and CR LF split across reads")
        << QList<Read>{{'l', 1, "a\nb\rc\r\nd\r"}, {'l', 2, "\ne\r"}, {'l', 3, "f"}} << 0ll << -1ll
        << u"{1}a\n{1}b\r{1}c\r\n{1}d\r\n{2}e\r{3}f"_qs;
    // One unit short of a block, so the CR appended to it is the block's last unit and the LF of
    // the next read opens the second block.
    const QByteArray fill(qsizetype(ReceiveStore::kTextBlockUnits - 1), 'a');
    QTest::newRow("CR LF split between blocks")
        << QList<Read>{{'l', 1, fill + '\r'}, {'l', 2, "\nb"}} << 0ll << -1ll
        << u"{1}"_qs + QString::fromLatin1(fill) + u"\r\n{2}b"_qs;
    // The range starts on the LF, which came with read 2, so it gets that stamp and not the CR's.
    QTest::newRow("from the LF of a CR LF split between blocks")
        << QList<Read>{{'l', 1, fill + '\r'}, {'l', 2, "\nb"}} << ReceiveStore::kTextBlockUnits
        << 2ll << u"{2}\n{2}b"_qs;
    QTest::newRow("no stamp at the very end")
        << QList<Read>{{'l', 1, "a\r\n"}, {'l', 2, "\n"}} << 0ll << -1ll << u"{1}a\r\n{2}\n"_qs;
    QTest::newRow("a range from inside a line")
        << QList<Read>{{'l', 1, "abc"}, {'l', 2, "def\ngh"}} << 4ll << 4ll << u"{2}ef\n{2}g"_qs;
    // 文 begins its line in read 1, so 字 from read 2 joins it under {1}.
    QTest::newRow("UTF-16 lines") << QList<Read>{{'t', 1, "中\n文"}, {'t', 2, "字\n"}} << 0ll
                                  << -1ll << u"{1}中\n{1}文字\n"_qs;
    QTest::newRow("hex: a line for each millisecond")
        << QList<Read>{{'h', 1, "\x01\x02"}, {'h', 1, "\x03"}, {'h', 2, "\x0A"}, {'h', 5, "\xFF"}}
        << 0ll << -1ll << u"{1}01 02 03 \n{2}0A \n{5}FF "_qs;
    // The plain text is 01 02 03 with blanks between, and unit 4 is the 2 of 02. The four units
    // are 2, blank, 0 and 3; the added line break is not counted.
    QTest::newRow("hex from inside a byte")
        << QList<Read>{{'h', 1, "\x01\x02"}, {'h', 2, "\x03"}} << 4ll << 4ll << u"{1}2 \n{2}03"_qs;
    QTest::newRow("text and hex") << QList<Read>{{'l', 1, "ab"},   {'h', 2, "\x01"},
                                                 {'l', 3, "c\n"},  {'h', 4, "\x02"},
                                                 {'h', 4, "\x03"}, {'l', 5, "\r\nz"}}
                                  << 0ll << -1ll << u"{1}ab\n{2}01 \n{3}c\n{4}02 03 \r\n{5}z"_qs;
    QTest::newRow("content from no read has no stamp")
        << QList<Read>{{'l', -1, "none\n"}, {'l', 1, "a\n"}, {'l', -1, "b\nc"}, {'h', -1, "\x01"}}
        << 0ll << -1ll << u"none\n{1}a\nb\nc\n01 "_qs;
}

void TestStampedText::shouldStampEachLineWithItsFirstUnitsRead()
{
    QFETCH(QList<Read>, reads);
    QFETCH(qint64, from);
    QFETCH(qint64, count);
    QFETCH(QString, expected);
    ReceiveStore store;
    for (const Read &read : reads)
        append(store, read);
    // Taken before stampedMid and compared again after it, so a stamped copy that changed the
    // store's text would show.
    const QString plain = store.mid(from, count < 0 ? store.length() : count);
    QCOMPARE(store.stampedMid(from, count < 0 ? store.length() : count), stamped(expected));
    QCOMPARE(store.mid(from, count < 0 ? store.length() : count), plain);
    if (from == 0 && count < 0) {
        QCOMPARE(saved(store, true), stamped(expected).toUtf8());
        QCOMPARE(saved(store, false), store.text().toUtf8());
    }
}

QTEST_GUILESS_MAIN(TestStampedText)
#include "tst_stampedtext.moc"
