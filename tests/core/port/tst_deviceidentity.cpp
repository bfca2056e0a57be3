/*
 * Checks how a device is recognised from one moment to the next, and who may use it.
 * identifyDevice takes a snapshot of a path as a DeviceIdentity; isSameLink and mayReopen each
 * compare two such snapshots, an earlier one and a later one. The mayReopen table is filled with
 * hand-made identities, so that serial numbers and link inodes can be chosen freely, while the
 * other tests work on a PtyPair. hasHungUp is asked about an open descriptor, and DeviceLock about
 * a path that two holders want.
 */
#include "core/port/deviceidentity.h"
#include "core/port/devicelock.h"
#include "ptypair.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

using namespace ostrel;

Q_DECLARE_METATYPE(ostrel::DeviceIdentity)

// Who a device is, whether it hung up, and who holds it, on real pseudo-terminals.
class TestDeviceIdentity : public QObject
{
    Q_OBJECT

private slots:
    void shouldTellPtysLinksAndMissingPaths();
    void shouldReopenOnlyWhatIsOurs_data();
    void shouldReopenOnlyWhatIsOurs();
    void shouldSeeHangUpOnlyOnceTheOtherSideIsGone();
    void shouldHoldDeviceUntilReleased();
};

namespace {

// The process id keeps simultaneous runs off each other's files: process 4711 asking for
// "identity-link" gets ostrel-test-4711-identity-link in the temporary directory.
QString tempPath(const char *what)
{
    return QDir::temp().filePath(QStringLiteral("ostrel-test-%1-%2")
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(QLatin1String(what)));
}

DeviceIdentity adapter(const QString &serialNumber)
{
    DeviceIdentity identity;
    identity.exists = true;
    identity.serialNumber = serialNumber;
    return identity;
}

// The inode tells one making of a link from the next: ptyLink(7) against ptyLink(8) is a link that
// was replaced.
DeviceIdentity ptyLink(quint64 inode)
{
    DeviceIdentity identity;
    identity.exists = true;
    identity.pty = true;
    identity.link = true;
    identity.linkInode = inode;
    return identity;
}

} // namespace

void TestDeviceIdentity::shouldTellPtysLinksAndMissingPaths()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    const DeviceIdentity bare = identifyDevice(pty.slavePath());
    QVERIFY(bare.exists);
    QVERIFY(bare.pty);
    QVERIFY(!bare.link);

    const QString link = tempPath("identity-link");
    // QFile::link does not overwrite, so a file left under this name by an earlier run would make
    // it fail.
    QFile::remove(link);
    const auto removeLink = qScopeGuard([&] { QFile::remove(link); });
    QVERIFY(QFile::link(pty.slavePath(), link));
    const DeviceIdentity first = identifyDevice(link);
    QVERIFY(first.exists);
    QVERIFY(first.pty);
    QVERIFY(first.link);
    QVERIFY(isSameLink(first, identifyDevice(link)));

    // The same name made anew is another link, even to the same device.
    QVERIFY(QFile::remove(link));
    // The new link may be given the inode number just freed, so the inode alone need not tell the
    // two apart.
    QTest::qWait(20); // a new change time, on file systems that keep it coarse
    QVERIFY(QFile::link(pty.slavePath(), link));
    QVERIFY(!isSameLink(first, identifyDevice(link)));

    QVERIFY(!identifyDevice(tempPath("no-such-device")).exists);
}

void TestDeviceIdentity::shouldReopenOnlyWhatIsOurs_data()
{
    QTest::addColumn<DeviceIdentity>("opened");
    QTest::addColumn<DeviceIdentity>("now");
    QTest::addColumn<bool>("reopen");

    QTest::newRow("nothing there") << adapter({}) << DeviceIdentity{} << false;
    QTest::newRow("adapter, same serial number")
        << adapter(QStringLiteral("A1")) << adapter(QStringLiteral("A1")) << true;
    QTest::newRow("adapter, another serial number")
        << adapter(QStringLiteral("A1")) << adapter(QStringLiteral("B2")) << false;
    // A missing serial number does not count against the device; only two known and different ones
    // do, as A1 and B2 above.
    QTest::newRow("adapter, serial number unknown")
        << adapter(QStringLiteral("A1")) << adapter({}) << true;
    // Pty numbers are handed out again, so the same bare path may now belong to another program:
    // even an identical identity is refused.
    DeviceIdentity barePty = adapter({});
    barePty.pty = true;
    QTest::newRow("a pty number that came back") << barePty << barePty << false;
    QTest::newRow("the old link to a pty") << ptyLink(7) << ptyLink(7) << false;
    QTest::newRow("a pty link made anew") << ptyLink(7) << ptyLink(8) << true;
    QTest::newRow("a link to a pty, where a bare number was opened")
        << barePty << ptyLink(8) << false;
}

void TestDeviceIdentity::shouldReopenOnlyWhatIsOurs()
{
    QFETCH(DeviceIdentity, opened);
    QFETCH(DeviceIdentity, now);
    QFETCH(bool, reopen);
    QCOMPARE(mayReopen(opened, now), reopen);
}

void TestDeviceIdentity::shouldSeeHangUpOnlyOnceTheOtherSideIsGone()
{
    PtyPair pty;
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, whose hang-up would
    // send the process a SIGHUP.
    const int fd =
        ::open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    QVERIFY(!hasHungUp(fd));
    QVERIFY(pty.write("data"));
    QVERIFY(!hasHungUp(fd)); // data waiting is no hang-up
    pty.closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(hasHungUp(fd), 10000);
}

void TestDeviceIdentity::shouldHoldDeviceUntilReleased()
{
    PtyPair pty;
    // Starts out true, so that the check below shows the successful lock cleared it.
    bool busy = true;
    QString reason;
    auto first = std::make_unique<DeviceLock>();
    QVERIFY(first->lock(pty.slavePath(), &busy, &reason));
    QVERIFY(first->isHeld());
    QVERIFY(!busy);

    // Both holders are in one process, so a lock that only shuts out other processes would not
    // pass.
    DeviceLock second;
    QVERIFY(!second.lock(pty.slavePath(), &busy, &reason));
    QVERIFY(busy);
    QVERIFY(!reason.isEmpty());
    QVERIFY(!second.isHeld());

    // Gone with its holder, as when the program ends.
    first.reset();
    QVERIFY(second.lock(pty.slavePath(), &busy, &reason));
    QVERIFY(second.isHeld());
    second.release();
    QVERIFY(!second.isHeld());
}

QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "tst_deviceidentity.moc"
