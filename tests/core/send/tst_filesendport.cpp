#include "core/port/comm1.h"
#include "core/send/filesender.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

Q_DECLARE_METATYPE(FileSender::Outcome)

// A file sent whole through a real port that the environment names: OSTREL_TEST_SEND_PORT, the
// port number, and OSTREL_TEST_SEND_FILE, the file. Whoever sets them plays the board and compares
// what it received with the file; the Windows check does so under Wine, where no pty can stand in
// for a port. Without them there is nothing to send through, and the test is skipped.
class TestFileSendPort : public QObject
{
    Q_OBJECT

private slots:
    void shouldSendFileWholeThroughPort();
};

void TestFileSendPort::shouldSendFileWholeThroughPort()
{
    const QString portText = qEnvironmentVariable("OSTREL_TEST_SEND_PORT");
    const QString path = qEnvironmentVariable("OSTREL_TEST_SEND_FILE");
    if (portText.isEmpty() || path.isEmpty())
        QSKIP("OSTREL_TEST_SEND_PORT and OSTREL_TEST_SEND_FILE name no port and file");
    const qint64 size = QFileInfo(path).size();
    QVERIFY(size > 0);

    Comm1 comm;
    QVERIFY(comm.setCommPort(portText.toInt()));
    QVERIFY(comm.setSettings(QStringLiteral("115200,n,8,1")));
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.errorString()));
    FileSender sender(comm);
    QSignalSpy finished(&sender, &FileSender::finished);
    QSignalSpy written(&comm, &Comm1::outputWritten);
    QVERIFY(sender.start(path));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 300000);
    QCOMPARE(finished.first().at(0).value<FileSender::Outcome>(), FileSender::Outcome::Done);
    QCOMPARE(finished.first().at(1).toLongLong(), size);
    QCOMPARE(comm.pendingOutputBytes(), 0);
    // Whether the port told of its writes, or only the sender's own look at what waits did.
    qInfo("the port told of %lld writes", qint64(written.size()));
    QVERIFY(comm.setPortOpen(false));
}

QTEST_GUILESS_MAIN(TestFileSendPort)
#include "tst_filesendport.moc"
