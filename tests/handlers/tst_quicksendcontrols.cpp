/*
 * Sends saved commands by key or button through QuickSendControls and a real port, then compares
 * what arrives at the board's end with the send counter. init() builds a fixture, a panel holding
 * three entries and the controls that join them, but leaves the port closed, so a test that sends
 * calls openPort() first. Refusals are read from the reason text on the panel, while the fixture's
 * recorder shows whether a message box was asked for.
 */
#include "core/send/quicksend.h"
#include "core/texts.h"
#include "handlers/quicksendcontrols.h"
#include "terminalfixture.h"
#include "widgets/quicksendpanel.h"

#include <QAbstractButton>
#include <QTableView>

// Lets the enum travel through a test data column. It has to stand outside any namespace and ahead
// of the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(ostrel::TextEncoding)

using namespace ostrel;

namespace {

// The tests address these by position: index 0 goes with F1, 1 with F2 and 2 with F3. The flag in
// the second entry marks its text as hex.
QList<QuickSendEntry> entries()
{
    return {{"at", "AT", false, LineEnd::CrLf},
            {"bytes", "0x55 AA", true, LineEnd::CrLf},
            {u"中文"_qs, u"串口"_qs, false, LineEnd::Lf}};
}

} // namespace

// The saved commands sent through the port, seen from the board's end of the line and on the
// send counter.
class TestQuickSendControls : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shouldSendTheEntryToTheBoardAndCountIt_data();
    void shouldSendTheEntryToTheBoardAndCountIt();
    void shouldAskToOpenThePortBesideThePanel();
    void shouldSaySoBesideThePanelAtThePendingBound();

private:
    // Declared first so that it is destroyed last: the controls work with the fixture's form, port
    // and recorder.
    std::unique_ptr<TerminalFixture> m_t;
    std::unique_ptr<QuickSendPanel> m_panel;
    std::unique_ptr<QuickSendControls> m_controls;
};

void TestQuickSendControls::init()
{
    m_t = std::make_unique<TerminalFixture>();
    QVERIFY(m_t->pty.isValid());
    m_panel = std::make_unique<QuickSendPanel>();
    m_controls =
        std::make_unique<QuickSendControls>(*m_panel, m_t->form(), m_t->comm(), m_t->messages);
    QVERIFY(m_panel->setEntries(entries()));
    m_panel->show();
    m_panel->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_panel.get()));
}

void TestQuickSendControls::cleanup()
{
    // Taken down in the reverse of the building order, so the controls never outlive the panel or
    // the port they were given.
    m_controls.reset();
    m_panel.reset();
    m_t.reset();
}

void TestQuickSendControls::shouldSendTheEntryToTheBoardAndCountIt_data()
{
    QTest::addColumn<bool>("key"); // F1 and on, or else a click on the entry's button
    QTest::addColumn<int>("index");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    // Characters for text and bytes for hex, so it can differ from the length of bytes. The
    // Chinese entry arrives as 7 bytes in UTF-8 and 5 in GB18030, yet counts 3 both times: two
    // characters and the line feed.
    QTest::addColumn<qint64>("counted");
    const TextEncoding system = TextEncoding::System;
    QTest::newRow("click, text and CR LF")
        << false << 0 << system << QByteArray("AT\r\n") << qint64(4);
    QTest::newRow("F1") << true << 0 << system << QByteArray("AT\r\n") << qint64(4);
    // The entry asks for CR LF, but a hex entry goes out as its bytes alone.
    QTest::newRow("F2, hex, no line end")
        << true << 1 << system << QByteArray("\x55\xAA") << qint64(2);
    QTest::newRow("click, chinese in the system's encoding")
        << false << 2 << system << QByteArray("\xE4\xB8\xB2\xE5\x8F\xA3\n") << qint64(3);
    // The row exists only where this encoding is available on the system.
    if (availableTextEncodings().contains(TextEncoding::Gb18030))
        QTest::newRow("F3, chinese in GB18030")
            << true << 2 << TextEncoding::Gb18030 << QByteArray("\xB4\xAE\xBF\xDA\n") << qint64(3);
}

void TestQuickSendControls::shouldSendTheEntryToTheBoardAndCountIt()
{
    QFETCH(bool, key);
    QFETCH(int, index);
    QFETCH(TextEncoding, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, counted);
    QVERIFY(m_t->openPort());
    m_t->comm().setTextEncoding(encoding);
    if (key)
        QTest::keyClick(m_panel->table(), Qt::Key(Qt::Key_F1 + index));
    else
        m_panel->entryButton(index)->click();
    // First waits for the expected length, then takes in whatever still follows, so surplus bytes
    // fail the comparison as well.
    QByteArray got = m_t->collect(int(bytes.size()));
    got += m_t->settle();
    QCOMPARE(got, bytes);
    QCOMPARE(m_t->sendCounter(), counted);
    QVERIFY(m_panel->reason().isEmpty());
}

void TestQuickSendControls::shouldAskToOpenThePortBesideThePanel()
{
    // Pressed again and again, the key never brings up a box.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(m_panel->table(), Qt::Key_F1);
    QCOMPARE(m_panel->reason(), texts::kOpenPortFirstText);
    QCOMPARE(m_t->sendCounter(), 0);
    QVERIFY(m_t->messages.messages.isEmpty());

    QVERIFY(m_t->openPort());
    m_panel->entryButton(0)->click();
    QCOMPARE(m_t->collect(4), QByteArray("AT\r\n"));
    QCOMPARE(m_t->sendCounter(), 4);
    // A send that succeeds also clears the reason left by the earlier refusals.
    QVERIFY(m_panel->reason().isEmpty());
}

void TestQuickSendControls::shouldSaySoBesideThePanelAtThePendingBound()
{
    QVERIFY(m_t->openPort());
    QVERIFY(m_panel->setEntries({{"long", QString(1024, u'x'), false, LineEnd::None}}));
    // Nobody reads the board's end and the event loop does not run, so the queue fills.
    for (qint64 before = -1; before != m_t->sendCounter();) {
        // Ends at the first click that leaves the counter where it was, meaning the entry was
        // refused. Starting from -1 lets the first pass run while the counter is still 0.
        before = m_t->sendCounter();
        m_panel->entryButton(0)->click();
    }
    QCOMPARE(m_panel->reason(), texts::kOutputFullText);
    QVERIFY(m_t->messages.messages.isEmpty());
    const qint64 counted = m_t->sendCounter();
    // Without this, a port that refused even the first click would pass the comparison below with
    // nothing sent.
    QVERIFY(counted > 0);
    // Every byte counted reaches the board, and nothing else does.
    QByteArray got = m_t->collect(int(counted), 30000);
    // Picks up anything beyond the counted bytes, so part of the refused entry would show here.
    // The text is plain ASCII, so characters and bytes are equal in number.
    got += m_t->settle();
    QCOMPARE(qint64(got.size()), counted);
}

QTEST_MAIN(TestQuickSendControls)
#include "tst_quicksendcontrols.moc"
