/*
 * Feeds a ReceiveStore 4 MiB of hex bytes, then ASCII text up to the same amount, and checks that
 * heapBytes() stays within a tenth of what was fed.
 */
#include "core/history/receivestore.h"

#include <QTest>

using namespace ostrel;

class TestReceiveBlock : public QObject
{
    Q_OBJECT
private slots:
    void shouldStoreHexAsBytesAndLatin1AsBytes();
};

void TestReceiveBlock::shouldStoreHexAsBytesAndLatin1AsBytes()
{
    constexpr qint64 kBytes = 4 * 1024 * 1024;
    ReceiveStore hex;
    const QByteArray chunk(4096, '\x5A');
    for (qint64 done = 0; done < kBytes; done += chunk.size())
        hex.appendHex(chunk);
    // A byte reads back as three characters, two digits and a space, but only the byte itself may
    // take up memory.
    QCOMPARE(hex.length(), 3 * kBytes);
    QVERIFY2(hex.heapBytes() < kBytes * 11 / 10, "hex bytes are stored as more than bytes");

    ReceiveStore text;
    const QString line = QStringLiteral("temperature 23.5 C, humidity 40 %\r\n");
    qint64 units = 0;
    while (units < kBytes) {
        text.appendText(line);
        units += line.size();
    }
    QVERIFY2(text.heapBytes() < units * 11 / 10, "ASCII text is stored as more than a byte each");
}

QTEST_GUILESS_MAIN(TestReceiveBlock)
#include "tst_receiveblock.moc"
