/*
 * Opens the slave end of a pseudo-terminal with a Comm1 and plays the device from the master end:
 * bytes written there arrive as input, and closing it looks like a device being unplugged. A fixed
 * resolver points the component at the slave path, whatever port number is set. Input is announced
 * by onComm and then fetched as text, bytes or a leading ASCII run. Failures are reported through
 * the errorOccurred signal and remain readable from error(). Loss, reopening and input depend on
 * the event loop, so the tests wait with time limits instead of checking at once.
 */
#include "core/comm1.h"
#include "ptypair.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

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
    void shouldLeaveDeviceAloneForSettingsInForce();
    void shouldRefuseOutputBeyondPendingBound();
    void shouldRefusePortNumberWhileOpen();
    void shouldReleaseDeviceWhenDestroyed();
};

namespace {

// Gives the same device for whatever number is asked. The path is captured by value, because the
// resolver is kept by the component after the argument here is gone.
PortResolver fixedDevice(const QString &path)
{
    return [path](int) {
        return PortDevice{path, path};
    };
}

// Waits for the next received-data notification.
bool nextInput(Comm1 &comm)
{
    // Callers write to the pty first and the spy is made afterwards. That works because the
    // notification comes when wait() runs the event loop, not during the write.
    QSignalSpy spy(&comm, &Comm1::onComm);
    if (!spy.wait(10000))
        return false;
    // With a length of 0 the input calls hand out everything waiting, which the comparisons of
    // whole texts rely on.
    comm.setInputLen(0);
    return true;
}

// What the next notification brings, decoded or raw.
QString nextText(Comm1 &comm)
{
    // A wait that runs out gives an empty text, as does a read that brought just part of a
    // character.
    return nextInput(comm) ? comm.inputText() : QString();
}

QByteArray nextBytes(Comm1 &comm)
{
    return nextInput(comm) ? comm.inputBytes() : QByteArray();
}

// The line settings belong to the terminal, not to a descriptor, so this one sees what the
// component set through its own. The zeroed structure reads as speed 0 if the query fails.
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
    Comm1 comm;
    comm.setPortResolver(fixedDevice(pty.slavePath()));
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.errorString()));
    QVERIFY(comm.portOpen());
    QCOMPARE(comm.devicePath(), pty.slavePath());

    QVERIFY(comm.setOutput(QStringLiteral("héllo")));
    // Five characters but six bytes, since é goes out as C3 A9.
    QCOMPARE(pty.read(6), QByteArray("h\xC3\xA9llo"));

    QSignalSpy spy(&comm, &Comm1::onComm);
    QVERIFY(pty.write("board\r\n"));
    QVERIFY(spy.wait(10000));
    QCOMPARE(comm.commEvent(), Comm1::kEventReceive);
    comm.setInputLen(0);
    QString text = comm.inputText();
    // The pty may deliver the seven bytes in pieces. The condition runs again on each try and
    // appends what has come since.
    QTRY_VERIFY_WITH_TIMEOUT((text += comm.inputText()).size() >= 7, 10000);
    QCOMPARE(text, QStringLiteral("board\r\n"));

    comm.setInputMode(Comm1::InputModeBinary);
    // The length is spelled out because the text begins with a zero byte, at which a plain C
    // string would end. FF and 80 are not valid UTF-8 and would not survive decoding.
    QVERIFY(pty.write(QByteArray("\x00\xFF\x80", 3)));
    QByteArray bytes = nextBytes(comm);
    QTRY_VERIFY_WITH_TIMEOUT((bytes += comm.inputBytes()).size() >= 3, 10000);
    QCOMPARE(bytes, QByteArray("\x00\xFF\x80", 3));

    QVERIFY(comm.setPortOpen(false));
    QVERIFY(!comm.portOpen());
    // Made before the failing call, so that exactly one signal is counted for it, carrying the
    // same code that error() returns.
    QSignalSpy errors(&comm, &Comm1::errorOccurred);
    QVERIFY(!comm.setOutput(QByteArray("x")));
    QCOMPARE(comm.error(), Comm1::NotOpenError);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().value<Comm1::CommError>(), Comm1::NotOpenError);
    comm.clearError();
    QCOMPARE(comm.error(), Comm1::NoError);
}

// The rows separate a device that is not there from one that cannot be opened.
void TestComm1::shouldFailToOpen_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Comm1::CommError>("error");
    QTest::newRow("no device for the number") << QString() << Comm1::DeviceNotFoundError;
    QTest::newRow("missing device")
        << QStringLiteral("/dev/ostrel-no-such-device") << Comm1::DeviceNotFoundError;
    // A path below something that is not a directory fails with ENOTDIR, not ENOENT, so it counts
    // as an open error and not as a missing device.
    QTest::newRow("not a terminal") << QStringLiteral("/dev/null/child") << Comm1::OpenError;
}

void TestComm1::shouldFailToOpen()
{
    QFETCH(QString, path);
    QFETCH(Comm1::CommError, error);
    Comm1 comm;
    comm.setPortResolver(fixedDevice(path));
    QSignalSpy errors(&comm, &Comm1::errorOccurred);
    QVERIFY(!comm.setPortOpen(true));
    QVERIFY(!comm.portOpen());
    QCOMPARE(comm.error(), error);
    QCOMPARE(errors.size(), 1);
    QVERIFY(!comm.errorString().isEmpty());
    // The path that was tried can still be read after the failure.
    QCOMPARE(comm.devicePath(), path);
}

void TestComm1::shouldRefuseDeviceInUse()
{
    PtyPair pty;
    Comm1 first;
    Comm1 second;
    first.setPortResolver(fixedDevice(pty.slavePath()));
    second.setPortResolver(fixedDevice(pty.slavePath()));
    QVERIFY2(first.setPortOpen(true), qPrintable(first.errorString()));
    // The first component holds the device, so the second must fail with its own error and stay
    // closed.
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

// Covers the loss itself, the order of its reports, and the rule that a stranger at the old path
// is left alone.
void TestComm1::shouldCloseItselfWhenDeviceVanishes()
{
    auto pty = std::make_unique<PtyPair>();
    Comm1 comm;
    comm.setPortResolver(fixedDevice(pty->slavePath()));
    QVERIFY(comm.setPortOpen(true));

    QSignalSpy errors(&comm, &Comm1::errorOccurred);
    QSignalSpy events(&comm, &Comm1::onComm);
    QSignalSpy lost(&comm, &Comm1::deviceLost);
    QVERIFY(errors.isValid());
    QVERIFY(lost.isValid());
    // Hangs up the slave end while the component has it open.
    pty->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!comm.portOpen(), 10000);
    QTest::qWait(300); // room for a runaway error loop to show itself
    // A few errors may come before the port has closed, but the loss is signalled once and its
    // error is the last.
    QVERIFY2(errors.size() <= 3, qPrintable(QString::number(errors.size())));
    QCOMPARE(lost.size(), 1);
    QCOMPARE(comm.error(), Comm1::DeviceLostError);
    QCOMPARE(errors.last().first().value<Comm1::CommError>(), Comm1::DeviceLostError);
    QVERIFY(!events.isEmpty());
    QCOMPARE(comm.commEvent(), Comm1::kEventDeviceLost);
    QVERIFY(!comm.setOutput(QByteArray("x")));

    // Pty numbers are handed out again; a new pty at the old path belongs to someone else and
    // must not be taken.
    std::vector<std::unique_ptr<PtyPair>> others;
    // Several at once, to make it likely that one of them gets the freed number and with it the
    // old path.
    for (int i = 0; i < 8; ++i)
        others.push_back(std::make_unique<PtyPair>());
    // Three polling intervals give the component time to look at the path and leave it.
    QTest::qWait(3 * Comm1::kReopenPollMs);
    QVERIFY(!comm.portOpen());
    QCOMPARE(comm.commEvent(), Comm1::kEventDeviceLost);

    // Closing what is already gone is quiet.
    QVERIFY(comm.setPortOpen(false));
}

// The port closes on the loss, keeps looking for its device and opens again with its settings when
// the link is back. Then the same is done with a close in between, which has to stop the search.
void TestComm1::shouldReopenWhenDeviceReturns()
{
    // A stable name for a device that comes and goes, as a udev symlink would be.
    const QString link = QDir::temp().filePath(
        QStringLiteral("ostrel-test-%1-reopen").arg(QCoreApplication::applicationPid()));
    // QFile::link() does not replace an existing file, so a leftover of the same name has to go
    // first. The process id in the name keeps parallel runs apart.
    QFile::remove(link);
    auto pty = std::make_unique<PtyPair>();
    QVERIFY(QFile::link(pty->slavePath(), link));
    Comm1 comm;
    comm.setPortResolver(fixedDevice(link));
    // Unusual settings on purpose: a reopening that fell back to common values would show in the
    // comparison after it.
    QVERIFY(comm.setSettings(QStringLiteral("19200,E,7,1")));
    QVERIFY(comm.setPortOpen(true));

    // The link goes with the device, as udev's do.
    QFile::remove(link);
    pty->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!comm.portOpen(), 10000);
    // Set up while the device is still missing, so the signal cannot be missed.
    QSignalSpy reopened(&comm, &Comm1::reopened);
    QVERIFY(reopened.isValid());
    pty = std::make_unique<PtyPair>();
    QVERIFY(QFile::link(pty->slavePath(), link));

    QTRY_VERIFY_WITH_TIMEOUT(comm.portOpen(), 10000);
    QCOMPARE(reopened.size(), 1);
    QCOMPARE(comm.commEvent(), Comm1::kEventReopened);
    QCOMPARE(comm.settings(), QStringLiteral("19200,E,7,1"));
    // Sending through the new pty shows that the reopened port really works, beyond reporting
    // itself open.
    QVERIFY(comm.setOutput(QByteArray("back")));
    QCOMPARE(pty->read(4), QByteArray("back"));

    // A close by the user ends the wait for a device, too.
    QFile::remove(link);
    pty->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!comm.portOpen(), 10000);
    // The port is closed already, yet this call matters: it withdraws the wish to have it open.
    QVERIFY(comm.setPortOpen(false));
    pty = std::make_unique<PtyPair>();
    QVERIFY(QFile::link(pty->slavePath(), link));
    // The device is back at its link, and without the close above it would be taken within this
    // time, as it was before.
    QTest::qWait(3 * Comm1::kReopenPollMs);
    QVERIFY(!comm.portOpen());
    QFile::remove(link);
}

void TestComm1::shouldJoinCharactersSplitAcrossReads()
{
    PtyPair pty;
    Comm1 comm;
    comm.setPortResolver(fixedDevice(pty.slavePath()));
    QVERIFY(comm.setPortOpen(true));

    // E4 B8 AD is 中. Its first byte is held back while the a before it is handed out at once.
    QVERIFY(pty.write("a\xE4"));
    QCOMPARE(nextText(comm), QStringLiteral("a"));
    QVERIFY(pty.write("\xB8"));
    // The second byte is announced too, but still makes no character, so the text is empty.
    QCOMPARE(nextText(comm), QString());
    // The third byte completes 中. The literal is split because b is a hex digit and would be taken
    // into the escape. FF can start no character, so it shows as U+FFFD without waiting.
    QVERIFY(pty.write("\xAD"
                      "b\xFF"));
    QCOMPARE(nextText(comm), QStringLiteral("中b\uFFFD"));
}

// The expected ASCII run ends at the first byte of 80 or above; what follows comes as text, even
// where it is ASCII again.
void TestComm1::shouldHandOutLeadingAsciiUndecoded_data()
{
    QTest::addColumn<QByteArray>("before"); // an earlier read, decoded as text
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("ascii");
    QTest::addColumn<QString>("text");

    QTest::newRow("all ASCII, line ends and controls too")
        << QByteArray() << QByteArray("status=OK\r\n\x01\x7F")
        << QByteArray("status=OK\r\n\x01\x7F") << QString();
    // C2 B0 is the degree sign. The C after it belongs to the text, since handing it out with 23.5
    // would change the order.
    QTest::newRow("ASCII, then the rest decoded") << QByteArray()
                                                  << QByteArray("23.5\xC2\xB0"
                                                                "C")
                                                  << QByteArray("23.5") << u"°C"_qs;
    QTest::newRow("starts with a character beyond ASCII") << QByteArray()
                                                          << QByteArray("\xE4\xB8\xAD"
                                                                        "ab")
                                                          << QByteArray() << u"中ab"_qs;
    // While part of a character is held, the ASCII run must be empty: AD has to join the held E4
    // B8 before a and b.
    QTest::newRow("the end of a character held from before") << QByteArray("\xE4\xB8")
                                                             << QByteArray("\xAD"
                                                                           "ab")
                                                             << QByteArray() << u"中ab"_qs;
    QTest::newRow("an invalid byte after ASCII") << QByteArray()
                                                 << QByteArray("ab\xFF"
                                                               "cd")
                                                 << QByteArray("ab") << u"\uFFFDcd"_qs;
}

// The ASCII run and the decoded rest, in that order, are what inputText() alone would give.
void TestComm1::shouldHandOutLeadingAsciiUndecoded()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, ascii);
    QFETCH(QString, text);
    PtyPair pty;
    Comm1 comm;
    comm.setPortResolver(fixedDevice(pty.slavePath()));
    QVERIFY(comm.setPortOpen(true));
    if (!before.isEmpty()) {
        QVERIFY(pty.write(before));
        // Waiting for this read keeps the two writes apart, and its empty text shows that the
        // bytes are held.
        QCOMPARE(nextText(comm), QString());
    }
    QVERIFY(pty.write(bytes));
    QVERIFY(nextInput(comm));
    // The run is fetched first and the rest after it. In the other order inputText() would take
    // the ASCII bytes as well.
    QByteArray gotAscii = comm.inputAscii();
    QString gotText = comm.inputText();
    // A pty may hand the bytes over in more than one read.
    while (gotAscii.size() + gotText.toUtf8().size() < before.size() + bytes.size()) {
        QVERIFY(nextInput(comm));
        const QByteArray more = comm.inputAscii();
        // Once decoded text has begun, a later ASCII run stands after it in the stream, so it is
        // joined to the text and not to the first run.
        if (gotText.isEmpty())
            gotAscii += more;
        else
            gotText += QString::fromLatin1(more);
        gotText += comm.inputText();
    }
    QCOMPARE(gotAscii, ascii);
    QCOMPARE(gotText, text);
}

// Bytes waiting for the rest of a character must not be lost when the mode changes: they come out
// raw, ahead of the next input.
void TestComm1::shouldHandOverHeldBytesOnSwitchToBinary()
{
    PtyPair pty;
    Comm1 comm;
    comm.setPortResolver(fixedDevice(pty.slavePath()));
    QVERIFY(comm.setPortOpen(true));

    // Two of the three bytes of a character, held as x is handed out.
    QVERIFY(pty.write("x\xE4\xB8"));
    QCOMPARE(nextText(comm), QStringLiteral("x"));
    comm.setInputMode(Comm1::InputModeBinary);
    QVERIFY(pty.write("\x01"));
    QCOMPARE(nextBytes(comm), QByteArray("\xE4\xB8\x01"));
}

// Settings that mean the same as those in force must not be written to the device again, while a
// real change must be. The speed read through the test's own descriptor shows which happened.
void TestComm1::shouldLeaveDeviceAloneForSettingsInForce()
{
    PtyPair pty;
    // A descriptor of the test's own, taken before the port locks the device, to read and
    // disturb the line settings as another program could.
    const int fd = ::open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    Comm1 comm;
    comm.setPortResolver(fixedDevice(pty.slavePath()));
    QVERIFY(comm.setSettings(QStringLiteral("9600,n,8,1")));
    QVERIFY(comm.setPortOpen(true));
    QCOMPARE(deviceSpeed(fd), speed_t(B9600));

    // Sets 1200 behind the component's back. If it wrote its 9600 again, this mark would be gone.
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfsetspeed(&t, B1200);
    ::tcsetattr(fd, TCSANOW, &t);

    // Differs from the open settings just in the case of the parity letter: the new spelling is
    // stored, and the device stays at 1200.
    QVERIFY(comm.setSettings(QStringLiteral("9600,N,8,1")));
    QCOMPARE(comm.settings(), QStringLiteral("9600,N,8,1"));
    QCOMPARE(deviceSpeed(fd), speed_t(B1200));

    QVERIFY(comm.setSettings(QStringLiteral("19200,N,8,1")));
    QCOMPARE(deviceSpeed(fd), speed_t(B19200));

    // A refused text changes nothing, on the device or in the component.
    QVERIFY(!comm.setSettings(QStringLiteral("0,N,8,1")));
    // A speed of 0 is refused, and settingsError() names the field at fault.
    QCOMPARE(comm.error(), Comm1::SettingsRefusedError);
    QCOMPARE(comm.settingsError().field, SettingsField::BaudRate);
    QCOMPARE(comm.settings(), QStringLiteral("19200,N,8,1"));
    QCOMPARE(deviceSpeed(fd), speed_t(B19200));
    ::close(fd);
}

// Output is taken into a bounded queue. At the bound setOutput() refuses with an error but the
// port stays open, and it accepts again after the queue has drained.
void TestComm1::shouldRefuseOutputBeyondPendingBound()
{
    PtyPair pty;
    Comm1 comm;
    comm.setPortResolver(fixedDevice(pty.slavePath()));
    QVERIFY(comm.setPortOpen(true));

    // Nobody reads the other end, so the line stalls and output piles up.
    const QByteArray chunk(4096, 'z');
    int accepted = 0;
    // Stops at the first refusal. The limit of 10000 chunks, about 41 MB, keeps the loop finite if
    // no refusal comes.
    while (comm.setOutput(chunk) && accepted < 10000) {
        ++accepted;
        // Lets the port pass bytes on to the pty until that is full too; after that the queue
        // grows.
        QCoreApplication::processEvents();
    }
    QVERIFY(accepted < 10000);
    QVERIFY(comm.pendingOutputBytes() <= Comm1::kMaxPendingOutputBytes);
    QCOMPARE(comm.error(), Comm1::OutputFullError);
    QVERIFY(!comm.errorString().isEmpty());
    QVERIFY(comm.portOpen());

    // Once the other end reads, output flows again.
    pty.read(int(accepted * chunk.size()) / 2, 10000);
    // Tried again until accepted, because the queue shrinks as the event loop writes it out to the
    // emptied pty.
    QTRY_VERIFY_WITH_TIMEOUT(comm.setOutput(chunk), 10000);
}

void TestComm1::shouldRefusePortNumberWhileOpen()
{
    PtyPair pty;
    Comm1 comm;
    comm.setPortResolver(fixedDevice(pty.slavePath()));
    QVERIFY(comm.setCommPort(3));
    QVERIFY(comm.setPortOpen(true));
    // The resolver ignores the number, so nothing but the open port can be the reason for this
    // refusal. The old number stays.
    QVERIFY(!comm.setCommPort(4));
    QCOMPARE(comm.error(), Comm1::PortNumberError);
    QCOMPARE(comm.commPort(), 3);
    QVERIFY(comm.setPortOpen(false));
    // With the port closed the range decides: 0 and 17 lie just outside it, and 16 is the last
    // number accepted.
    QVERIFY(!comm.setCommPort(0));
    QVERIFY(!comm.setCommPort(17));
    QVERIFY(comm.setCommPort(16));
}

void TestComm1::shouldReleaseDeviceWhenDestroyed()
{
    PtyPair pty;
    {
        Comm1 comm;
        comm.setPortResolver(fixedDevice(pty.slavePath()));
        // Left open on purpose: the end of the block destroys the component without a close.
        QVERIFY(comm.setPortOpen(true));
    }
    Comm1 again;
    again.setPortResolver(fixedDevice(pty.slavePath()));
    // Succeeds only if the destructor let go of the device; otherwise it would be refused as busy.
    QVERIFY2(again.setPortOpen(true), qPrintable(again.errorString()));
}

// The signals and waits need an event loop, which a core application provides without a display.
QTEST_GUILESS_MAIN(TestComm1)
#include "tst_comm1.moc"
