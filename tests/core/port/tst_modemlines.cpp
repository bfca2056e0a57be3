/*
 * Drives Comm1's modem lines from the port's side and checks them from the other, where ModemShim
 * reports on the pty's master descriptor which lines are up, how often they were set and when a
 * break began and ended. Tests that need the shim skip themselves without it, and the last one
 * skips itself with it, so full coverage takes two runs. An open raises DTR and RTS, and the
 * expected values in the tables start from there. Losing the device and closing the port differ:
 * lines set by hand come back after a loss, but not after a close and a new open.
 */
#include "core/port/comm1.h"
#include "modemshim.h"
#include "ptypair.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <termios.h>

using namespace ostrel;

// DTR, RTS, the break and the line states of Comm1 on a pty: run with the modem shim preloaded,
// the pty has lines; run without it, it has none, and they are unknown.
class TestModemLines : public QObject
{
    Q_OBJECT

private slots:
    // Each _data function fills the table for the test of the same name, which then runs once per
    // row.
    void shouldSetOutputLines_data();
    void shouldSetOutputLines();
    void shouldHoldBreakForQuarterSecond();
    void shouldEndBreakWhenPortCloses();
    void shouldReadFarEndLines_data();
    void shouldReadFarEndLines();
    void shouldKeepSetLinesAcrossLostDevice_data();
    void shouldKeepSetLinesAcrossLostDevice();
    void shouldLeaveLinesAloneAfterCloseAndOpen();
    void shouldShowLinesUnknownWithoutShim();
};

namespace {

// Every port number is the device at the path.
Comm1Options deviceAt(const QString &path)
{
    // The braces fill only the first member of Comm1Options, the port resolver; the others keep
    // their defaults.
    return {[path](int) {
        return PortDevice{path, path};
    }};
}

// A macro and not a function, because QSKIP has to leave the test function itself; from a helper
// it would only leave the helper, and the test would go on.
#define REQUIRE_SHIM(shim)                                                                         \
    if (!(shim).present())                                                                         \
    QSKIP("runs with the modem shim preloaded")

// A click is a line and what it is set to.
struct Click
{
    OutputLine line;
    bool on;
};

// False means that the line could not be set; the reason is then in comm.lineErrorString().
bool apply(Comm1 &comm, const Click &click)
{
    return click.line == OutputLine::Dtr ? comm.setDataTerminalReady(click.on)
                                         : comm.setRequestToSend(click.on);
}

} // namespace

// Needed before the tables below can hold these types, and placed outside the unnamed namespace
// because it specialises a Qt template. QList<Click> needs no declaration of its own once Click
// has one.
Q_DECLARE_METATYPE(Click)
Q_DECLARE_METATYPE(LineStates)

void TestModemLines::shouldSetOutputLines_data()
{
    QTest::addColumn<QList<Click>>("clicks");
    QTest::addColumn<bool>("dtr");
    QTest::addColumn<bool>("rts");
    // The line that is not clicked stays as the open left it, up: DTR off alone expects RTS still
    // on.
    QTest::newRow("DTR off") << QList<Click>{{OutputLine::Dtr, false}} << false << true;
    QTest::newRow("RTS off") << QList<Click>{{OutputLine::Rts, false}} << true << false;
    QTest::newRow("both off") << QList<Click>{{OutputLine::Dtr, false}, {OutputLine::Rts, false}}
                              << false << false;
    QTest::newRow("DTR off and on")
        << QList<Click>{{OutputLine::Dtr, false}, {OutputLine::Dtr, true}} << true << true;
}

void TestModemLines::shouldSetOutputLines()
{
    ModemShim shim;
    REQUIRE_SHIM(shim);
    QFETCH(QList<Click>, clicks);
    QFETCH(bool, dtr);
    QFETCH(bool, rts);
    PtyPair pty;
    Comm1 comm(deviceAt(pty.slavePath()));
    QVERIFY(comm.setPortOpen(true));
    for (const Click &click : clicks)
        QVERIFY2(apply(comm, click), qPrintable(comm.lineErrorString()));
    // The lines are checked twice, first as the far side sees them and then as Comm1 reports them,
    // so a value that is only remembered and never reaches the device would show.
    const int bits = shim.lines(pty.masterFd());
    QCOMPARE((bits & TIOCM_DTR) != 0, dtr);
    QCOMPARE((bits & TIOCM_RTS) != 0, rts);
    QCOMPARE(comm.dataTerminalReady(), std::optional<bool>(dtr));
    QCOMPARE(comm.requestToSend(), std::optional<bool>(rts));
    QCOMPARE(comm.error(), Comm1::NoError);
}

void TestModemLines::shouldHoldBreakForQuarterSecond()
{
    ModemShim shim;
    REQUIRE_SHIM(shim);
    PtyPair pty;
    Comm1 comm(deviceAt(pty.slavePath()));
    QVERIFY(comm.setPortOpen(true));
    // The spy listens before the break starts, so an end that came too early would be counted too.
    QSignalSpy ended(&comm, &Comm1::breakEnded);
    QVERIFY(ended.isValid());
    QVERIFY2(comm.sendBreak(), qPrintable(comm.lineErrorString()));
    // The call returns with the break still on, so the window's thread goes on meanwhile; a
    // second press does nothing.
    QVERIFY(comm.breakRunning());
    QCOMPARE(ended.count(), 0);
    QVERIFY(!comm.sendBreak());
    QVERIFY(ended.wait(10000));
    QVERIFY(!comm.breakRunning());

    // Room for eight, though two are expected: a break set or cleared twice would show in the
    // count.
    ModemShim::Event events[8];
    QCOMPARE(shim.events(pty.masterFd(), events, 8), 2);
    QCOMPARE(events[0].request, (unsigned long)TIOCSBRK);
    QCOMPARE(events[1].request, (unsigned long)TIOCCBRK);
    // Nanoseconds to whole milliseconds, rounded down: a break held for 249.9 ms counts as 249.
    // The clock is monotonic, so a change of the system time cannot stretch or shorten it.
    const long long heldMs = (events[1].monotonicNs - events[0].monotonicNs) / 1000000;
    QVERIFY2(heldMs >= ModemLines::kBreakMs, qPrintable(QString::number(heldMs)));
}

void TestModemLines::shouldEndBreakWhenPortCloses()
{
    ModemShim shim;
    REQUIRE_SHIM(shim);
    PtyPair pty;
    Comm1 comm(deviceAt(pty.slavePath()));
    QVERIFY(comm.setPortOpen(true));
    QSignalSpy ended(&comm, &Comm1::breakEnded);
    QVERIFY(ended.isValid());
    QVERIFY(comm.sendBreak());
    // No event loop runs between this call and the count below, so breakEnded has to come from
    // within the close.
    QVERIFY(comm.setPortOpen(false));
    // The line is out of break before the port lets go of it.
    QCOMPARE(ended.size(), 1);
    QVERIFY(!comm.breakRunning());
    ModemShim::Event events[8];
    QCOMPARE(shim.events(pty.masterFd(), events, 8), 2);
    QCOMPARE(events[1].request, (unsigned long)TIOCCBRK);
    QVERIFY(!comm.sendBreak());
    // Nothing of it is left for the next open.
    QVERIFY(comm.setPortOpen(true));
    // Twice the length of a break, with events handled: an end still pending from the closed port
    // would arrive in this time and raise the count to two.
    QTest::qWait(2 * ModemLines::kBreakMs);
    QCOMPARE(ended.size(), 1);
}

void TestModemLines::shouldReadFarEndLines_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<LineStates>("states");
    // The members stand in the order CTS, DSR, DCD, RI, as the single-line rows show.
    QTest::newRow("none") << 0 << LineStates{};
    QTest::newRow("CTS") << int(TIOCM_CTS) << LineStates{true, false, false, false};
    QTest::newRow("DSR") << int(TIOCM_DSR) << LineStates{false, true, false, false};
    QTest::newRow("DCD") << int(TIOCM_CAR) << LineStates{false, false, true, false};
    QTest::newRow("RI") << int(TIOCM_RNG) << LineStates{false, false, false, true};
    QTest::newRow("all") << int(TIOCM_CTS | TIOCM_DSR | TIOCM_CAR | TIOCM_RNG)
                         << LineStates{true, true, true, true};
}

void TestModemLines::shouldReadFarEndLines()
{
    ModemShim shim;
    REQUIRE_SHIM(shim);
    QFETCH(int, bits);
    QFETCH(LineStates, states);
    PtyPair pty;
    Comm1 comm(deviceAt(pty.slavePath()));
    // A closed port has no states to give, which is an empty optional and not four lines that are
    // down.
    QVERIFY(!comm.lineStates());
    QVERIFY(comm.setPortOpen(true));
    shim.setFar(pty.masterFd(), bits);
    const std::optional<LineStates> read = comm.lineStates();
    QVERIFY(read);
    QVERIFY(*read == states);
}

void TestModemLines::shouldKeepSetLinesAcrossLostDevice_data()
{
    QTest::addColumn<QList<Click>>("clicks");
    QTest::addColumn<int>("lines");
    // The mask expected on the new pty: both lines up as after an open, less those clicked off.
    QTest::newRow("DTR off") << QList<Click>{{OutputLine::Dtr, false}} << int(TIOCM_RTS);
    QTest::newRow("RTS off") << QList<Click>{{OutputLine::Rts, false}} << int(TIOCM_DTR);
    QTest::newRow("both off") << QList<Click>{{OutputLine::Dtr, false}, {OutputLine::Rts, false}}
                              << 0;
    QTest::newRow("untouched") << QList<Click>{} << int(TIOCM_DTR | TIOCM_RTS);
}

void TestModemLines::shouldKeepSetLinesAcrossLostDevice()
{
    ModemShim shim;
    REQUIRE_SHIM(shim);
    QFETCH(QList<Click>, clicks);
    QFETCH(int, lines);
    // A stable name for a device that comes and goes, as a udev symlink would be.
    const QString link = QDir::temp().filePath(
        QStringLiteral("ostrel-test-%1-modemlines").arg(QCoreApplication::applicationPid()));
    QFile::remove(link);
    const auto removeLink = qScopeGuard([&] { QFile::remove(link); });
    auto pty = std::make_unique<PtyPair>();
    QVERIFY(QFile::link(pty->slavePath(), link));
    Comm1 comm(deviceAt(link));
    QVERIFY(comm.setPortOpen(true));
    for (const Click &click : clicks)
        QVERIFY(apply(comm, click));

    // The name goes before the device does, so that the port cannot find the old pty through it
    // while it looks for its device again.
    QFile::remove(link);
    pty->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!comm.portOpen(), 10000);
    // A new pty starts with its lines as an open leaves them, whatever number it gets.
    pty = std::make_unique<PtyPair>();
    // Without this, the check after the reopen would prove little: lines that were down from the
    // start would look as if Comm1 had put them down.
    QCOMPARE(shim.lines(pty->masterFd()) & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS);
    // Connected before the link is back, so that the reopening cannot be missed.
    QSignalSpy reopened(&comm, &Comm1::reopened);
    QVERIFY(QFile::link(pty->slavePath(), link));
    QVERIFY(reopened.wait(10000));
    QCOMPARE(shim.lines(pty->masterFd()) & (TIOCM_DTR | TIOCM_RTS), lines);
    // One call for each click, as no row clicks a line twice: "both off" gives 2, and "untouched"
    // gives 0, so a reopen leaves alone what nobody set.
    QCOMPARE(shim.setCalls(pty->masterFd()), int(clicks.size()));
}

void TestModemLines::shouldLeaveLinesAloneAfterCloseAndOpen()
{
    ModemShim shim;
    REQUIRE_SHIM(shim);
    PtyPair pty;
    Comm1 comm(deviceAt(pty.slavePath()));
    QVERIFY(comm.setPortOpen(true));
    // Opening raises the lines without a set call, so the count at the end holds only the two
    // calls made here.
    QCOMPARE(shim.setCalls(pty.masterFd()), 0);
    QVERIFY(comm.setDataTerminalReady(false));
    QVERIFY(comm.setRequestToSend(false));
    QVERIFY(comm.setPortOpen(false));
    QVERIFY(comm.setPortOpen(true));
    // The open raised them again, and nothing set them after it.
    QCOMPARE(comm.dataTerminalReady(), std::optional<bool>(true));
    QCOMPARE(comm.requestToSend(), std::optional<bool>(true));
    // The pty is the same across both opens and its count runs on: 2 are the calls before the
    // close, and a third would mean the second open had put an old setting back.
    QCOMPARE(shim.setCalls(pty.masterFd()), 2);
}

void TestModemLines::shouldShowLinesUnknownWithoutShim()
{
    // The reverse of REQUIRE_SHIM: with the shim the pty has lines, and nothing below would hold.
    if (ModemShim().present())
        QSKIP("runs without the modem shim");
    PtyPair pty;
    Comm1 comm(deviceAt(pty.slavePath()));
    QVERIFY(comm.setPortOpen(true));
    QSignalSpy errors(&comm, &Comm1::errorOccurred);
    QVERIFY(errors.isValid());
    QVERIFY(!comm.lineStates());
    QVERIFY(!comm.dataTerminalReady());
    QVERIFY(!comm.requestToSend());
    QVERIFY(!comm.setDataTerminalReady(false));
    QVERIFY(!comm.lineErrorString().isEmpty());
    // A device without lines is no failing device: reading them often never closes the port.
    for (int i = 0; i < 2 * Comm1::kErrorBurstLimit; ++i)
        QVERIFY(!comm.lineStates());
    // Lets the event loop run, so that an error or a close that was only queued by the reads above
    // would arrive before the checks.
    QTest::qWait(100);
    QVERIFY(comm.portOpen());
    QCOMPARE(errors.size(), 0);
    QCOMPARE(comm.error(), Comm1::NoError);
}

QTEST_GUILESS_MAIN(TestModemLines)
#include "tst_modemlines.moc"
