#include "core/port/comm1.h"
#include "core/send/filesender.h"
#include "core/texts.h"
#include "ptypair.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ostrel;

Q_DECLARE_METATYPE(FileSender::Outcome)

// Sending a file through the port, against a real pseudo-terminal as the board.
class TestFileSender : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void shouldSendFileByteForByte_data();
    void shouldSendFileByteForByte();
    void shouldSendNothingMoreAfterCancel();
    void shouldTellBytesSentWhenPortGoes_data();
    void shouldTellBytesSentWhenPortGoes();
    void shouldRefuseFileThatCantBeRead_data();
    void shouldRefuseFileThatCantBeRead();
    void shouldKeepWindowTurningWhileFileStalls_data();
    void shouldKeepWindowTurningWhileFileStalls();

private:
    QString writeFile(const QByteArray &content);
    void openPort();
    // A send of a file far larger than the line holds, under way: what reached the board so far.
    QByteArray startLargeSend(FileSender &sender, const QByteArray &content);
    // What reaches the board, while the event loop runs, until at least `atLeast` bytes are in.
    QByteArray collect(qint64 atLeast, int timeoutMs = 30000);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<Comm1> m_comm;
};

namespace {

QByteArray textContent()
{
    QByteArray text;
    for (int line = 0; text.size() < 200 * 1024; ++line)
        text +=
            "第" + QByteArray::number(line) + "行 AT+CMD=" + QByteArray::number(line * 7) + "\r\n";
    return text;
}

// Every byte value, in runs that don't line up with any chunk or bound.
QByteArray binaryContent(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 257) & 0xff);
    return bytes;
}

constexpr qsizetype kLargeBytes = 16 * 1024 * 1024;

struct Finish
{
    FileSender::Outcome outcome;
    qint64 sent;
    QString reason;
};

Finish finishOf(const QSignalSpy &spy)
{
    const QList<QVariant> &args = spy.first();
    return {args.at(0).value<FileSender::Outcome>(), args.at(1).toLongLong(),
            args.at(2).toString()};
}

} // namespace

void TestFileSender::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_pty = std::make_unique<PtyPair>();
    QVERIFY(m_pty->isValid());
    Comm1Options options;
    options.portResolver = [path = m_pty->slavePath()](int) {
        return PortDevice{path, path};
    };
    m_comm = std::make_unique<Comm1>(options);
}

void TestFileSender::cleanup()
{
    m_comm.reset();
    m_pty.reset();
    m_dir.reset();
}

QString TestFileSender::writeFile(const QByteArray &content)
{
    const QString path = m_dir->filePath(QStringLiteral("send.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return path;
}

void TestFileSender::openPort()
{
    QVERIFY(m_comm->setSettings(QStringLiteral("115200,n,8,1")));
    QVERIFY2(m_comm->setPortOpen(true), qPrintable(m_comm->errorString()));
}

QByteArray TestFileSender::startLargeSend(FileSender &sender, const QByteArray &content)
{
    openPort();
    if (!m_comm->portOpen() || !sender.start(writeFile(content)))
        return {};
    return collect(64 * 1024);
}

QByteArray TestFileSender::collect(qint64 atLeast, int timeoutMs)
{
    QByteArray got = m_pty->readAvailable();
    QDeadlineTimer deadline(timeoutMs);
    while (got.size() < atLeast && !deadline.hasExpired()) {
        QTest::qWait(2);
        got += m_pty->readAvailable();
    }
    return got;
}

void TestFileSender::shouldSendFileByteForByte_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text") << textContent();
    QTest::newRow("binary, every byte value") << binaryContent(3 * 1024 * 1024 + 77);
    QTest::newRow("empty") << QByteArray();
}

void TestFileSender::shouldSendFileByteForByte()
{
    QFETCH(QByteArray, content);
    openPort();
    const QString path = writeFile(content);
    QVERIFY(!path.isEmpty());
    FileSender sender(*m_comm);
    QSignalSpy finished(&sender, &FileSender::finished);
    QVERIFY(sender.start(path));
    QVERIFY(!sender.start(path)); // one send at a time

    const QByteArray got = collect(content.size());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QCOMPARE(got.size(), content.size());
    QVERIFY(got == content);
    const Finish finish = finishOf(finished);
    QCOMPARE(finish.outcome, FileSender::Outcome::Done);
    QCOMPARE(finish.sent, qint64(content.size()));
    QCOMPARE(sender.bytesSent(), qint64(content.size()));
    QCOMPARE(sender.totalBytes(), qint64(content.size()));
    QVERIFY(!sender.isSending());
    QCOMPARE(m_pty->readAvailable(), QByteArray());
}

// What was handed to the port before the cancel still goes out, and is what the cancel counts;
// nothing goes after it.
void TestFileSender::shouldSendNothingMoreAfterCancel()
{
    const QByteArray content = binaryContent(kLargeBytes);
    FileSender sender(*m_comm);
    QSignalSpy finished(&sender, &FileSender::finished);
    QByteArray got = startLargeSend(sender, content);
    QVERIFY(got.size() >= 64 * 1024);

    sender.cancel();
    QCOMPARE(finished.size(), 1);
    const Finish finish = finishOf(finished);
    QCOMPARE(finish.outcome, FileSender::Outcome::Cancelled);
    QVERIFY(finish.sent < content.size());
    QVERIFY(finish.sent >= got.size());
    got += collect(finish.sent - got.size());
    QTest::qWait(300);
    got += m_pty->readAvailable();
    QCOMPARE(got.size(), finish.sent);
    QVERIFY(got == content.left(got.size()));
    QVERIFY(!sender.isSending());
}

void TestFileSender::shouldTellBytesSentWhenPortGoes_data()
{
    QTest::addColumn<bool>("lost");
    QTest::addColumn<QString>("reason");
    QTest::newRow("the device went away") << true << texts::kFileSendDeviceLostReason;
    QTest::newRow("the port was closed") << false << texts::kFileSendPortClosedReason;
}

// The board stops reading, so the line stalls with the pty's buffer full; what the sender
// counts then is what the board can read, and what it reports when the port goes.
void TestFileSender::shouldTellBytesSentWhenPortGoes()
{
    QFETCH(bool, lost);
    QFETCH(QString, reason);
    const QByteArray content = binaryContent(kLargeBytes);
    FileSender sender(*m_comm);
    QSignalSpy finished(&sender, &FileSender::finished);
    QByteArray got = startLargeSend(sender, content);
    QVERIFY(got.size() >= 64 * 1024);
    for (qint64 before = -1; before != sender.bytesSent();) {
        before = sender.bytesSent();
        QTest::qWait(4 * FileSender::kTickMs);
    }
    // Read without turning the event loop, so the port writes nothing more meanwhile.
    for (QByteArray more = m_pty->readAvailable(); !more.isEmpty(); more = m_pty->readAvailable())
        got += more;

    if (lost)
        m_pty->closeMaster();
    else
        QVERIFY(m_comm->setPortOpen(false));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    const Finish finish = finishOf(finished);
    QCOMPARE(finish.outcome, FileSender::Outcome::Failed);
    QCOMPARE(finish.reason, reason);
    QCOMPARE(finish.sent, qint64(got.size()));
    QVERIFY(finish.sent < content.size());
    QVERIFY(got == content.left(got.size()));
    QCOMPARE(sender.bytesSent(), finish.sent);
}

void TestFileSender::shouldRefuseFileThatCantBeRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder") << "folder" << texts::kReasonIsAFolder;
    QTest::newRow("no such file") << "missing" << texts::kReasonNotFound;
    QTest::newRow("no read permission") << "unreadable" << texts::kReasonNoPermission;
}

void TestFileSender::shouldRefuseFileThatCantBeRead()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    if (kind == "unreadable" && ::geteuid() == 0)
        QSKIP("root reads a file without read permission");
    openPort();
    QString path = m_dir->path();
    if (kind == "missing")
        path = m_dir->filePath(QStringLiteral("gone.bin"));
    if (kind == "unreadable") {
        path = writeFile("secret");
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
    FileSender sender(*m_comm);
    QSignalSpy finished(&sender, &FileSender::finished);
    QVERIFY(sender.start(path));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    const Finish finish = finishOf(finished);
    QCOMPARE(finish.outcome, FileSender::Outcome::Failed);
    QCOMPARE(finish.sent, 0);
    QCOMPARE(finish.reason, texts::fileSendReadFailedReason(reason));
    QCOMPARE(collect(1, 200), QByteArray());
}

// A FIFO that gives nothing (no writer yet, or a writer that stops) holds the reader's thread
// and never the window's: the event loop keeps turning, and a cancel ends the send at once.
void TestFileSender::shouldKeepWindowTurningWhileFileStalls_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("no writer") << QByteArray();
    QTest::newRow("a writer that stops") << QByteArray("the start, then nothing");
}

void TestFileSender::shouldKeepWindowTurningWhileFileStalls()
{
    QFETCH(QByteArray, before);
    openPort();
    const QString path = m_dir->filePath(QStringLiteral("stalled.fifo"));
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    FileSender sender(*m_comm);
    QSignalSpy finished(&sender, &FileSender::finished);
    QVERIFY(sender.start(path));
    int writer = -1;
    if (!before.isEmpty()) {
        // The reader's thread waits in its open for this writer.
        writer = ::open(QFile::encodeName(path).constData(), O_WRONLY);
        QVERIFY(writer >= 0);
        QCOMPARE(::write(writer, before.constData(), before.size()), ssize_t(before.size()));
        QCOMPARE(collect(before.size()), before);
    }
    int turns = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&turns] { ++turns; });
    ticker.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(turns >= 20, 30000);
    QVERIFY(sender.isSending());
    QCOMPARE(finished.size(), 0);

    sender.cancel();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finishOf(finished).sent, qint64(before.size()));
    // Lets the reader's thread out of its open or its read.
    if (writer < 0)
        writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        ::close(writer);
}

QTEST_GUILESS_MAIN(TestFileSender)
#include "tst_filesender.moc"
