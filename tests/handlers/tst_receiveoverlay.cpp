#include "app/terminal.h"
#include "core/port/comm1.h"
#include "form/form1.h"
#include "messagerecorder.h"
#include "ptypair.h"
#include "ptyseams.h"
#include "widgets/receive/receivebox.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <memory>

using namespace ostrel;

namespace {

constexpr int kWaitMs = 10000;
const QString kLost = QStringLiteral("设备已断开，等待重新连接");
const QString kReceived = QStringLiteral("temp 21.5\r\n");

// The program with its port behind a link that outlives the board's pty, as socat's link= or a
// udev rule does: closing the pty's master unplugs the board, a new pty behind the link plugs
// one in again.
struct Unpluggable
{
    QTemporaryDir dir;
    QString link = dir.filePath(u"board"_qs);
    std::unique_ptr<PtyPair> pty = std::make_unique<PtyPair>();
    MessageRecorder messages;
    std::unique_ptr<Terminal> terminal;

    Unpluggable()
    {
        QFile::link(pty->slavePath(), link);
        terminal = std::make_unique<Terminal>(seamsOnDevice(link, messages));
        terminal->show();
    }
    Form1 &form() const { return terminal->form(); }
    ReceiveBox &box() const { return *form().text1(); }
    QToolButton *notice() const
    {
        return box().viewport()->findChild<QToolButton *>(u"lostDeviceNotice"_qs);
    }
    bool noticeShown() const { return notice() && notice()->isVisible(); }
    bool plugInAgain()
    {
        pty = std::make_unique<PtyPair>();
        const QString fresh = dir.filePath(u"fresh"_qs);
        return QFile::link(pty->slavePath(), fresh)
               && std::rename(QFile::encodeName(fresh).constData(),
                              QFile::encodeName(link).constData())
                      == 0;
    }
};

} // namespace

// The receive box tells of a lost device over its corner, in the badge's look, until the device
// comes back or the port is closed; what it says is never part of what was received.
class TestReceiveOverlay : public QObject
{
    Q_OBJECT

private slots:
    void shouldTellOfALostDeviceUntilItReturnsOrThePortCloses_data();
    void shouldTellOfALostDeviceUntilItReturnsOrThePortCloses();
};

void TestReceiveOverlay::shouldTellOfALostDeviceUntilItReturnsOrThePortCloses_data()
{
    QTest::addColumn<bool>("reopen"); // else the port is closed by hand
    QTest::newRow("the device comes back") << true;
    QTest::newRow("关闭串口") << false;
}

void TestReceiveOverlay::shouldTellOfALostDeviceUntilItReturnsOrThePortCloses()
{
    QFETCH(bool, reopen);
    Unpluggable t;
    QVERIFY(t.dir.isValid());
    QVERIFY(QTest::qWaitForWindowExposed(&t.form()));
    t.form().command5()->click();
    QVERIFY(t.terminal->comm().portOpen());
    QVERIFY(t.notice() && !t.notice()->isVisible());
    QVERIFY(t.pty->write("temp 21.5\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(t.box().text(), kReceived, kWaitMs);

    t.pty->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(t.noticeShown(), kWaitMs);
    QCOMPARE(t.notice()->text(), kLost);
    // In the top corner, wholly inside the view, clear of the new-data badge's corner at the foot.
    const QRect view = t.box().viewport()->rect();
    const QRect placed = t.notice()->geometry();
    QVERIFY(view.contains(placed));
    QVERIFY(placed.right() > view.width() * 3 / 4);
    QVERIFY(placed.top() < view.height() / 4);
    QVERIFY(!placed.intersects(t.box().newDataBadge()->geometry()));
    // Never data: not in the history, not in a copy.
    QCOMPARE(t.box().text(), kReceived);
    t.box().selectAll();
    t.box().copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), kReceived);

    if (reopen) {
        QVERIFY(t.plugInAgain());
        QTRY_VERIFY_WITH_TIMEOUT(t.terminal->comm().portOpen(), kWaitMs);
    } else {
        t.form().command5()->click();
    }
    QVERIFY(!t.noticeShown());
    QCOMPARE(t.box().text(), kReceived);
    QVERIFY(t.messages.messages.isEmpty());
}

QTEST_MAIN(TestReceiveOverlay)
#include "tst_receiveoverlay.moc"
