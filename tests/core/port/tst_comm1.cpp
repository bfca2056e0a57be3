#include "core/text/codepoints.h"
#include "core/port/comm1.h"
#include "ptypair.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <vector>

using namespace ostrel;

// The serial port component against real pseudo-terminals.
class TestComm1 : public QObject
{
    Q_OBJECT

private slots:
    void shouldOpenAndCarryBytesBothWays();
    void shouldFailToOpen_data();
    void shouldFailToOpen();
    void shouldRefuseDeviceInUse();
    void shouldCloseItselfWhenDeviceVanishes();
    void shouldReopenWhenDeviceReturns();
    void shouldJoinCharactersSplitAcrossReads();
    void shouldHandOutLeadingAsciiUndecoded_data();
    void shouldHandOutLeadingAsciiUndecoded();
    void shouldHandOverHeldBytesOnSwitchToBinary();
    void shouldTakeAtMostInputLenBytes_data();
    void shouldTakeAtMostInputLenBytes();
    void shouldLeaveDeviceAloneForSettingsInForce();
    void shouldRefuseOutputBeyondPendingBound();
    void shouldBoundPendingOutputByLineTime_data();
    void shouldBoundPendingOutputByLineTime();
    void shouldTakeOneLongSendIntoAnEmptyQueue();
    void shouldDiscardPendingOutputOnClose();
    void shouldEncodeEachSendOnItsOwn();
    void shouldSendAndReceiveInChosenEncoding();
    void shouldNotAskDeviceAgainForRefusedSettings();
    void shouldNotFollowLinkToPtyNumberThatCameBack();
    void shouldRefusePortNumberWhileOpen();
    void shouldReleaseDeviceWhenDestroyed();
    void shouldGatherSmallPiecesIntoOneNotification();
    void shouldDrainTheDeviceWhileANoticeIsHeld();
    void shouldNotifyFirstArrivalWithoutWaitingForTheWindow();
};

namespace {

// Every port number is the device at the path.
Comm1Options deviceAt(const QString &path)
{
    Comm1Options options;
    options.portResolver = [path](int) {
        return PortDevice{path, path};
    };
    return options;
}

// Waits for the next received-data notification.
bool nextInput(Comm1 &comm)
{
    QSignalSpy spy(&comm, &Comm1::onComm);
    if (!spy.wait(10000))
        return false;
    comm.setInputLen(0);
    return true;
}

// Text mode's input as the receive box shows it: the ASCII run, then the decoded rest.
QString textOf(const ReceivedInput &input)
{
    return QString::fromLatin1(input.ascii) + input.text;
}

// What the next notification brings, decoded or raw.
QString nextText(Comm1 &comm)
{
    return nextInput(comm) ? textOf(comm.input()) : QString();
}

QByteArray nextBytes(Comm1 &comm)
{
    return nextInput(comm) ? comm.input().bytes : QByteArray();
}

speed_t deviceSpeed(int fd)
{
    termios t{};
    ::tcgetattr(fd, &t);
    return ::cfgetospeed(&t);
}

} // namespace

void TestComm1::shouldOpenAndCarryBytesBothWays()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    Comm1 comm(deviceAt(pty.slavePath()));
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.errorString()));
    QVERIFY(comm.portOpen());
    QCOMPARE(comm.devicePath(), pty.slavePath());

    QVERIFY(comm.setOutput(QStringLiteral("héllo")));
    QCOMPARE(pty.read(6), QByteArray("h\xC3\xA9llo"));

    QSignalSpy spy(&comm, &Comm1::onComm);
    QVERIFY(pty.write("board\r\n"));
    QVERIFY(spy.wait(10000));
    QCOMPARE(comm.commEvent(), Comm1::kEventReceive);
    comm.setInputLen(0);
    QString text = textOf(comm.input());
    QTRY_VERIFY_WITH_TIMEOUT((text += textOf(comm.input())).size() >= 7, 10000);
    QCOMPARE(text, QStringLiteral("board\r\n"));

    comm.setInputMode(Comm1::InputModeBinary);
    QVERIFY(pty.write(QByteArray("\x00\xFF\x80", 3)));
    QByteArray bytes = nextBytes(comm);
    QTRY_VERIFY_WITH_TIMEOUT((bytes += comm.input().bytes).size() >= 3, 10000);
    QCOMPARE(bytes, QByteArray("\x00\xFF\x80", 3));

    QVERIFY(comm.setPortOpen(false));
    QVERIFY(!comm.portOpen());
    QSignalSpy errors(&comm, &Comm1::errorOccurred);
    QVERIFY(!comm.setOutput(QByteArray("x")));
    QCOMPARE(comm.error(), Comm1::NotOpenError);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().value<Comm1::CommError>(), Comm1::NotOpenError);
    comm.clearError();
    QCOMPARE(comm.error(), Comm1::NoError);
}

void TestComm1::shouldFailToOpen_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Comm1::CommError>("error");
    QTest::newRow("no device for the number") << QString() << Comm1::DeviceNotFoundError;
    QTest::newRow("missing device")
        << QStringLiteral("/dev/ostrel-no-such-device") << Comm1::DeviceNotFoundError;
    // Devices and files that are no terminal: the system says so (ENOTTY) when the line is
    // set up.
    QTest::newRow("not a terminal: /dev/null") << QStringLiteral("/dev/null") << Comm1::OpenError;
    QTest::newRow("not a terminal: a regular file") << QDir::temp().filePath(
        QStringLiteral("ostrel-test-%1-file").arg(QCoreApplication::applicationPid()))
                                                    << Comm1::OpenError;
    QTest::newRow("not a terminal: a FIFO") << QDir::temp().filePath(
        QStringLiteral("ostrel-test-%1-fifo").arg(QCoreApplication::applicationPid()))
                                            << Comm1::OpenError;
}

void TestComm1::shouldFailToOpen()
{
    QFETCH(QString, path);
    QFETCH(Comm1::CommError, error);
    const QByteArray native = QFile::encodeName(path);
    const bool file = path.endsWith(QLatin1String("-file"));
    const bool fifo = path.endsWith(QLatin1String("-fifo"));
    if (file) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a device");
    }
    if (fifo)
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    const auto removeLater = qScopeGuard([&] {
        if (file || fifo)
            QFile::remove(path);
    });
    Comm1 comm(deviceAt(path));
    QSignalSpy errors(&comm, &Comm1::errorOccurred);
    QVERIFY(!comm.setPortOpen(true));
    QVERIFY(!comm.portOpen());
    QCOMPARE(comm.error(), error);
    QCOMPARE(errors.size(), 1);
    QVERIFY(!comm.errorString().isEmpty());
    QCOMPARE(comm.devicePath(), path);
    // What is no terminal is told apart from what is missing by the system's reason.
    if (path.startsWith(QLatin1String("/dev/null")) || file || fifo)
        QCOMPARE(comm.errorString(), QString::fromLocal8Bit(std::strerror(ENOTTY)));
}

void TestComm1::shouldRefuseDeviceInUse()
{
    PtyPair pty;
    Comm1 first(deviceAt(pty.slavePath()));
    Comm1 second(deviceAt(pty.slavePath()));
    QVERIFY2(first.setPortOpen(true), qPrintable(first.errorString()));
    QVERIFY(!second.setPortOpen(true));
    QVERIFY(!second.portOpen());
    QCOMPARE(second.error(), Comm1::DeviceBusyError);
    QVERIFY(!second.errorString().isEmpty());

    // The first keeps working, and once it lets go the second gets in.
    QVERIFY(first.setOutput(QByteArray("ok")));
    QCOMPARE(pty.read(2), QByteArray("ok"));
    QVERIFY(first.setPortOpen(false));
    QVERIFY2(second.setPortOpen(true), qPrintable(second.errorString()));
}

void TestComm1::shouldCloseItselfWhenDeviceVanishes()
{
    auto pty = std::make_unique<PtyPair>();
    Comm1 comm(deviceAt(pty->slavePath()));
    QVERIFY(comm.setPortOpen(true));

    QSignalSpy errors(&comm, &Comm1::errorOccurred);
    QSignalSpy lost(&comm, &Comm1::deviceLost);
    QVERIFY(errors.isValid());
    QVERIFY(lost.isValid());
    pty->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!comm.portOpen(), 10000);
    QTest::qWait(300); // room for a runaway error loop to show itself
    QVERIFY2(errors.size() <= 3, qPrintable(QString::number(errors.size())));
    QCOMPARE(lost.size(), 1);
    QCOMPARE(comm.error(), Comm1::DeviceLostError);
    QCOMPARE(errors.last().first().value<Comm1::CommError>(), Comm1::DeviceLostError);
    QVERIFY(!comm.awaitingDevice()); // a bare pty number is never taken again
    QVERIFY(!comm.setOutput(QByteArray("x")));

    // Pty numbers are handed out again; a new pty at the old path belongs to someone else and
    // must not be taken.
    std::vector<std::unique_ptr<PtyPair>> others;
    for (int i = 0; i < 8; ++i)
        others.push_back(std::make_unique<PtyPair>());
    QTest::qWait(3 * Comm1::kReopenPollMs);
    QVERIFY(!comm.portOpen());
    QCOMPARE(lost.size(), 1);

    // Closing what is already gone is quiet.
    QVERIFY(comm.setPortOpen(false));
}

void TestComm1::shouldReopenWhenDeviceReturns()
{
    // A stable name for a device that comes and goes, as a udev symlink would be.
    const QString link = QDir::temp().filePath(
        QStringLiteral("ostrel-test-%1-reopen").arg(QCoreApplication::applicationPid()));
    QFile::remove(link);
    auto pty = std::make_unique<PtyPair>();
    QVERIFY(QFile::link(pty->slavePath(), link));
    Comm1 comm(deviceAt(link));
    QVERIFY(comm.setSettings(QStringLiteral("19200,E,7,1")));
    QVERIFY(comm.setPortOpen(true));

    // The link goes with the device, as udev's do.
    QFile::remove(link);
    pty->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!comm.portOpen(), 10000);
    QSignalSpy reopened(&comm, &Comm1::reopened);
    QVERIFY(reopened.isValid());
    pty = std::make_unique<PtyPair>();
    QVERIFY(QFile::link(pty->slavePath(), link));

    QTRY_VERIFY_WITH_TIMEOUT(comm.portOpen(), 10000);
    QCOMPARE(reopened.size(), 1);
    QVERIFY(!comm.awaitingDevice());
    QCOMPARE(comm.settings(), QStringLiteral("19200,E,7,1"));
    QVERIFY(comm.setOutput(QByteArray("back")));
    QCOMPARE(pty->read(4), QByteArray("back"));

    // A close by the user ends the wait for a device, too.
    QFile::remove(link);
    pty->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!comm.portOpen(), 10000);
    QVERIFY(comm.setPortOpen(false));
    pty = std::make_unique<PtyPair>();
    QVERIFY(QFile::link(pty->slavePath(), link));
    QTest::qWait(3 * Comm1::kReopenPollMs);
    QVERIFY(!comm.portOpen());
    QFile::remove(link);
}

void TestComm1::shouldJoinCharactersSplitAcrossReads()
{
    PtyPair pty;
    Comm1 comm(deviceAt(pty.slavePath()));
    QVERIFY(comm.setPortOpen(true));

    QVERIFY(pty.write("a\xE4"));
    QCOMPARE(nextText(comm), QStringLiteral("a"));
    QVERIFY(pty.write("\xB8"));
    QCOMPARE(nextText(comm), QString());
    QVERIFY(pty.write("\xAD"
                      "b\xFF"));
    QCOMPARE(nextText(comm), QStringLiteral("中b\uFFFD"));
}

void TestComm1::shouldHandOutLeadingAsciiUndecoded_data()
{
    QTest::addColumn<QByteArray>("before"); // an earlier read, decoded as text
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("ascii");
    QTest::addColumn<QString>("text");

    QTest::newRow("all ASCII, line ends and controls too")
        << QByteArray() << QByteArray("status=OK\r\n\x01\x7F")
        << QByteArray("status=OK\r\n\x01\x7F") << QString();
    QTest::newRow("ASCII, then the rest decoded") << QByteArray()
                                                  << QByteArray("23.5\xC2\xB0"
                                                                "C")
                                                  << QByteArray("23.5") << u"°C"_qs;
    QTest::newRow("starts with a character beyond ASCII") << QByteArray()
                                                          << QByteArray("\xE4\xB8\xAD"
                                                                        "ab")
                                                          << QByteArray() << u"中ab"_qs;
    QTest::newRow("the end of a character held from before") << QByteArray("\xE4\xB8")
                                                             << QByteArray("\xAD"
                                                                           "ab")
                                                             << QByteArray() << u"中ab"_qs;
    QTest::newRow("an invalid byte after ASCII") << QByteArray()
                                                 << QByteArray("ab\xFF"
                                                               "cd")
                                                 << QByteArray("ab") << u"\uFFFDcd"_qs;
}

// The ASCII run and the decoded rest, in that order, are the whole text; the raw bytes and the
// count come with them.
void TestComm1::shouldHandOutLeadingAsciiUndecoded()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, ascii);
    QFETCH(QString, text);
    PtyPair pty;
    Comm1 comm(deviceAt(pty.slavePath()));
    QVERIFY(comm.setPortOpen(true));
    if (!before.isEmpty()) {
        QVERIFY(pty.write(before));
        QCOMPARE(nextText(comm), QString());
    }
    QVERIFY(pty.write(bytes));
    QVERIFY(nextInput(comm));
    ReceivedInput got = comm.input();
    QVERIFY(!got.binary);
    QByteArray gotAscii = got.ascii;
    QString gotText = got.text;
    QByteArray gotBytes = got.bytes;
    qint64 gotCount = got.count;
    // A pty may hand the bytes over in more than one read.
    while (gotBytes.size() < bytes.size()) {
        QVERIFY(nextInput(comm));
        got = comm.input();
        if (gotText.isEmpty())
            gotAscii += got.ascii;
        else
            gotText += QString::fromLatin1(got.ascii);
        gotText += got.text;
        gotBytes += got.bytes;
        gotCount += got.count;
    }
    QCOMPARE(gotAscii, ascii);
    QCOMPARE(gotText, text);
    QCOMPARE(gotBytes, bytes);
    QCOMPARE(gotCount, qint64(ascii.size() + codepoints::count(text)));
}

void TestComm1::shouldHandOverHeldBytesOnSwitchToBinary()
{
    PtyPair pty;
    Comm1 comm(deviceAt(pty.slavePath()));
    QVERIFY(comm.setPortOpen(true));

    QVERIFY(pty.write("x\xE4\xB8"));
    QCOMPARE(nextText(comm), QStringLiteral("x"));
    comm.setInputMode(Comm1::InputModeBinary);
    QVERIFY(pty.write("\x01"));
    QCOMPARE(nextBytes(comm), QByteArray("\xE4\xB8\x01"));

    // Handed over, they are still dropped by a clear of the box before they are read.
    comm.setInputMode(Comm1::InputModeText);
    QVERIFY(pty.write("y\xE4"));
    QCOMPARE(nextText(comm), QStringLiteral("y"));
    comm.setInputMode(Comm1::InputModeBinary);
    comm.discardPendingInput();
    QVERIFY(pty.write("\x02"));
    QCOMPARE(nextBytes(comm), QByteArray("\x02"));
}

void TestComm1::shouldTakeAtMostInputLenBytes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<QString>("restText");
    QTest::newRow("text") << int(Comm1::InputModeText) << QByteArray("abc") << u"abc"_qs
                          << QByteArray("def\xE4\xB8\xAD") << u"def中"_qs;
    // The cut falls inside a character: its start waits and comes whole with the rest.
    QTest::newRow("text, a character cut")
        << int(Comm1::InputModeText) << QByteArray("ab\xE4") << u"ab"_qs
        << QByteArray("\xB8\xAD"
                      "def")
        << u"中def"_qs;
    QTest::newRow("binary") << int(Comm1::InputModeBinary) << QByteArray("\x00\xFF\x80", 3)
                            << QString() << QByteArray("\x01\x02") << QString();
}

// A length other than 0 takes that many bytes; what is left waits for the next input.
void TestComm1::shouldTakeAtMostInputLenBytes()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, first);
    QFETCH(QString, firstText);
    QFETCH(QByteArray, rest);
    QFETCH(QString, restText);
    PtyPair pty;
    Comm1 comm(deviceAt(pty.slavePath()));
    QVERIFY(comm.setPortOpen(true));
    comm.setInputMode(mode);
    QVERIFY(pty.write(first + rest));
    QSignalSpy spy(&comm, &Comm1::onComm);
    // A pty hands so few bytes written at once over in one read, so all of them wait now.
    QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 10000);
    comm.setInputLen(int(first.size()));
    QCOMPARE(comm.inputLen(), int(first.size()));
    const ReceivedInput head = comm.input();
    QCOMPARE(head.bytes, first);
    if (mode == Comm1::InputModeBinary)
        QCOMPARE(head.count, qint64(first.size()));
    else
        QCOMPARE(textOf(head), firstText);

    comm.setInputLen(0);
    // The rest came with no notification of its own: it was waiting all along.
    const ReceivedInput tail = comm.input();
    QCOMPARE(tail.bytes, rest);
    QCOMPARE(textOf(tail), restText);
}

void TestComm1::shouldLeaveDeviceAloneForSettingsInForce()
{
    PtyPair pty;
    // A descriptor of the test's own, taken before the port locks the device, to read and
    // disturb the line settings as another program could.
    const int fd = ::open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    Comm1 comm(deviceAt(pty.slavePath()));
    QVERIFY(comm.setSettings(QStringLiteral("9600,n,8,1")));
    QVERIFY(comm.setPortOpen(true));
    QCOMPARE(deviceSpeed(fd), speed_t(B9600));

    termios t{};
    ::tcgetattr(fd, &t);
    ::cfsetspeed(&t, B1200);
    ::tcsetattr(fd, TCSANOW, &t);

    QVERIFY(comm.setSettings(QStringLiteral("9600,N,8,1")));
    QCOMPARE(comm.settings(), QStringLiteral("9600,N,8,1"));
    QCOMPARE(deviceSpeed(fd), speed_t(B1200));

    QVERIFY(comm.setSettings(QStringLiteral("19200,N,8,1")));
    QCOMPARE(deviceSpeed(fd), speed_t(B19200));

    // A refused text changes nothing, on the device or in the component.
    QVERIFY(!comm.setSettings(QStringLiteral("0,N,8,1")));
    QCOMPARE(comm.error(), Comm1::SettingsRefusedError);
    QCOMPARE(comm.settingsError().field, SettingsField::BaudRate);
    QCOMPARE(comm.settings(), QStringLiteral("19200,N,8,1"));
    QCOMPARE(deviceSpeed(fd), speed_t(B19200));
    ::close(fd);
}

void TestComm1::shouldRefuseOutputBeyondPendingBound()
{
    PtyPair pty;
    Comm1 comm(deviceAt(pty.slavePath()));
    QVERIFY(comm.setSettings(QStringLiteral("115200,N,8,1")));
    QVERIFY(comm.setPortOpen(true));

    // Nobody reads the other end, so the line stalls and output piles up.
    const QByteArray chunk(4096, 'z');
    int accepted = 0;
    while (comm.setOutput(chunk) && accepted < 10000) {
        ++accepted;
        QCoreApplication::processEvents();
    }
    QVERIFY(accepted < 10000);
    QVERIFY(comm.pendingOutputBytes() <= comm.maxPendingOutputBytes());
    QCOMPARE(comm.error(), Comm1::OutputFullError);
    QVERIFY(!comm.errorString().isEmpty());
    QVERIFY(comm.portOpen());

    // Once the other end reads, output flows again. The macro evaluates its condition once more
    // after it holds, so the send that went through is remembered rather than tried again.
    bool flowing = false;
    QTRY_VERIFY_WITH_TIMEOUT(flowing = flowing || (pty.readAvailable(), comm.setOutput(chunk)),
                             10000);
}

void TestComm1::shouldRefusePortNumberWhileOpen()
{
    PtyPair pty;
    Comm1 comm(deviceAt(pty.slavePath()));
    QVERIFY(comm.setCommPort(3));
    QVERIFY(comm.setPortOpen(true));
    QVERIFY(!comm.setCommPort(4));
    QCOMPARE(comm.error(), Comm1::PortNumberError);
    QCOMPARE(comm.commPort(), 3);
    QVERIFY(comm.setPortOpen(false));
    QVERIFY(!comm.setCommPort(0));
    QVERIFY(!comm.setCommPort(17));
    QVERIFY(comm.setCommPort(16));
}

void TestComm1::shouldReleaseDeviceWhenDestroyed()
{
    PtyPair pty;
    {
        Comm1 comm(deviceAt(pty.slavePath()));
        QVERIFY(comm.setPortOpen(true));
    }
    Comm1 again(deviceAt(pty.slavePath()));
    QVERIFY2(again.setPortOpen(true), qPrintable(again.errorString()));
}

void TestComm1::shouldBoundPendingOutputByLineTime_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<qint64>("bound");
    // About two seconds of line time, at 1 + data + parity + stop bits a character.
    QTest::newRow("9600 8N1: the floor") << QStringLiteral("9600,N,8,1") << qint64(4096);
    QTest::newRow("300 7E1: the floor") << QStringLiteral("300,E,7,1") << qint64(4096);
    QTest::newRow("115200 8N1") << QStringLiteral("115200,N,8,1") << qint64(23040);
    QTest::newRow("115200 8E2") << QStringLiteral("115200,E,8,2") << qint64(19200);
    QTest::newRow("1000000 8N1") << QStringLiteral("1000000,N,8,1") << qint64(200000);
    QTest::newRow("3000000 8N1: the ceiling")
        << QStringLiteral("3000000,N,8,1") << qint64(256 * 1024);
}

void TestComm1::shouldBoundPendingOutputByLineTime()
{
    QFETCH(QString, settings);
    QFETCH(qint64, bound);
    PtyPair pty;
    Comm1 comm(deviceAt(pty.slavePath()));
    QVERIFY(comm.setSettings(settings));
    QCOMPARE(comm.maxPendingOutputBytes(), bound);
    QVERIFY(comm.setPortOpen(true));

    // Without the event loop nothing leaves for the line, so the queue fills to the byte.
    QVERIFY(comm.setOutput(QByteArray(bound - 1, 'a')));
    QVERIFY(!comm.setOutput(QByteArray(2, 'b')));
    QCOMPARE(comm.error(), Comm1::OutputFullError);
    QVERIFY(comm.setOutput(QByteArray(1, 'c')));
    QCOMPARE(comm.pendingOutputBytes(), bound);
}

void TestComm1::shouldTakeOneLongSendIntoAnEmptyQueue()
{
    PtyPair pty;
    Comm1 comm(deviceAt(pty.slavePath()));
    QVERIFY(comm.setSettings(QStringLiteral("9600,N,8,1")));
    QVERIFY(comm.setPortOpen(true));
    const qint64 bound = comm.maxPendingOutputBytes();

    // A text longer than the bound still goes out when nothing waits before it; the next one
    // waits for the line.
    QVERIFY(comm.setOutput(QByteArray(bound * 3, 'a')));
    QVERIFY(!comm.setOutput(QByteArray(1, 'b')));
    QCOMPARE(comm.error(), Comm1::OutputFullError);
    // Nothing beyond the ceiling, even so.
    QVERIFY(comm.setPortOpen(false));
    QVERIFY(comm.setPortOpen(true));
    QVERIFY(!comm.setOutput(QByteArray(Comm1::kMaxOneSendBytes + 1, 'c')));
    QCOMPARE(comm.error(), Comm1::OutputFullError);
    QVERIFY(comm.setOutput(QByteArray(Comm1::kMaxOneSendBytes, 'c')));
}

void TestComm1::shouldDiscardPendingOutputOnClose()
{
    PtyPair pty;
    Comm1 comm(deviceAt(pty.slavePath()));
    QVERIFY(comm.setSettings(QStringLiteral("115200,N,8,1")));
    QVERIFY(comm.setPortOpen(true));
    // Nobody reads: the bytes leave the port for the system's buffers and wait there.
    const QByteArray queued(8000, 'q');
    QVERIFY(comm.setOutput(queued));
    QTRY_COMPARE_WITH_TIMEOUT(comm.pendingOutputBytes(), qint64(0), 10000);
    QVERIFY(comm.setPortOpen(false));

    // What had not gone out by the close never does; what the other end already holds for
    // reading is out of reach (the system's pty keeps up to about 4 KiB there).
    const QByteArray got = pty.read(int(queued.size()), 1000);
    QVERIFY2(got.size() <= 4096, qPrintable(QString::number(got.size())));
}

void TestComm1::shouldEncodeEachSendOnItsOwn()
{
    PtyPair pty;
    Comm1 comm(deviceAt(pty.slavePath()));
    QVERIFY(comm.setPortOpen(true));
    const QString high(QChar(0xD83D));
    const QString low(QChar(0xDE00));

    // A send ending in half a pair sends the replacement for it, then and there.
    QVERIFY(comm.setOutput(u"a"_qs + high));
    QCOMPARE(pty.read(4), QByteArray("a\xEF\xBF\xBD"));
    // Nothing of it waits to join the next send, not even across a close and reopen.
    QVERIFY(comm.setOutput(u"b"_qs + high));
    QCOMPARE(pty.read(4), QByteArray("b\xEF\xBF\xBD"));
    QVERIFY(comm.setPortOpen(false));
    QVERIFY(comm.setPortOpen(true));
    QVERIFY(comm.setOutput(low + u"c"_qs));
    QCOMPARE(pty.read(4), QByteArray("\xEF\xBF\xBD"
                                     "c"));
    QCOMPARE(pty.read(1, 200), QByteArray());
}

void TestComm1::shouldSendAndReceiveInChosenEncoding()
{
    PtyPair pty;
    Comm1 comm(deviceAt(pty.slavePath()));
    QVERIFY(comm.setPortOpen(true));
    QCOMPARE(comm.textEncoding(), TextEncoding::System);

    comm.setTextEncoding(TextEncoding::Gb18030);
    QVERIFY(comm.setOutput(u"：你"_qs));
    QCOMPARE(pty.read(4), QByteArray("\xA3\xBA\xC4\xE3"));
    QVERIFY(pty.write("\xC4\xE3\xBA"));
    QVERIFY(nextInput(comm));
    ReceivedInput got = comm.input();
    QCOMPARE(textOf(got), u"你"_qs);
    QCOMPARE(got.count, 1);

    // The held BA is read in the new encoding: in UTF-8 it starts nothing, so it shows at once.
    QSignalSpy events(&comm, &Comm1::onComm);
    comm.setTextEncoding(TextEncoding::Utf8);
    QCOMPARE(events.size(), 1);
    QCOMPARE(comm.commEvent(), Comm1::kEventReceive);
    got = comm.input();
    QCOMPARE(textOf(got), u"\uFFFD"_qs);
    QCOMPARE(got.count, 1);

    // A held byte that may still begin a character waits for the rest, in the new encoding.
    comm.setTextEncoding(TextEncoding::Gb18030);
    QVERIFY(pty.write("\xE4"));
    QVERIFY(nextInput(comm));
    QVERIFY(comm.input().isEmpty());
    comm.setTextEncoding(TextEncoding::Utf8);
    QCOMPARE(events.size(), 2); // nothing to read yet
    QVERIFY(pty.write("\xBD\xA0"));
    QCOMPARE(nextText(comm), u"你"_qs);
    QVERIFY(comm.setOutput(u"："_qs));
    QCOMPARE(pty.read(3), QByteArray("\xEF\xBC\x9A"));
}

void TestComm1::shouldNotAskDeviceAgainForRefusedSettings()
{
    // A pty takes any baud rate; this stands for an adapter whose driver refuses 250000.
    int applied = 0;
    PtyPair pty;
    const int fd = ::open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    Comm1Options options = deviceAt(pty.slavePath());
    options.settingsApplier = [&applied](QSerialPort &port, const SerialSettings &settings) {
        ++applied;
        return settings.baudRate != 250000 && applySettingsToPort(port, settings);
    };
    Comm1 comm(std::move(options));
    QVERIFY(comm.setPortOpen(true));
    QCOMPARE(applied, 1);

    QSignalSpy errors(&comm, &Comm1::errorOccurred);
    QVERIFY(!comm.setSettings(QStringLiteral("250000,N,8,1")));
    QCOMPARE(applied, 3); // tried, then the settings in force put back
    const SettingsError first = comm.settingsError();
    QCOMPARE(first.field, SettingsField::Whole);
    QVERIFY(!first.reason.isEmpty());
    QCOMPARE(errors.size(), 1);

    // Another program changes the line meanwhile; the poll keeps writing the refused text.
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfsetspeed(&t, B1200);
    ::tcsetattr(fd, TCSANOW, &t);
    for (int tick = 0; tick < 20; ++tick) {
        comm.clearError();
        QVERIFY(!comm.setSettings(QStringLiteral("250000,N,8,1")));
        QCOMPARE(comm.error(), Comm1::SettingsRefusedError);
        QCOMPARE(comm.errorString(), first.reason);
        QCOMPARE(comm.settingsError().field, first.field);
        QCOMPARE(comm.settingsError().reason, first.reason);
    }
    QCOMPARE(applied, 3);
    QCOMPARE(deviceSpeed(fd), speed_t(B1200)); // the device was left alone
    QCOMPARE(errors.size(), 1);
    QCOMPARE(comm.settings(), QStringLiteral("9600,N,8,1"));

    // Another text is tried, and so is the refused one once it is written again after it.
    QVERIFY(comm.setSettings(QStringLiteral("19200,N,8,1")));
    QCOMPARE(applied, 4);
    QCOMPARE(deviceSpeed(fd), speed_t(B19200));
    QVERIFY(!comm.setSettings(QStringLiteral("250000,N,8,1")));
    QCOMPARE(applied, 6);
    // A new open may meet a device that takes it.
    QVERIFY(comm.setPortOpen(false));
    QVERIFY(comm.setPortOpen(true));
    const int beforeReopen = applied;
    QVERIFY(!comm.setSettings(QStringLiteral("250000,N,8,1")));
    QCOMPARE(applied, beforeReopen + 2);
    ::close(fd);
}

void TestComm1::shouldNotFollowLinkToPtyNumberThatCameBack()
{
    const QString link = QDir::temp().filePath(
        QStringLiteral("ostrel-test-%1-dangling").arg(QCoreApplication::applicationPid()));
    QFile::remove(link);
    const auto removeLink = qScopeGuard([&] { QFile::remove(link); });
    auto pty = std::make_unique<PtyPair>();
    const QString number = pty->slavePath();
    QVERIFY(QFile::link(number, link));
    Comm1 comm(deviceAt(link));
    QVERIFY(comm.setPortOpen(true));

    // The board's program dies and its pty goes with it; the link stays behind.
    pty.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!comm.portOpen(), 10000);
    QCOMPARE(comm.error(), Comm1::DeviceLostError);

    // Other programs open ptys until the old number is in use again: the link leads to it.
    // Tests running beside this one open ptys too, so the number may already be back.
    std::vector<std::unique_ptr<PtyPair>> others;
    for (int i = 0; i < 64 && !QFileInfo::exists(link); ++i)
        others.push_back(std::make_unique<PtyPair>());
    QVERIFY2(QFileInfo::exists(link), "the pty number did not come back");
    QTest::qWait(4 * Comm1::kReopenPollMs);
    QVERIFY(!comm.portOpen());

    // A link made anew names a peer again.
    QSignalSpy reopened(&comm, &Comm1::reopened);
    auto board = std::make_unique<PtyPair>();
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(board->slavePath(), link));
    QTRY_VERIFY_WITH_TIMEOUT(comm.portOpen(), 10000);
    QCOMPARE(reopened.size(), 1);
    QVERIFY(comm.setOutput(QByteArray("new")));
    QCOMPARE(board->read(3), QByteArray("new"));
}

namespace {

// Takes every notification's input inside the notification, as the receive handler does.
struct InputLog
{
    explicit InputLog(Comm1 &comm)
    {
        QObject::connect(&comm, &Comm1::onComm, &context,
                         [this, &comm] { texts.append(textOf(comm.input())); });
    }
    QString joined() const { return texts.join(QString()); }

    QObject context;
    QStringList texts;
};

Comm1Options heldOptions(const PtyPair &pty)
{
    Comm1Options options = deviceAt(pty.slavePath());
    options.gatherMs = 3600 * 1000; // never over within a test
    return options;
}

// An open port whose first notice has come, and whose next one is held for the rest of the test.
struct HeldPort
{
    PtyPair pty;
    Comm1 comm{heldOptions(pty)};
    InputLog log{comm};

    bool firstNoticeCame()
    {
        if (!comm.setPortOpen(true) || !pty.write("a"))
            return false;
        return QTest::qWaitFor([this] { return log.joined() == QLatin1String("a"); }, 10000);
    }
};

} // namespace

void TestComm1::shouldGatherSmallPiecesIntoOneNotification()
{
    PtyPair pty;
    Comm1Options options = deviceAt(pty.slavePath());
    options.gatherMs = 2000; // far longer than the writes below take
    Comm1 comm(std::move(options));
    QVERIFY(comm.setPortOpen(true));
    InputLog log(comm);

    QVERIFY(pty.write("a"));
    QTRY_COMPARE_WITH_TIMEOUT(log.texts, QStringList{QStringLiteral("a")}, 10000);
    QString pieces;
    // The loop runs between the pieces, so each would have a notification of its own.
    for (int n = 0; n < 20; ++n) {
        const QByteArray piece = "piece " + QByteArray::number(n) + ";";
        QVERIFY(pty.write(piece));
        pieces += QString::fromLatin1(piece);
        QTest::qWait(5);
    }
    QTRY_COMPARE_WITH_TIMEOUT(log.joined(), QStringLiteral("a") + pieces, 10000);
    QCOMPARE(log.texts, (QStringList{QStringLiteral("a"), pieces}));

    // Once the window is over, the device is watched again.
    QVERIFY(pty.write("z"));
    QTRY_COMPARE_WITH_TIMEOUT(log.texts.size(), 3, 10000);
    QCOMPARE(log.texts.last(), QStringLiteral("z"));
}

// A held notice holds back only the window's wake: the reader goes on draining the device, so a
// source that turns fast while a notice is held is never stopped.
void TestComm1::shouldDrainTheDeviceWhileANoticeIsHeld()
{
    HeldPort held;
    QVERIFY(held.firstNoticeCame());
    // Far more than the pty holds: the write ends only if the reader drains it meanwhile.
    QByteArray flood;
    for (int n = 0; flood.size() < 1024 * 1024; ++n)
        flood += "line " + QByteArray::number(n) + "\r\n";
    QVERIFY(held.pty.write(flood));
    QTRY_COMPARE_WITH_TIMEOUT(held.comm.bytesQueued(), qint64(flood.size()), 60000);
    QCOMPARE(held.log.texts.size(), 1);
}

void TestComm1::shouldNotifyFirstArrivalWithoutWaitingForTheWindow()
{
    HeldPort held;
    QVERIFY(held.firstNoticeCame());
    // A close ends the window: the port opened again watches its device from the start.
    QVERIFY(held.comm.setPortOpen(false));
    QVERIFY(held.comm.setPortOpen(true));
    QVERIFY(held.pty.write("b"));
    QTRY_COMPARE_WITH_TIMEOUT(held.log.joined(), QStringLiteral("ab"), 10000);
}

QTEST_GUILESS_MAIN(TestComm1)
#include "tst_comm1.moc"
