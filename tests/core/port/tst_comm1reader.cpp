#include "core/port/comm1.h"
#include "lossyboard.h"
#include "ptypair.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

using namespace ostrel;

// The port's reader against real pseudo-terminals: the device is drained whatever holds the
// window's thread, a full queue pauses the reading, and nothing read is lost.
class TestComm1Reader : public QObject
{
    Q_OBJECT

private slots:
    void shouldReadOnWhileTheWindowIsHeld_data();
    void shouldReadOnWhileTheWindowIsHeld();
    void shouldPauseReadingWhileTheQueueIsFull_data();
    void shouldPauseReadingWhileTheQueueIsFull();
    void shouldKeepWhatWasReadWhenTheDeviceGoes();
};

namespace {

Comm1Options deviceAt(const QString &path, qint64 queueBytes = PortReader::kDefaultQueueBytes)
{
    Comm1Options options;
    options.portResolver = [path](int) {
        return PortDevice{path, path};
    };
    options.queueBytes = queueBytes;
    return options;
}

// 251 is prime: a byte out of place or doubled shows against the pattern.
QByteArray everyByteValue()
{
    QByteArray out;
    for (int b = 0; b < 251; ++b)
        out += char(b * 7 % 256);
    return out;
}

QByteArray asciiLines()
{
    QByteArray out;
    for (int n = 0; n < 97; ++n)
        out += "line " + QByteArray::number(n) + ": temperature=23.5C\r\n";
    return out;
}

} // namespace

void TestComm1Reader::shouldReadOnWhileTheWindowIsHeld_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("pattern");
    QTest::newRow("binary, every byte value") << int(Comm1::InputModeBinary) << everyByteValue();
    QTest::newRow("text, lines") << int(Comm1::InputModeText) << asciiLines();
}

// A second of the board's bytes is far more than the system buffers for a terminal: held for
// three, a port read only from the window's thread would make the board drop most of them.
void TestComm1Reader::shouldReadOnWhileTheWindowIsHeld()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, pattern);
    constexpr qint64 kRate = 1000 * 1000;
    PtyPair pty;
    QVERIFY(pty.isValid());
    Comm1 comm(deviceAt(pty.slavePath()));
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.errorString()));
    comm.setInputMode(mode);
    QByteArray received;
    QObject::connect(&comm, &Comm1::onComm, &comm, [&] { received += comm.input().bytes; });

    LossyBoard board(pty.masterFd(), kRate, pattern);
    bool held = false;
    QTimer::singleShot(300, &comm, [&] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        held = true;
    });
    board.start(4 * kRate);
    QTRY_VERIFY_WITH_TIMEOUT(board.finished(), 60000);
    QVERIFY(held);
    QCOMPARE(board.refusals(), 0);
    QCOMPARE(board.lost(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(qint64(received.size()), board.offered(), 30000);
    QVERIFY(received == board.stream(board.offered()));
}

void TestComm1Reader::shouldPauseReadingWhileTheQueueIsFull_data()
{
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<qint64>("total");
    QTest::newRow("one byte") << qint64(1) << qint64(8 * 1024);
    QTest::newRow("less than the system hands over in one read")
        << qint64(3000) << qint64(256 * 1024);
    QTest::newRow("a few reads") << qint64(16 * 1024) << qint64(1024 * 1024);
}

// Nobody takes the input while the board writes more than the queue holds: the reader fills
// the queue to its bound and waits there, and once input is taken it reads on from where it
// stopped.
void TestComm1Reader::shouldPauseReadingWhileTheQueueIsFull()
{
    QFETCH(qint64, bound);
    QFETCH(qint64, total);
    PtyPair pty;
    Comm1 comm(deviceAt(pty.slavePath(), bound));
    QCOMPARE(comm.queueBytes(), bound);
    QVERIFY(comm.setPortOpen(true));
    comm.setInputMode(Comm1::InputModeBinary);
    const QByteArray sent = LossyBoard(pty.masterFd(), 0, everyByteValue()).stream(total);
    std::thread board([&] { (void)pty.write(sent); });

    QTRY_COMPARE_WITH_TIMEOUT(comm.bytesQueued(), bound, 10000);
    QTest::qWait(200); // room to read past the bound, were it not kept
    QCOMPARE(comm.bytesQueued(), bound);

    QByteArray received;
    qint64 largest = 0;
    for (int idle = 0; received.size() < total && idle < 10000;) {
        const QByteArray bytes = comm.input().bytes;
        largest = qMax<qint64>(largest, bytes.size());
        received += bytes;
        idle = bytes.isEmpty() ? idle + 1 : 0;
        if (bytes.isEmpty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    board.join();
    QCOMPARE(largest, bound);
    QCOMPARE(qint64(received.size()), total);
    QVERIFY(received == sent);
}

// What the reader took from the device before it went is handed over after the loss.
void TestComm1Reader::shouldKeepWhatWasReadWhenTheDeviceGoes()
{
    auto pty = std::make_unique<PtyPair>();
    Comm1 comm(deviceAt(pty->slavePath()));
    QVERIFY(comm.setPortOpen(true));
    QSignalSpy lost(&comm, &Comm1::deviceLost);
    QVERIFY(pty->write("last words"));
    QTRY_COMPARE_WITH_TIMEOUT(comm.bytesQueued(), qint64(10), 10000);
    pty->closeMaster();
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 10000);
    QVERIFY(!comm.portOpen());
    QCOMPARE(comm.error(), Comm1::DeviceLostError);
    QCOMPARE(comm.input().bytes, QByteArray("last words"));
    QVERIFY(comm.input().isEmpty());
}

QTEST_GUILESS_MAIN(TestComm1Reader)
#include "tst_comm1reader.moc"
