/*
 * Presses keys in the send box of a running program and checks the bytes that reach the far end of
 * a pty, the send counter and the messages shown. One test goes through Enter on both keys, with
 * the port open and closed, in character and hex mode. The other builds up a history of sent texts
 * and walks it with Up and Down. Both work on the fixture in m_t, which init() builds anew for
 * each row.
 */
#include "core/send/sendparsing.h"
#include "terminalfixture.h"
#include "widgets/sendbox.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

using namespace ostrel;

// The send box's keys: Enter sends as the manual send button does, and Up and Down step
// through what was sent by hand.
class TestSendKeys : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls these two around each test row, not once per class, so neither history nor
    // counter carries over.
    void init();
    void cleanup();

    void shouldSendOnEnter_data();
    void shouldSendOnEnter();
    void shouldRecallOnlyWhatWasSentByHand();

private:
    SendBox &sendBox() const { return *qobject_cast<SendBox *>(m_t->form().text2()); }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&sendBox(), key, modifiers);
    }
    std::unique_ptr<TerminalFixture> m_t;
};

void TestSendKeys::init()
{
    m_t = std::make_unique<TerminalFixture>();
    QVERIFY(m_t->pty.isValid());
}

void TestSendKeys::cleanup()
{
    // Taken down here, because init() would otherwise build the next program while the old one
    // still exists.
    m_t.reset();
}

void TestSendKeys::shouldSendOnEnter_data()
{
    QTest::addColumn<bool>("keypad");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("counted");
    QTest::addColumn<QString>("refusal");

    const QString openPort = QStringLiteral("请打开串口");
    const QString badHex = QStringLiteral("请输入00到FF之间的十六进制数");
    // Both Enter keys get the same seven rows, so neither can drift from the other.
    for (const bool keypad : {false, true}) {
        const char *key = keypad ? "keypad Enter" : "Enter";
        QTest::addRow("%s, characters", key) << keypad << true << false << LineEnd::None << "AT+GMR"
                                             << QByteArray("AT+GMR") << qint64(6) << QString();
        // Two characters in six bytes plus CR and LF: eight bytes go out, but four are counted.
        QTest::addRow("%s, characters with CR LF", key)
            << keypad << true << false << LineEnd::CrLf << QStringLiteral("串口")
            << QByteArray("\xe4\xb8\xb2\xe5\x8f\xa3\r\n") << qint64(4) << QString();
        // An empty line, as a shell's prompt wants it.
        QTest::addRow("%s, empty box with CR", key) << keypad << true << false << LineEnd::Cr << ""
                                                    << QByteArray("\r") << qint64(1) << QString();
        // A line end is set, yet only the one byte goes out: hex mode does not add it.
        QTest::addRow("%s, hex", key) << keypad << true << true << LineEnd::Lf << "7f"
                                      << QByteArray("\x7f") << qint64(1) << QString();
        QTest::addRow("%s, port closed, characters", key)
            << keypad << false << false << LineEnd::Cr << "AT" << QByteArray() << qint64(0)
            << openPort;
        QTest::addRow("%s, port closed, hex", key) << keypad << false << true << LineEnd::None
                                                   << "7f" << QByteArray() << qint64(0) << openPort;
        // G is not a hex digit, so nothing is sent or counted even though the port is open.
        QTest::addRow("%s, bad hex", key) << keypad << true << true << LineEnd::None << "G1"
                                          << QByteArray() << qint64(0) << badHex;
    }
}

void TestSendKeys::shouldSendOnEnter()
{
    QFETCH(bool, keypad);
    QFETCH(bool, open);
    QFETCH(bool, hex);
    QFETCH(LineEnd, lineEnd);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, counted);
    QFETCH(QString, refusal);

    if (open)
        QVERIFY(m_t->openPort());
    (hex ? m_t->form().option5() : m_t->form().option3())->setChecked(true);
    sendBox().setLineEnd(lineEnd);
    sendBox().setText(text);
    // Enter does nothing else: the line edit's own signal for it stays quiet.
    QSignalSpy returnPressed(&sendBox(), &QLineEdit::returnPressed);
    // An invalid spy would count zero and let the last check pass for nothing.
    QVERIFY(returnPressed.isValid());
    if (keypad)
        press(Qt::Key_Enter, Qt::KeypadModifier);
    else
        press(Qt::Key_Return);

    QByteArray got = m_t->collect(int(bytes.size()));
    // collect() is asked for the expected bytes only; adding what settle() still finds makes
    // surplus bytes fail as well.
    got += m_t->settle();
    QCOMPARE(got, bytes);
    QCOMPARE(m_t->sendCounter(), counted);
    QCOMPARE(sendBox().text(), text);
    // A refusal shows exactly one message, and a successful send shows none.
    QCOMPARE(m_t->messages.texts(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
    QCOMPARE(returnPressed.count(), 0);
}

void TestSendKeys::shouldRecallOnlyWhatWasSentByHand()
{
    QVERIFY(m_t->openPort());
    auto send = [this](const QString &text, bool byEnter) {
        sendBox().setText(text);
        if (byEnter)
            press(Qt::Key_Return);
        else
            m_t->form().command6()->click();
    };
    send(QStringLiteral("one"), true);
    send(QStringLiteral("two"), false);
    // The same text twice in a row, once by button and once by Enter, makes a single entry: the
    // walk below meets it once.
    send(QStringLiteral("two"), true);
    send(QStringLiteral("three"), true);
    // A refused send is not one that went out.
    m_t->form().option5()->setChecked(true);
    send(QStringLiteral("G1"), true);
    QCOMPARE(m_t->messages.messages.size(), 1);
    m_t->form().option3()->setChecked(true);
    // Automatic ticks and the time update add nothing.
    sendBox().setText(QStringLiteral("tick"));
    m_t->form().text3()->setText(QStringLiteral("20"));
    m_t->form().command7()->click();
    // The four sends make 14 bytes, so asking for 18 waits until at least one automatic tick has
    // gone out.
    QByteArray got = m_t->collect(int(qstrlen("onetwotwothreetick")));
    m_t->form().command7()->click();
    QVERIFY(got.endsWith("tick"));
    m_t->form().command1()->click();
    QCOMPARE(sendBox().text().size(), 16);

    sendBox().setText(QStringLiteral("draft"));
    QStringList shown;
    // Four steps each way over three entries: the fourth Up stays on the oldest, and going down
    // past the newest brings back the unsent draft, where the fourth Down stays.
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down,
                              Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}) {
        press(key);
        shown << sendBox().text();
    }
    QCOMPARE(shown, (QStringList{"three", "two", "one", "one", "two", "three", "draft", "draft"}));
    // A recalled text goes out as typed, and sending it starts the walk again from it.
    press(Qt::Key_Up);
    press(Qt::Key_Up, Qt::KeypadModifier);
    QCOMPARE(sendBox().text(), QStringLiteral("two"));
    press(Qt::Key_Enter, Qt::KeypadModifier);
    press(Qt::Key_Up);
    // Sending the recalled text added it as the newest entry, after three. Up therefore gives two
    // first and then three, not one.
    QCOMPARE(sendBox().text(), QStringLiteral("two"));
    press(Qt::Key_Up);
    QCOMPARE(sendBox().text(), QStringLiteral("three"));
    // Still only the refusal from the bad hex: neither the ticks nor the walk brought up another
    // message.
    QCOMPARE(m_t->messages.messages.size(), 1);
}

QTEST_MAIN(TestSendKeys)
#include "tst_sendkeys.moc"
