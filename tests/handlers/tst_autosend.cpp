/*
 * Drives the automatic send button of the whole program and watches the results on a
 * pseudo-terminal, in the send counter and in the recorded messages. A test fills the send box,
 * enters a period through switchOn and lets the event loop run, since the timer's ticks are
 * delivered there. The button's caption tells whether automatic send is on, and the timer is
 * checked separately because a period of zero is on without a running timer. A fresh
 * TerminalFixture for each run keeps counters and messages from leaking between tests.
 */
#include "core/buildconfig.h"
#include "terminalfixture.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include <limits>

using namespace ostrel;

namespace {
// The caption names what the next click will do, so this one means that automatic send is off and
// the other that it is on.
const QString kOffCaption = QStringLiteral("自动发送");
const QString kOnCaption = QStringLiteral("关闭自动发送");
} // namespace

// The automatic send button and its timer, seen from the board's end of the line.
class TestAutoSend : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function and around each data row, so rows
    // don't share a form either.
    void init();
    void cleanup();

    void shouldSendEveryPeriod();
    void shouldIgnoreEditsOfThePeriodWhileOn();
    void shouldNeverSendWithPeriodZero();
    void shouldTakeThePeriod_data();
    void shouldTakeThePeriod();
    void shouldStayOffForAnInvalidPeriod_data();
    void shouldStayOffForAnInvalidPeriod();
    void shouldSwitchOffOnAClosedPortAfterOneMessage_data();
    void shouldSwitchOffOnAClosedPortAfterOneMessage();
    void shouldSwitchOffOnInvalidHexAfterOneMessage();
    void shouldNeverStackMessageBoxes();
    void shouldDropTicksWhileAnotherModalBoxIsOpen();

private:
    // Valid only between init and cleanup, while the fixture exists.
    Form1 &form() { return m_t->form(); }
    void switchOn(const QString &period);
    std::unique_ptr<TerminalFixture> m_t;
};

void TestAutoSend::init()
{
    m_t = std::make_unique<TerminalFixture>();
    QVERIFY(m_t->pty.isValid());
}

void TestAutoSend::cleanup()
{
    m_t.reset();
}

// Enters the period and clicks once, starting from off. It doesn't check the outcome, because
// invalid periods come through here too. A failed comparison in it returns from this helper alone,
// and the calling test runs on.
void TestAutoSend::switchOn(const QString &period)
{
    QCOMPARE(form().command7()->text(), kOffCaption);
    form().text3()->setText(period);
    form().command7()->click();
}

void TestAutoSend::shouldSendEveryPeriod()
{
    QVERIFY(m_t->openPort());
    form().text2()->setText(QStringLiteral("ab"));
    switchOn(QStringLiteral("20"));

    QCOMPARE(form().command7()->text(), kOnCaption);
    QVERIFY(form().timer2()->isActive());
    QCOMPARE(form().timer2()->interval(), 20);
    // The first send comes one period later, not with the click.
    QCOMPARE(m_t->comm().pendingOutputBytes(), qint64(0));
    QCOMPARE(m_t->sendCounter(), qint64(0));

    // Six bytes are three sends of two. More may have arrived by the time collect returns, hence
    // the cut to six in the comparison.
    QByteArray got = m_t->collect(6);
    QCOMPARE(got.left(6), QByteArray("ababab"));

    form().command7()->click();
    QCOMPARE(form().command7()->text(), kOffCaption);
    QVERIFY(!form().timer2()->isActive());
    // Bytes sent before the switch-off may still be on their way, so they are gathered before the
    // total is held against the counter.
    got += m_t->settle();
    const qint64 counted = m_t->sendCounter();
    QCOMPARE(qint64(got.size()), counted);
    // Whole messages only: a count of 8 must mean exactly four times "ab".
    QCOMPARE(got, QByteArray("ab").repeated(int(counted / 2)));
    QCOMPARE(m_t->settle(), QByteArray());
    QVERIFY(m_t->messages.messages.isEmpty());
}

void TestAutoSend::shouldIgnoreEditsOfThePeriodWhileOn()
{
    QVERIFY(m_t->openPort());
    form().text2()->setText(QStringLiteral("z"));
    // Ten minutes is far longer than the test runs, so a byte arriving in the 300 ms below could
    // only come from the edited period of 10.
    switchOn(QStringLiteral("600000"));
    form().text3()->setText(QStringLiteral("10"));

    QCOMPARE(m_t->settle(300), QByteArray());
    QCOMPARE(m_t->sendCounter(), qint64(0));
    QCOMPARE(form().timer2()->interval(), 600000);

    // Switched off and on again, the new period holds.
    form().command7()->click();
    // The first click switches off and the second on; the period is read again at the second.
    form().command7()->click();
    QCOMPARE(form().timer2()->interval(), 10);
    QCOMPARE(m_t->collect(3).left(3), QByteArray("zzz"));
}

void TestAutoSend::shouldNeverSendWithPeriodZero()
{
    QVERIFY(m_t->openPort());
    form().text2()->setText(QStringLiteral("z"));
    switchOn(QStringLiteral("0"));

    QCOMPARE(form().command7()->text(), kOnCaption);
    // A QTimer with interval 0 would fire on each pass of the event loop and flood the port. Zero
    // therefore leaves the timer stopped, while the button still shows on and takes a click to go
    // off.
    QVERIFY(!form().timer2()->isActive());
    QCOMPARE(m_t->settle(300), QByteArray());
    QCOMPARE(m_t->sendCounter(), qint64(0));

    form().command7()->click();
    QCOMPARE(form().command7()->text(), kOffCaption);
    QVERIFY(m_t->messages.messages.isEmpty());
}

void TestAutoSend::shouldTakeThePeriod_data()
{
    QTest::addColumn<QString>("period");
    QTest::addColumn<int>("intervalMs");
    QTest::newRow("the default") << "1000" << 1000;
    QTest::newRow("blanks around") << " 50 " << 50;
    QTest::newRow("leading zeros") << "007" << 7;
    // The largest value that fits the int interval of a QTimer, 2^31 - 1.
    QTest::newRow("largest") << "2147483647" << std::numeric_limits<int>::max();
}

void TestAutoSend::shouldTakeThePeriod()
{
    QFETCH(QString, period);
    QFETCH(int, intervalMs);
    // The port stays closed in this test. No event loop runs between the two clicks, so even the 7
    // ms timer can't tick and no message about the port appears.
    switchOn(period);

    QCOMPARE(form().command7()->text(), kOnCaption);
    QVERIFY(form().timer2()->isActive());
    QCOMPARE(form().timer2()->interval(), intervalMs);
    QVERIFY(m_t->messages.messages.isEmpty());

    form().command7()->click();
    QCOMPARE(form().command7()->text(), kOffCaption);
    QVERIFY(!form().timer2()->isActive());
}

void TestAutoSend::shouldStayOffForAnInvalidPeriod_data()
{
    QTest::addColumn<QString>("period");
    QTest::newRow("empty") << "";
    QTest::newRow("not a number") << "abc";
    QTest::newRow("negative") << "-1";
    QTest::newRow("fraction") << "1.5";
    QTest::newRow("unit") << "10ms";
    // One above the int limit must be refused and not wrap to a negative interval. The next row
    // exceeds 64 bits as well, so the conversion itself has to fail.
    QTest::newRow("one too large") << "2147483648";
    QTest::newRow("far too large") << "99999999999999999999";
}

void TestAutoSend::shouldStayOffForAnInvalidPeriod()
{
    QFETCH(QString, period);
    QVERIFY(m_t->openPort());
    switchOn(period);

    QCOMPARE(form().command7()->text(), kOffCaption);
    QVERIFY(!form().timer2()->isActive());
    QCOMPARE(m_t->messages.messages.size(), 1);
    const Message &shown = m_t->messages.messages.first();
    QCOMPARE(shown.text, QStringLiteral("自动发送周期须为0到2147483647之间的整数毫秒"));
    QCOMPARE(shown.icon, QMessageBox::Warning);
    QCOMPARE(shown.title, QString::fromUtf8(buildconfig::kTitle));
    // The port is open, so silence on the line comes from the refused period and not from a closed
    // port.
    QCOMPARE(m_t->settle(), QByteArray());
}

void TestAutoSend::shouldSwitchOffOnAClosedPortAfterOneMessage_data()
{
    QTest::addColumn<bool>("closeByHand");
    QTest::newRow("never opened") << false;
    QTest::newRow("closed by hand while on") << true;
}

void TestAutoSend::shouldSwitchOffOnAClosedPortAfterOneMessage()
{
    QFETCH(bool, closeByHand);
    form().text2()->setText(QStringLiteral("z"));
    if (closeByHand)
        QVERIFY(m_t->openPort());
    switchOn(QStringLiteral("5"));

    if (closeByHand) {
        // At least one byte must have arrived, which proves that automatic send was working before
        // the port is closed under it.
        QVERIFY(!m_t->collect(1).isEmpty());
        form().command5()->click();
        QVERIFY(!m_t->comm().portOpen());
        // Closing the port leaves automatic send on; the next tick finds the port closed.
        QCOMPARE(form().command7()->text(), kOnCaption);
    }

    // Polling runs the event loop, which lets the tick come that finds the port closed and
    // switches off.
    QTRY_COMPARE_WITH_TIMEOUT(form().command7()->text(), kOffCaption, 10000);
    QVERIFY(!form().timer2()->isActive());
    // Time for many more 5 ms ticks: had the timer gone on, the list of messages would hold more
    // than one entry.
    m_t->settle();
    QCOMPARE(m_t->messages.texts(), QStringList{QStringLiteral("请打开串口")});
    QCOMPARE(m_t->messages.messages.first().icon, QMessageBox::NoIcon);
}

void TestAutoSend::shouldSwitchOffOnInvalidHexAfterOneMessage()
{
    QVERIFY(m_t->openPort());
    form().option5()->setChecked(true);
    // G is no hexadecimal digit, so the text is refused at the first tick, before a byte is sent
    // or counted.
    form().text2()->setText(QStringLiteral("G1"));
    switchOn(QStringLiteral("5"));

    QTRY_COMPARE_WITH_TIMEOUT(form().command7()->text(), kOffCaption, 10000);
    QVERIFY(!form().timer2()->isActive());
    QCOMPARE(m_t->settle(), QByteArray());
    QCOMPARE(m_t->messages.texts(), QStringList{QStringLiteral("请输入00到FF之间的十六进制数")});
    QCOMPARE(m_t->sendCounter(), qint64(0));
}

void TestAutoSend::shouldNeverStackMessageBoxes()
{
    // Each box stays open long enough for dozens of ticks to fall due behind it.
    m_t->messages.openMs = 300;
    form().text2()->setText(QStringLiteral("z"));
    switchOn(QStringLiteral("5"));
    form().command6()->click();
    // The box was open for 300 ms, time for about 60 ticks of 5 ms. A tick handled behind it would
    // have left a second message here.
    QCOMPARE(m_t->messages.messages.size(), 1);

    // The ticks behind the manual send's box were dropped; the next one says its piece once.
    QTRY_COMPARE_WITH_TIMEOUT(form().command7()->text(), kOffCaption, 10000);
    m_t->settle(300);
    QCOMPARE(m_t->messages.maxOpen, 1);
    QCOMPARE(m_t->messages.texts(),
             (QStringList{QStringLiteral("请打开串口"), QStringLiteral("请打开串口")}));
}

void TestAutoSend::shouldDropTicksWhileAnotherModalBoxIsOpen()
{
    QVERIFY(m_t->openPort());
    form().text2()->setText(QStringLiteral("z"));
    switchOn(QStringLiteral("5"));
    // Sending must be under way first, or an unchanged counter behind the box would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(m_t->sendCounter() > 0, 10000);

    QDialog box(&form());
    box.setWindowModality(Qt::ApplicationModal);
    // Shown with show and not exec, so the test keeps control while the dialog blocks the form as
    // a modal one.
    box.show();
    QVERIFY(QApplication::activeModalWidget() == &box);
    const qint64 counted = m_t->sendCounter();
    m_t->settle(300);
    QCOMPARE(m_t->sendCounter(), counted);
    // Ticks behind the box are dropped without switching automatic send off, so sending resumes by
    // itself once the box is hidden.
    QCOMPARE(form().command7()->text(), kOnCaption);

    box.hide();
    QTRY_VERIFY_WITH_TIMEOUT(m_t->sendCounter() > counted, 10000);
}

QTEST_MAIN(TestAutoSend)
#include "tst_autosend.moc"
