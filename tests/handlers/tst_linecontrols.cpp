/*
 * Checks the line bar over a port on a pty, with the tests acting as the far end through the
 * master side. A click goes from the bar through LineControls to the port and is read back with
 * the shim; a far-end change goes the other way until the bar shows it. Most tests share
 * LineFixture, but two build the parts themselves because the pty or the bar has to go in
 * mid-test. The tests that need the shim skip without it, and one skips with it, so full coverage
 * takes two runs.
 */
#include "core/port/comm1.h"
#include "handlers/linecontrols.h"
#include "messagerecorder.h"
#include "modemshim.h"
#include "ptypair.h"
#include "widgets/linebar.h"
#include "widgets/shape.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace ostrel;

// The line bar over a real Comm1 and a pty: with the modem shim preloaded the pty has lines, and
// without it the bar shows them as unknown.
class TestLineControls : public QObject
{
    Q_OBJECT

private slots:
    void shouldSetLineAtOnceOnClick_data();
    void shouldSetLineAtOnceOnClick();
    void shouldFollowFarEndLines_data();
    void shouldFollowFarEndLines();
    void shouldSendBreakFromButton();
    void shouldFollowPortOpenAndClose();
    void shouldShowKeptLinesWhenDeviceReturns();
    void shouldShowLinesUnknownWithoutShim();
    void shouldOutliveItsBar();
};

namespace {

// A macro because QSKIP returns from the function it stands in: inside a helper function it would
// end only the helper, and the test would go on.
#define REQUIRE_SHIM(shim)                                                                         \
    if (!(shim).present())                                                                         \
    QSKIP("runs with the modem shim preloaded")

// The bar and its controls over a port on a pty, shown as the window would show them.
struct LineFixture
{
    // The order of the members matters: the constructor reads the pty's path to build comm, and
    // controls is built from the bar, the port and the recorder, so it comes last and is destroyed
    // first.
    PtyPair pty;
    MessageRecorder messages;
    Comm1 comm;
    LineBar bar;
    LineControls controls{bar, comm, messages};

    // The lookup ignores its argument, so whatever port is selected leads to the pty. It keeps its
    // own copy of the path.
    LineFixture()
        : comm({[path = pty.slavePath()](int) {
            return PortDevice{path, path};
        }})
    {
        bar.show();
    }
};

} // namespace

void TestLineControls::shouldSetLineAtOnceOnClick_data()
{
    // The names are the object names that findChild() looks up, so renaming a check box in the bar
    // fails the test.
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("bit");
    QTest::newRow("DTR") << QStringLiteral("lineDtr") << int(TIOCM_DTR);
    QTest::newRow("RTS") << QStringLiteral("lineRts") << int(TIOCM_RTS);
}

void TestLineControls::shouldSetLineAtOnceOnClick()
{
    ModemShim shim;
    REQUIRE_SHIM(shim);
    QFETCH(QString, box);
    QFETCH(int, bit);
    LineFixture f;
    QVERIFY(f.comm.setPortOpen(true));
    auto *check = f.bar.findChild<QCheckBox *>(box);
    QVERIFY(check);
    QVERIFY(check->isEnabled());
    // As the open left it.
    QVERIFY(check->isChecked());
    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(!check->isChecked());
    // Read straight after the click, with no wait: the line has to change before the click
    // returns.
    QCOMPARE(shim.lines(f.pty.masterFd()) & bit, 0);
    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(check->isChecked());
    // The mask leaves the bit's own value, not 1: on Linux TIOCM_RTS is 4, so a raised RTS gives
    // 4.
    QCOMPARE(shim.lines(f.pty.masterFd()) & bit, bit);
    QVERIFY(f.messages.messages.isEmpty());
}

void TestLineControls::shouldFollowFarEndLines_data()
{
    QTest::addColumn<int>("indicator");
    QTest::addColumn<int>("bit");
    QTest::newRow("CTS") << int(LineBar::Cts) << int(TIOCM_CTS);
    QTest::newRow("DSR") << int(LineBar::Dsr) << int(TIOCM_DSR);
    // TIOCM_CAR is the system's name for carrier detect, and TIOCM_RNG in the next row for ring.
    QTest::newRow("DCD") << int(LineBar::Dcd) << int(TIOCM_CAR);
    QTest::newRow("RI") << int(LineBar::Ri) << int(TIOCM_RNG);
}

void TestLineControls::shouldFollowFarEndLines()
{
    ModemShim shim;
    REQUIRE_SHIM(shim);
    QFETCH(int, indicator);
    QFETCH(int, bit);
    const auto which = LineBar::Indicator(indicator);
    LineFixture f;
    // An indicator has three states: no value while the port is closed, then false or true once
    // the line can be read.
    QCOMPARE(f.bar.shown(which), std::nullopt);
    QVERIFY(f.comm.setPortOpen(true));
    QCOMPARE(f.bar.shown(which), std::optional<bool>(false));
    QCOMPARE(f.bar.indicator(which)->fillColor(), LineBar::offColor());
    shim.setFar(f.pty.masterFd(), bit);
    // Unlike a click, a far-end change reaches the bar only while the event loop runs, so this
    // polls, for at most ten seconds.
    QTRY_COMPARE_WITH_TIMEOUT(f.bar.shown(which), std::optional<bool>(true), 10000);
    QCOMPARE(f.bar.indicator(which)->fillColor(), LineBar::onColor());
    shim.setFar(f.pty.masterFd(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(f.bar.shown(which), std::optional<bool>(false), 10000);
}

void TestLineControls::shouldSendBreakFromButton()
{
    ModemShim shim;
    REQUIRE_SHIM(shim);
    LineFixture f;
    QVERIFY(f.comm.setPortOpen(true));
    auto *button = f.bar.findChild<QPushButton *>(QStringLiteral("lineBreak"));
    QVERIFY(button);
    // The spy is in place before the click, so the end of the break can't be missed.
    QSignalSpy ended(&f.comm, &Comm1::breakEnded);
    QVERIFY(ended.isValid());
    QTest::mouseClick(button, Qt::LeftButton);
    // The click returns while the break is still running, and the button stays disabled until it
    // ends, so a second break can't be started from it meanwhile.
    QVERIFY(f.comm.breakRunning());
    QVERIFY(!button->isEnabled());
    QVERIFY(ended.wait(10000));
    QVERIFY(button->isEnabled());
    ModemShim::Event events[8];
    // Room for eight events although two are expected, the start and the end of the break, so that
    // a surplus one would show in the count.
    QCOMPARE(shim.events(f.pty.masterFd(), events, 8), 2);
    // The division rounds down, so 249999999 ns counts as 249 ms. Only the shortest length is
    // checked, since a busy machine may stretch the break.
    QVERIFY((events[1].monotonicNs - events[0].monotonicNs) / 1000000 >= ModemLines::kBreakMs);
}

void TestLineControls::shouldFollowPortOpenAndClose()
{
    ModemShim shim;
    REQUIRE_SHIM(shim);
    LineFixture f;
    auto *dtr = f.bar.findChild<QCheckBox *>(QStringLiteral("lineDtr"));
    QVERIFY(!dtr->isEnabled());
    QVERIFY(f.comm.setPortOpen(true));
    QVERIFY(dtr->isEnabled());
    QTest::mouseClick(dtr, Qt::LeftButton);
    QVERIFY(!dtr->isChecked());
    QVERIFY(f.comm.setPortOpen(false));
    QVERIFY(!dtr->isEnabled());
    QCOMPARE(f.bar.shown(LineBar::Cts), std::nullopt);
    // Opened again, the line is as the open leaves it, not as it was clicked.
    QVERIFY(f.comm.setPortOpen(true));
    QVERIFY(dtr->isChecked());
    // A lost device shows the lines as unknown until it is back.
    f.pty.closeMaster();
    // Nobody calls setPortOpen() here: the port has to notice the hangup and close by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!f.comm.portOpen(), 10000);
    QVERIFY(!dtr->isEnabled());
    QCOMPARE(f.bar.shown(LineBar::Cts), std::nullopt);
}

void TestLineControls::shouldShowKeptLinesWhenDeviceReturns()
{
    ModemShim shim;
    REQUIRE_SHIM(shim);
    // A stable name for a device that comes and goes, as a udev symlink would be.
    const QString link = QDir::temp().filePath(
        QStringLiteral("ostrel-test-%1-linebar").arg(QCoreApplication::applicationPid()));
    // QFile::link() fails if the name exists, so a link left by an earlier process with the same
    // id has to go first.
    QFile::remove(link);
    // Runs on each way out, including the early return of a failed QVERIFY.
    const auto removeLink = qScopeGuard([&] { QFile::remove(link); });
    auto pty = std::make_unique<PtyPair>();
    QVERIFY(QFile::link(pty->slavePath(), link));
    MessageRecorder messages;
    // The port is given the link and not the pty's own path, because the second pty may get
    // another name under /dev/pts.
    Comm1 comm({[link](int) {
        return PortDevice{link, link};
    }});
    LineBar bar;
    LineControls controls(bar, comm, messages);
    bar.show();
    QVERIFY(comm.setPortOpen(true));
    auto *rts = bar.findChild<QCheckBox *>(QStringLiteral("lineRts"));
    QTest::mouseClick(rts, Qt::LeftButton);
    QVERIFY(!rts->isChecked());

    // The link goes before the master closes, so the port finds nothing under that name until the
    // new pty is ready.
    QFile::remove(link);
    pty->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!rts->isEnabled(), 10000);
    pty = std::make_unique<PtyPair>();
    // Set before the link exists, so DSR is already raised when the port finds the device.
    shim.setFar(pty->masterFd(), TIOCM_DSR);
    QVERIFY(QFile::link(pty->slavePath(), link));
    QTRY_VERIFY_WITH_TIMEOUT(rts->isEnabled(), 10000);
    // A device that returns gets back the line as the user left it. This differs from closing and
    // opening the port by hand, which raises the lines again.
    QVERIFY(!rts->isChecked());
    QCOMPARE(shim.lines(pty->masterFd()) & TIOCM_RTS, 0);
    QTRY_COMPARE_WITH_TIMEOUT(bar.shown(LineBar::Dsr), std::optional<bool>(true), 10000);
}

void TestLineControls::shouldShowLinesUnknownWithoutShim()
{
    if (ModemShim().present())
        QSKIP("runs without the modem shim");
    LineFixture f;
    QVERIFY(f.comm.setPortOpen(true));
    // Long enough for several reads, so the bar must still show unknown after them, not just right
    // after the open.
    QTest::qWait(3 * LineControls::kReadMs);
    for (auto which : {LineBar::Cts, LineBar::Dsr, LineBar::Dcd, LineBar::Ri}) {
        QCOMPARE(f.bar.shown(which), std::nullopt);
        QCOMPARE(f.bar.indicator(which)->fillColor(), LineBar::unknownColor());
        QVERIFY(f.bar.indicator(which)->toolTip().contains(QStringLiteral("设备无法报告")));
    }
    auto *dtr = f.bar.findChild<QCheckBox *>(QStringLiteral("lineDtr"));
    QVERIFY(dtr->toolTip().contains(QStringLiteral("设备无法报告")));
    // A click the device can't take says so, and the port stays open.
    QTest::mouseClick(dtr, Qt::LeftButton);
    QVERIFY(!dtr->isChecked());
    // The whole list is compared, so a message from the open or from the repeated reads would fail
    // the test too.
    QCOMPARE(f.messages.texts(), QStringList{QStringLiteral("无法设置 DTR")});
    QVERIFY(f.comm.portOpen());
}

void TestLineControls::shouldOutliveItsBar()
{
    PtyPair pty;
    MessageRecorder messages;
    Comm1 comm({[path = pty.slavePath()](int) {
        return PortDevice{path, path};
    }});
    // On the heap so that it can go before the controls; as a local declared ahead of them it
    // would outlive them.
    auto bar = std::make_unique<LineBar>();
    LineControls controls(*bar, comm, messages);
    QVERIFY(comm.setPortOpen(true));
    // The window and its bar close while the port stays open.
    bar.reset();
    // Gives the periodic read time to run without a bar; the close and open below then do the same
    // for changes of the port's state. Touching the deleted bar would show as a crash, not as a
    // failed comparison.
    QTest::qWait(3 * LineControls::kReadMs);
    QVERIFY(comm.setPortOpen(false));
    QVERIFY(comm.setPortOpen(true));
}

QTEST_MAIN(TestLineControls)
#include "tst_linecontrols.moc"
