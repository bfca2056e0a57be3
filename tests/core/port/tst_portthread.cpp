#include "core/port/portthread.h"

#include <QSerialPort>
#include <QTest>
#include <QThread>

#include <vector>

using namespace ostrel;

// Where the port works and how its errors come back, without a device: on Windows the port
// lives on a thread of its own, elsewhere on its owner's; on both, a call runs where the port
// lives, and an error it met is handled on the owner's thread before the call returns.
class TestPortThread : public QObject
{
    Q_OBJECT

private slots:
    void shouldRunEachCallWhereThePortLives();
    void shouldHandleAnErrorACallMetBeforeItReturns_data();
    void shouldHandleAnErrorACallMetBeforeItReturns();
    void shouldLeaveThePortWithItsOwnerWhenGone();
};

namespace {

struct Heard
{
    QSerialPort::SerialPortError error = QSerialPort::NoError;
    QString reason;
    QThread *thread = nullptr;
};

// A name no system has a device under.
QString missingDevice()
{
#ifdef Q_OS_WIN
    return QStringLiteral("\\\\.\\ostrel-no-such-port");
#else
    return QStringLiteral("/dev/ostrel-no-such-port");
#endif
}

} // namespace

void TestPortThread::shouldRunEachCallWhereThePortLives()
{
    QObject owner;
    QSerialPort port;
    PortThread thread(port, &owner,
                      {[](QSerialPort::SerialPortError, const QString &) {},
                       [] {
                       }});
    QThread *ran = thread.call([] { return QThread::currentThread(); });
    QCOMPARE(ran, port.thread());
#ifdef Q_OS_WIN
    QVERIFY2(ran != owner.thread(),
             "on Windows the port's completions must not wait for its owner");
#else
    QCOMPARE(ran, owner.thread());
#endif
}

void TestPortThread::shouldHandleAnErrorACallMetBeforeItReturns_data()
{
    QTest::addColumn<bool>("opening");
    QTest::addColumn<int>("error");
    QTest::newRow("closing a port that is not open") << false << int(QSerialPort::NotOpenError);
    QTest::newRow("opening a device that is not there")
        << true << int(QSerialPort::DeviceNotFoundError);
}

void TestPortThread::shouldHandleAnErrorACallMetBeforeItReturns()
{
    QFETCH(bool, opening);
    QFETCH(int, error);
    QObject owner;
    QSerialPort port;
    std::vector<Heard> heard;
    PortThread thread(port, &owner,
                      {[&](QSerialPort::SerialPortError code, const QString &reason) {
                           heard.push_back({code, reason, QThread::currentThread()});
                       },
                       [] {
                       }});
    QString reasonInCall;
    thread.call([&] {
        if (opening) {
            port.setPortName(missingDevice());
            QVERIFY(!port.open(QIODevice::ReadWrite));
        } else {
            port.close();
        }
        reasonInCall = port.errorString();
    });
    // An open clears the last error first, which Qt reports too.
    QVERIFY(!heard.empty());
    QCOMPARE(int(heard.back().error), error);
    QCOMPARE(heard.back().reason, reasonInCall);
    for (const Heard &each : heard)
        QCOMPARE(each.thread, owner.thread());
    const std::size_t inCall = heard.size();
    QCoreApplication::processEvents();
    QCOMPARE(heard.size(), inCall);
}

// So that the port's owner can destroy it.
void TestPortThread::shouldLeaveThePortWithItsOwnerWhenGone()
{
    QObject owner;
    QSerialPort port;
    {
        PortThread thread(port, &owner,
                          {[](QSerialPort::SerialPortError, const QString &) {},
                           [] {
                           }});
        thread.call([&] {
            port.setPortName(missingDevice());
            (void)port.open(QIODevice::ReadWrite);
        });
    }
    QCOMPARE(port.thread(), owner.thread());
}

QTEST_GUILESS_MAIN(TestPortThread)
#include "tst_portthread.moc"
