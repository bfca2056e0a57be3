#include "core/port/comm1.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

// DTR, RTS, the break and the line states through the system's own calls, on a real port named
// by OSTREL_TEST_COM_PORT (COM1); OSTREL_TEST_COM_LINES names the lines its far end holds up
// (words among CTS DSR DCD RI). Without a port there is nothing to test.
class TestModemLinesCom : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void shouldSetOutputLines_data();
    void shouldSetOutputLines();
    void shouldSendBreakAndEndIt();
    void shouldReadFarEndLines();

private:
    int portNumber() const;
};

int TestModemLinesCom::portNumber() const
{
    const QString name = qEnvironmentVariable("OSTREL_TEST_COM_PORT");
    return name.startsWith(QStringLiteral("COM")) ? name.mid(3).toInt() : 0;
}

void TestModemLinesCom::init()
{
    if (portNumber() == 0)
        QSKIP("no port named in OSTREL_TEST_COM_PORT");
}

void TestModemLinesCom::shouldSetOutputLines_data()
{
    QTest::addColumn<bool>("dtr");
    QTest::addColumn<bool>("rts");
    QTest::newRow("both down") << false << false;
    QTest::newRow("DTR up") << true << false;
    QTest::newRow("RTS up") << false << true;
    QTest::newRow("both up") << true << true;
}

void TestModemLinesCom::shouldSetOutputLines()
{
    QFETCH(bool, dtr);
    QFETCH(bool, rts);
    Comm1 comm;
    QVERIFY(comm.setCommPort(portNumber()));
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.errorString()));
    QVERIFY2(comm.setDataTerminalReady(dtr), qPrintable(comm.lineErrorString()));
    QVERIFY2(comm.setRequestToSend(rts), qPrintable(comm.lineErrorString()));
    QVERIFY(comm.dataTerminalReady().has_value());
    QCOMPARE(*comm.dataTerminalReady(), dtr);
    QVERIFY(comm.requestToSend().has_value());
    QCOMPARE(*comm.requestToSend(), rts);
    // A change of settings writes the port's state block again, and leaves the lines as set.
    QVERIFY(comm.setSettings(QStringLiteral("19200,N,8,1")));
    QCOMPARE(comm.dataTerminalReady().value_or(!dtr), dtr);
    QCOMPARE(comm.requestToSend().value_or(!rts), rts);
    QCOMPARE(comm.error(), Comm1::NoError);
}

void TestModemLinesCom::shouldSendBreakAndEndIt()
{
    Comm1 comm;
    QVERIFY(comm.setCommPort(portNumber()));
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.errorString()));
    QSignalSpy ended(&comm, &Comm1::breakEnded);
    QVERIFY(ended.isValid());
    QVERIFY2(comm.sendBreak(), qPrintable(comm.lineErrorString()));
    QVERIFY(ended.wait(10000));
    QVERIFY(!comm.breakRunning());
    QVERIFY(comm.portOpen());
    QCOMPARE(comm.error(), Comm1::NoError);
}

void TestModemLinesCom::shouldReadFarEndLines()
{
    const QString far = qEnvironmentVariable("OSTREL_TEST_COM_LINES");
    Comm1 comm;
    QVERIFY(comm.setCommPort(portNumber()));
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.errorString()));
    const std::optional<LineStates> states = comm.lineStates();
    QVERIFY2(states, "the port reports no line states");
    QCOMPARE(states->cts, far.contains(QStringLiteral("CTS")));
    QCOMPARE(states->dsr, far.contains(QStringLiteral("DSR")));
    QCOMPARE(states->dcd, far.contains(QStringLiteral("DCD")));
    QCOMPARE(states->ri, far.contains(QStringLiteral("RI")));
}

QTEST_GUILESS_MAIN(TestModemLinesCom)
#include "tst_modemlinescom.moc"
