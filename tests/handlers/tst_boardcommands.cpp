/*
 * Clicks the time update and instructions buttons in a complete Terminal and compares both text
 * boxes, the bytes on the line, the send counter and the messages. The seams handed to Terminal
 * replace its surroundings: messages go to a recorder, the port resolves to a pty, and the clock
 * gives a fixed moment and counts its readings. Output leaves from the event loop, so what the
 * board receives is gathered with collect, while box contents are compared straight after the
 * click.
 */
#include "app/terminal.h"
#include "core/buildconfig.h"
#include "core/port/comm1.h"
#include "form/counters.h"
#include "form/form1.h"
#include "messagerecorder.h"
#include "ptypair.h"
#include "widgets/receive/receivebox.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>

using namespace ostrel;

namespace {

const QString kNotice = QStringLiteral(
    "时间已经更新，并通过串口发送，并接收返回值，返回值应等于发送区的值，如果返回值不正确，"
    "请检查下位机程序和波特率是否正确！");

// 9:05:03 on 6 March 2011, a Sunday.
const QDateTime kSundayMorning(QDate(2011, 3, 6), QTime(9, 5, 3));
// The notice writes hours, minutes, seconds, month and day without leading zeros, unlike the code
// below.
const QString kSundayNotice =
    QStringLiteral("9时5分3秒  2011年3月6日\r\n") + kNotice + QStringLiteral("\r\n");
// Year, month, day, hour, minute and second, zero-filled, then the weekday: 2011 03 06 09 05 03
// 07. Sunday is 07 and not 00, which is why the fixed date is a Sunday.
const QString kSundayCode = QStringLiteral("2011030609050307");

} // namespace

// The time update and the instructions buttons in the whole program, with a pty as the board.
class TestBoardCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shouldWriteNoticeAndCodeFromOneReading();
    void shouldSendTheCode();
    void shouldRewriteBothBoxesWhenThePortIsClosed();
    void shouldRefuseTheCodeInHexMode();
    void shouldShowTheBoardsEchoBelowTheNotice();
    void shouldWriteTheInstructions();

private:
    Form1 &form() { return m_terminal->form(); }
    bool openPort();
    QByteArray collect(int atLeast);
    qint64 sendCounter() { return counterValue(*form().label11()); }

    std::unique_ptr<PtyPair> m_pty;
    MessageRecorder m_messages;
    int m_clockReadings = 0;
    // Declared last and so destroyed first: it holds a pointer to m_messages and callbacks that
    // use m_pty and m_clockReadings.
    std::unique_ptr<Terminal> m_terminal;
};

void TestBoardCommands::init()
{
    m_pty = std::make_unique<PtyPair>();
    QVERIFY(m_pty->isValid());
    m_messages = {};
    m_clockReadings = 0;
    TerminalSeams seams;
    seams.messenger = &m_messages;
    // Whatever port number is asked for, the answer is the slave end of this test's pty; the test
    // keeps the other end as the board.
    seams.portResolver = [this](int) {
        return PortDevice{m_pty->slavePath(), {}};
    };
    seams.clock = [this] {
        ++m_clockReadings;
        return kSundayMorning;
    };
    m_terminal = std::make_unique<Terminal>(seams);
}

void TestBoardCommands::cleanup()
{
    // The terminal goes first, so its port is closed before the pty it is attached to disappears.
    m_terminal.reset();
    m_pty.reset();
}

// Clicks the button that also closes an open port, so call it only while the port is closed.
// Returns whether the port is open afterwards.
bool TestBoardCommands::openPort()
{
    form().command5()->click();
    return m_terminal->comm().portOpen();
}

// The port writes out from the event loop, so the loop runs while the board's end is read.
QByteArray TestBoardCommands::collect(int atLeast)
{
    // Reads what is there, then polls every 5 ms for up to ten seconds. The result can be longer
    // than atLeast, or shorter after a timeout, so callers compare the content itself.
    QByteArray got = m_pty->readAvailable();
    QDeadlineTimer deadline(10000);
    while (got.size() < atLeast && !deadline.hasExpired()) {
        QTest::qWait(5);
        got += m_pty->readAvailable();
    }
    return got;
}

void TestBoardCommands::shouldWriteNoticeAndCodeFromOneReading()
{
    QVERIFY(openPort());
    form().text1()->setText(QStringLiteral("what the box held before"));
    form().command1()->click();

    QCOMPARE(form().text1()->text(), kSundayNotice);
    QCOMPARE(form().text2()->text(), kSundayCode);
    // Two readings could fall on either side of a second and leave the notice and the code with
    // different times.
    QCOMPARE(m_clockReadings, 1);
}

void TestBoardCommands::shouldSendTheCode()
{
    QVERIFY(openPort());
    // Starting from 5 shows that the sixteen characters are added to the label's value, giving 21,
    // and don't replace it.
    form().label11()->setText(QStringLiteral("5"));
    form().command1()->click();

    QCOMPARE(collect(16), kSundayCode.toLatin1());
    QCOMPARE(sendCounter(), qint64(5 + 16));
    QVERIFY(m_messages.messages.isEmpty());
}

void TestBoardCommands::shouldRewriteBothBoxesWhenThePortIsClosed()
{
    form().text1()->setText(QStringLiteral("old"));
    form().command1()->click();

    // The boxes are rewritten even though the send is then refused, so the user sees the new time
    // along with the message.
    QCOMPARE(form().text1()->text(), kSundayNotice);
    QCOMPARE(form().text2()->text(), kSundayCode);
    QCOMPARE(m_messages.texts(), QStringList{QStringLiteral("请打开串口")});
    QCOMPARE(m_messages.messages.first().title, QString::fromUtf8(buildconfig::kTitle));
    QCOMPARE(sendCounter(), qint64(0));
}

void TestBoardCommands::shouldRefuseTheCodeInHexMode()
{
    QVERIFY(openPort());
    form().option5()->setChecked(true);
    form().command1()->click();

    QCOMPARE(form().text1()->text(), kSundayNotice);
    QCOMPARE(form().text2()->text(), kSundayCode);
    // Checked straight after the click, before the event loop could write anything out: the
    // refused code never entered the output queue.
    QCOMPARE(m_terminal->comm().pendingOutputBytes(), qint64(0));
    QCOMPARE(m_messages.texts(), QStringList{QStringLiteral("请输入00到FF之间的十六进制数")});
    QCOMPARE(sendCounter(), qint64(0));
}

void TestBoardCommands::shouldShowTheBoardsEchoBelowTheNotice()
{
    QVERIFY(openPort());
    form().text1()->setText(QStringLiteral("what the box held before"));
    form().command1()->click();

    const QByteArray code = collect(16);
    QCOMPARE(code, kSundayCode.toLatin1());
    QVERIFY(m_pty->write(code)); // the board echoes what it was set to

    // The notice ends with a line break, so the echoed code is appended on a line of its own and
    // the notice stays.
    QTRY_COMPARE_WITH_TIMEOUT(form().text1()->text(), kSundayNotice + kSundayCode, 10000);
}

void TestBoardCommands::shouldWriteTheInstructions()
{
    QVERIFY(openPort());
    form().text1()->setText(QStringLiteral("old"));
    // Kept for the comparison below, since the instructions may replace only the receive box.
    const QString sendBox = form().text2()->text();
    form().command2()->click();

    QCOMPARE(
        form().text1()->text(),
        QStringLiteral("Quenlar ") + QString::fromUtf8(buildconfig::kMakerUrl)
            + QStringLiteral("\r\n该软件是为Quenlar产品专门设计，不完全等同于其他串口调试软件，"
                             "但基本使用原理和方法相同，欢迎到论坛对此软件提出宝贵意见和建议!"));
    QCOMPARE(form().text2()->text(), sendBox);
    QCOMPARE(m_terminal->comm().pendingOutputBytes(), qint64(0));
    QCOMPARE(m_clockReadings, 0);
    QVERIFY(m_messages.messages.isEmpty());
}

QTEST_MAIN(TestBoardCommands)
#include "tst_boardcommands.moc"
