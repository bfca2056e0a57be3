#include "core/port/comm1.h"
#include "ptypair.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

// Unplug and replug, many times over: the port must neither leak nor spin nor lose its way.
class TestUnplugSoak : public QObject
{
    Q_OBJECT

private slots:
    void shouldSurviveRepeatedUnplugAndReturn();
};

namespace {

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::System)
                   .size());
}

} // namespace

void TestUnplugSoak::shouldSurviveRepeatedUnplugAndReturn()
{
    constexpr int kCycles = 100;
    constexpr int kReopenPollMs = 5;
    const QString link = QDir::temp().filePath(
        QStringLiteral("ostrel-soak-%1").arg(QCoreApplication::applicationPid()));
    QFile::remove(link);

    Comm1Options options;
    options.portResolver = [link](int) {
        return PortDevice{link, link};
    };
    // The device comes back at once here, so the poll need not wait as it does for a person.
    options.reopenPollMs = kReopenPollMs;
    Comm1 comm(std::move(options));
    QCOMPARE(comm.reopenPollIntervalMs(), kReopenPollMs);
    QSignalSpy errors(&comm, &Comm1::errorOccurred);
    QVERIFY(errors.isValid());

    auto board = std::make_unique<PtyPair>();
    QVERIFY(QFile::link(board->slavePath(), link));
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.errorString()));
    const int descriptorsBefore = openDescriptors();

    int worstErrors = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const QByteArray hello = "cycle " + QByteArray::number(cycle);
        QVERIFY(comm.setOutput(hello));
        QCOMPARE(board->read(int(hello.size())), hello);

        // The link goes with the device, as udev's do; the pty's number may be someone
        // else's a moment later.
        errors.clear();
        QFile::remove(link);
        board->closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT(!comm.portOpen(), 10000);
        QTest::qWait(20); // a busy loop would pile up errors while the device is away
        worstErrors = qMax(worstErrors, int(errors.size()));

        board = std::make_unique<PtyPair>();
        QVERIFY(QFile::link(board->slavePath(), link));
        QTRY_VERIFY_WITH_TIMEOUT(comm.portOpen(), 10000);
    }
    QVERIFY(comm.setOutput(QByteArray("end")));
    QCOMPARE(board->read(3), QByteArray("end"));
    const int descriptorsAfter = openDescriptors();

    qInfo("soak: %d cycles, descriptors %d before and %d after, at most %d errors in a cycle",
          kCycles, descriptorsBefore, descriptorsAfter, worstErrors);
    QCOMPARE(descriptorsAfter, descriptorsBefore);
    QVERIFY2(worstErrors <= 3, qPrintable(QString::number(worstErrors)));
    QVERIFY(comm.setPortOpen(false));
    QFile::remove(link);
}

QTEST_GUILESS_MAIN(TestUnplugSoak)
#include "tst_unplugsoak.moc"
