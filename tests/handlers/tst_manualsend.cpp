/*
 * Drives the terminal window through its form: each test sets the send mode and the text of the
 * send box, clicks command6 and then compares the bytes on the pty, the send counter, the box and
 * the recorded messages. init() builds a new TerminalFixture for each test function and data row,
 * so counter, output queue and messages start afresh. Bytes are gathered with collect() for the
 * expected number and settle() for whatever follows, so surplus output fails a comparison as well.
 * The tests of the pending bound depend on the event loop staying idle between clicks; code that
 * ran it there would drain the queue.
 */
#include "core/buildconfig.h"
#include "core/text/codepoints.h"
#include "core/send/sendparsing.h"
#include "core/text/textdecoder.h"
#include "terminalfixture.h"
#include "widgets/sendbox.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QRadioButton>

// Lets the enum be a column type in shouldSendAllTheBoxHolds_data(). The macro belongs at global
// scope, hence the qualified name ahead of the using-directive.
Q_DECLARE_METATYPE(ostrel::TextEncoding)

using namespace ostrel;

// A click on the manual send button, in both send modes, seen from the board's end of the line.
class TestManualSend : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shouldSendTheSendBox_data();
    void shouldSendTheSendBox();
    void shouldRefuseInvalidHexText_data();
    void shouldRefuseInvalidHexText();
    void shouldAskToOpenThePortWhenClosed_data();
    void shouldAskToOpenThePortWhenClosed();
    void shouldAskToOpenThePortAfterItWasClosed();
    void shouldClearTheSendBox();
    void shouldFailSilentlyAtThePendingBound();
    void shouldTakePasteUpToWhatOneSendTakes_data();
    void shouldTakePasteUpToWhatOneSendTakes();
    void shouldSendAllTheBoxHolds_data();
    void shouldSendAllTheBoxHolds();
    void shouldRefuseALongSendSilentlyBehindWaitingOutput();

private:
    void setHexMode(bool hex);
    void pasteIntoSendBox(const QString &text);
    std::unique_ptr<TerminalFixture> m_t;
};

// QTest calls this before every test function, and again for each row of a data table.
void TestManualSend::init()
{
    m_t = std::make_unique<TerminalFixture>();
    // A failed check in init() makes QTest pass over the test function, so no test runs without a
    // pty.
    QVERIFY(m_t->pty.isValid());
}

// Runs after failed tests too. Without the reset, the assignment in init() would build the next
// fixture while the old one still existed.
void TestManualSend::cleanup()
{
    m_t.reset();
}

// Checks the button of the wanted mode, option5 for hex or option3 for characters, instead of
// clearing the other: an exclusive group does not let its checked button be switched off directly.
void TestManualSend::setHexMode(bool hex)
{
    (hex ? m_t->form().option5() : m_t->form().option3())->setChecked(true);
}

void TestManualSend::shouldSendTheSendBox_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // What the send counter must show. In character mode it counts characters, not bytes: 串口 is
    // six bytes in UTF-8 but counts 2.
    QTest::addColumn<qint64>("counted");

    QTest::newRow("characters: five") << false << "hello" << QByteArray("hello") << qint64(5);
    // An empty box in character mode is a send of nothing, without a message; in hex mode the same
    // text is refused.
    QTest::newRow("characters: empty") << false << "" << QByteArray() << qint64(0);
    QTest::newRow("characters: line end not added")
        << false << "a b" << QByteArray("a b") << qint64(3);
    QTest::newRow("characters: Chinese in the default encoding, UTF-8 here")
        << false << QStringLiteral("串口") << QByteArray("\xe4\xb8\xb2\xe5\x8f\xa3") << qint64(2);
    // Three UTF-16 units and five bytes, but two characters, so a counter based on either of the
    // others would fail here.
    QTest::newRow("characters: beyond the BMP")
        << false << QStringLiteral("a\U0001F600") << QByteArray("a\xf0\x9f\x98\x80") << qint64(2);
    QTest::newRow("hex: 7f") << true << "7f" << QByteArray("\x7f") << qint64(1);
    // Three digits are accepted because the value, 0x0A, fits a byte; the range limits the value,
    // not the length.
    QTest::newRow("hex: 00A") << true << "00A" << QByteArray("\x0a") << qint64(1);
    QTest::newRow("hex: FF") << true << "FF" << QByteArray("\xff") << qint64(1);
    // Built by size and fill, since a QByteArray made from the literal "\0" would be empty.
    QTest::newRow("hex: zero") << true << "0" << QByteArray(1, '\0') << qint64(1);
}

void TestManualSend::shouldSendTheSendBox()
{
    QFETCH(bool, hex);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, counted);

    QVERIFY(m_t->openPort());
    setHexMode(hex);
    m_t->form().text2()->setText(text);
    m_t->form().command6()->click();

    QByteArray got = m_t->collect(int(bytes.size()));
    // Anything beyond the expected bytes ends up in `got` and breaks the comparison. For the empty
    // row this is what would reveal a stray byte.
    got += m_t->settle();
    QCOMPARE(got, bytes);
    QCOMPARE(m_t->sendCounter(), counted);
    // Sending leaves the box as it was, so a second click can repeat the text.
    QCOMPARE(m_t->form().text2()->text(), text);
    QVERIFY2(m_t->messages.messages.isEmpty(), qPrintable(m_t->messages.texts().join('|')));
}

void TestManualSend::shouldRefuseInvalidHexText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("not a digit") << "G1";
    // 0x100 is 256, the first value above the range.
    QTest::newRow("above FF") << "100";
    QTest::newRow("0x prefix") << "0x1F";
    QTest::newRow("leading blank") << " 7f";
}

void TestManualSend::shouldRefuseInvalidHexText()
{
    QFETCH(QString, text);

    QVERIFY(m_t->openPort());
    setHexMode(true);
    m_t->form().text2()->setText(text);
    m_t->form().command6()->click();

    // Looked at from both sides: a byte still queued would count as pending, one already written
    // would be on the pty.
    QCOMPARE(m_t->comm().pendingOutputBytes(), qint64(0));
    QCOMPARE(m_t->pty.readAvailable(), QByteArray());
    QCOMPARE(m_t->sendCounter(), qint64(0));
    QCOMPARE(m_t->messages.messages.size(), 1);
    const Message &shown = m_t->messages.messages.first();
    QCOMPARE(shown.text, QStringLiteral("请输入00到FF之间的十六进制数"));
    QCOMPARE(shown.icon, QMessageBox::Warning);
    QCOMPARE(shown.title, QString::fromUtf8(buildconfig::kTitle));
    // A refused text is the user's to correct; the port stays open for the next try.
    QVERIFY(m_t->comm().portOpen());
}

void TestManualSend::shouldAskToOpenThePortWhenClosed_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("text");
    QTest::newRow("characters") << false << "hello";
    QTest::newRow("hex") << true << "7f";
}

void TestManualSend::shouldAskToOpenThePortWhenClosed()
{
    QFETCH(bool, hex);
    QFETCH(QString, text);

    // The port is never opened in this test. Both texts are valid in their modes, so the closed
    // port is the only reason to refuse.
    setHexMode(hex);
    m_t->form().text2()->setText(text);
    m_t->form().command6()->click();

    QCOMPARE(m_t->messages.messages.size(), 1);
    const Message &shown = m_t->messages.messages.first();
    QCOMPARE(shown.text, QStringLiteral("请打开串口"));
    QCOMPARE(shown.informativeText, QString());
    QCOMPARE(shown.icon, QMessageBox::NoIcon);
    QCOMPARE(shown.title, QString::fromUtf8(buildconfig::kTitle));
    QCOMPARE(m_t->sendCounter(), qint64(0));
    QCOMPARE(m_t->form().text2()->text(), text);
    QCOMPARE(m_t->settle(), QByteArray());
}

void TestManualSend::shouldAskToOpenThePortAfterItWasClosed()
{
    QVERIFY(m_t->openPort());
    m_t->form().text2()->setText(QStringLiteral("ab"));
    m_t->form().command6()->click();
    QCOMPARE(m_t->collect(2), QByteArray("ab"));

    // The same button that is used to close the port; the text "ab" stays in the box for the next
    // click.
    m_t->form().command5()->click();
    QVERIFY(!m_t->comm().portOpen());
    m_t->form().command6()->click();

    QCOMPARE(m_t->messages.texts(), QStringList{QStringLiteral("请打开串口")});
    // Still the 2 characters of the first send: neither closing the port nor the refused click
    // changes the counter.
    QCOMPARE(m_t->sendCounter(), qint64(2));
}

void TestManualSend::shouldClearTheSendBox()
{
    QVERIFY(m_t->openPort());
    // The form starts with text in the box. Were it empty, the check after the click would pass
    // even if the button did nothing.
    QVERIFY(!m_t->form().text2()->text().isEmpty());
    m_t->form().command4()->click();

    QCOMPARE(m_t->form().text2()->text(), QString());
    QCOMPARE(m_t->comm().pendingOutputBytes(), qint64(0));
    QCOMPARE(m_t->pty.readAvailable(), QByteArray());
    QCOMPARE(m_t->sendCounter(), qint64(0));
    QVERIFY(m_t->messages.messages.isEmpty());
}

void TestManualSend::shouldFailSilentlyAtThePendingBound()
{
    QVERIFY(m_t->openPort());
    // Nobody reads the board's end, and the event loop does not run: every click queues its
    // bytes until one would pass the bound. Ever smaller texts fill the queue to the byte (a
    // first send into the empty queue may be longer than the bound; these never are).
    for (const int size : {1024, 256, 16, 1}) {
        m_t->form().text2()->setText(QString(size, QLatin1Char('x')));
        // The counter is never -1, so each size is clicked at least once, and the loop ends at the
        // first click that adds nothing. Each refusal leaves less room than the size just tried:
        // with 300 bytes left after the 1024s, one 256, two 16s and twelve single bytes fill the
        // queue exactly.
        for (qint64 before = -1; before != m_t->sendCounter();) {
            before = m_t->sendCounter();
            m_t->form().command6()->click();
        }
    }
    QCOMPARE(m_t->comm().pendingOutputBytes(), m_t->comm().maxPendingOutputBytes());
    // An x is one character and one byte, so this count can be compared with byte totals below.
    const qint64 counted = m_t->sendCounter();

    m_t->form().command6()->click();
    QCOMPARE(m_t->sendCounter(), counted);
    setHexMode(true);
    // One byte, 0x41, which is not an x: if it slipped through, the count of x at the end would
    // fall short of the total.
    m_t->form().text2()->setText(QStringLiteral("41"));
    m_t->form().command6()->click();
    QCOMPARE(m_t->sendCounter(), counted);
    QVERIFY2(m_t->messages.messages.isEmpty(), "a failed write is silent");
    QCOMPARE(m_t->comm().pendingOutputBytes(), m_t->comm().maxPendingOutputBytes());

    // Every byte counted reaches the board, and nothing else does.
    QByteArray got = m_t->collect(int(counted), 30000);
    got += m_t->settle();
    QCOMPARE(qint64(got.size()), counted);
    QCOMPARE(got.count('x'), counted);
}

void TestManualSend::shouldTakePasteUpToWhatOneSendTakes_data()
{
    const int limit = int(kSendBoxMaxCharacters);
    QTest::addColumn<int>("pasted");    // in characters
    QTest::addColumn<QString>("way");   // Ctrl+V, the context menu's paste, or a drop
    QTest::addColumn<QString>("emoji"); // characters of two UTF-16 units: none, at the cut, all
    // A plain QLineEdit holds 32,767 characters by default, far fewer than this row pastes.
    QTest::newRow("beyond the line edit's own limit") << 100000 << "keys"
                                                      << "none";
    QTest::newRow("just fits") << limit << "keys"
                               << "none";
    QTest::newRow("one too many") << limit + 1 << "keys"
                                  << "none";
    QTest::newRow("far too many") << 4 * limit << "keys"
                                  << "none";
    QTest::newRow("far too many, from the menu") << 4 * limit << "menu"
                                                 << "none";
    QTest::newRow("far too many, dropped") << 4 * limit << "drop"
                                           << "none";
    // The emoji is character number `limit` and takes the UTF-16 units at indexes limit - 1 and
    // limit, so a cut by units would split it. The box must keep limit + 1 units here.
    QTest::newRow("a character across the limit") << limit + 1 << "keys"
                                                  << "cut";
    // Twice as many UTF-16 units as characters; a limit counted in units would drop half of the
    // text.
    QTest::newRow("emoji, each one character, just fit") << limit << "keys"
                                                         << "all";
    QTest::newRow("emoji, one too many") << limit + 1 << "keys"
                                         << "all";
    QTest::newRow("emoji, one too many, dropped") << limit + 1 << "drop"
                                                  << "all";
}

void TestManualSend::shouldTakePasteUpToWhatOneSendTakes()
{
    QFETCH(int, pasted);
    QFETCH(QString, way);
    QFETCH(QString, emoji);
    const int limit = int(kSendBoxMaxCharacters);
    const QString pair = QStringLiteral("\U0001F600");
    QString text;
    // Room for the largest case, where every character is a surrogate pair.
    text.reserve(2 * pasted);
    for (int i = 0; i < pasted; ++i) {
        const bool isPair =
            emoji == QLatin1String("all") || (emoji == QLatin1String("cut") && i == limit - 1);
        // The digits run 0 to 9 and repeat, so most lost or shifted pieces would change the text
        // and not just its length.
        text += isPair ? pair : QString(QChar(u'0' + i % 10));
    }
    QApplication::clipboard()->setText(text);

    QLineEdit &box = *m_t->form().text2();
    // The form's initial text would otherwise take up part of the limit.
    box.clear();
    m_t->terminal->show(); // a menu pops up, and drops go, only where the box is shown
    QVERIFY(QTest::qWaitForWindowExposed(&m_t->form()));
    if (way == QLatin1String("keys")) {
        QTest::keySequence(&box, QKeySequence::Paste);
    } else if (way == QLatin1String("menu")) {
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                                box.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&box, &click);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu *>(QApplication::activePopupWidget()), 10000);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        const QString pasteKey =
            QLatin1Char('\t')
            + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
        QAction *paste = nullptr;
        // The entry is known by its shortcut, which the menu puts after a tab in the text, so the
        // test does not depend on the language of the label.
        for (QAction *action : menu->actions())
            paste = action->text().endsWith(pasteKey) ? action : paste;
        QVERIFY(paste);
        paste->trigger();
        menu->close();
    } else {
        // Both events hold only a pointer to this object, so it has to outlive them.
        QMimeData dropped;
        dropped.setText(text);
        // A drop goes where the drag entered.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&box, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&box, &drop);
    }
    QCoreApplication::processEvents();

    // Cut at the limit, counted in characters, and a character is never cut in two.
    const int kept = qMin(pasted, limit);
    // Walks over the kept characters to get their length in UTF-16 units: one for a digit, two for
    // an emoji.
    qsizetype keptUnits = 0;
    for (int i = 0; i < kept; ++i)
        keptUnits += codepoints::unitsAt(text, keptUnits);
    QCOMPARE(codepoints::count(box.text()), qsizetype(kept));
    QCOMPARE(box.text().size(), keptUnits);
    QVERIFY(box.text() == text.left(keptUnits));
    if (kept == limit) {
        // A full box takes no further key. In the rows that just fit, this also shows that a
        // refused key brings no message, as none may exist afterwards.
        QTest::keyClick(&box, Qt::Key_X);
        QCOMPARE(box.text().size(), keptUnits);
    }
    if (pasted <= limit) {
        // Gives a message that comes by way of the event loop time to appear before its absence is
        // checked.
        QTest::qWait(50);
        QVERIFY(m_t->messages.messages.isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_t->messages.messages.size(), 1, 10000);
    const Message &told = m_t->messages.messages.first();
    QCOMPARE(told.text, QStringLiteral("发送区最多容纳%1个字符").arg(limit));
    QCOMPARE(told.icon, QMessageBox::Warning);
    // One paste is reported once; a second message would arrive during this wait.
    QTest::qWait(50);
    QCOMPARE(m_t->messages.messages.size(), 1);
}

// Takes the user's route, clipboard and paste key, so the box's own limit applies. The box is
// emptied first to have all its room.
void TestManualSend::pasteIntoSendBox(const QString &text)
{
    QApplication::clipboard()->setText(text);
    QLineEdit &box = *m_t->form().text2();
    box.clear();
    QTest::keySequence(&box, QKeySequence::Paste);
}

void TestManualSend::shouldSendAllTheBoxHolds_data()
{
    const int limit = int(kSendBoxMaxCharacters);
    QTest::addColumn<QString>("character");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<TextEncoding>("encoding");
    // An int that the test casts back to LineEnd, so only TextEncoding needs a metatype
    // declaration.
    QTest::addColumn<int>("lineEnd");
    QTest::addColumn<qint64>("bytes");

    const QString zhong = QStringLiteral("中");
    const QString grin = QStringLiteral("\U0001F600");
    // U+0080 is one of the characters GB18030 writes in four bytes.
    const QString control = QString(QChar(0x80));
    // 87,382 characters of three bytes make 262,146 bytes; one character fewer would make 262,143,
    // just under 256 KiB.
    QTest::newRow("中 past the pending bound, in UTF-8")
        << zhong << 87382 << TextEncoding::Utf8 << int(LineEnd::None) << qint64(262146);
    QTest::newRow("100,000 中") << zhong << 100000 << TextEncoding::Utf8 << int(LineEnd::None)
                                << qint64(300000);
    QTest::newRow("a box of 中 with CR LF")
        << zhong << limit << TextEncoding::Utf8 << int(LineEnd::CrLf) << qint64(3 * limit + 2);
    // 131,072 characters are 262,144 UTF-16 units and 524,288 bytes, three different sizes for one
    // text.
    QTest::newRow("131,072 emoji")
        << grin << 131072 << TextEncoding::Utf8 << int(LineEnd::None) << qint64(4 * 131072);
    QTest::newRow("a box of emoji with CR LF, in UTF-8")
        << grin << limit << TextEncoding::Utf8 << int(LineEnd::CrLf) << qint64(4 * limit + 2);
    QTest::newRow("a box of emoji in GB18030")
        << grin << limit << TextEncoding::Gb18030 << int(LineEnd::None) << qint64(4 * limit);
    QTest::newRow("a box of four-byte BMP characters with CR LF, in GB18030")
        << control << limit << TextEncoding::Gb18030 << int(LineEnd::CrLf) << qint64(4 * limit + 2);
}

void TestManualSend::shouldSendAllTheBoxHolds()
{
    QFETCH(QString, character);
    QFETCH(int, repeat);
    QFETCH(TextEncoding, encoding);
    QFETCH(int, lineEnd);
    QFETCH(qint64, bytes);
    if (!availableTextEncodings().contains(encoding))
        QSKIP("this Qt has no converter for the encoding");

    QVERIFY(m_t->openPort());
    m_t->comm().setTextEncoding(encoding);
    // text2() is used as a QLineEdit elsewhere, but the line end is a setting of SendBox.
    auto &box = *qobject_cast<SendBox *>(m_t->form().text2());
    box.setLineEnd(LineEnd(lineEnd));
    const QString text = character.repeated(repeat);
    pasteIntoSendBox(text);
    // Checked before sending, so that a shortened paste is not mistaken for lost output.
    QVERIFY(box.text() == text);
    m_t->form().command6()->click();

    // All of it reaches the board, in the encoding, and all of it is counted.
    const QByteArray expected =
        encodeText(text, encoding) + lineEndText(LineEnd(lineEnd)).toLatin1();
    // Holds the encoder to the table's own arithmetic; otherwise the output would only be compared
    // with what encodeText() returns.
    QCOMPARE(qint64(expected.size()), bytes);
    QByteArray got = m_t->collect(int(bytes), 30000);
    got += m_t->settle();
    QCOMPARE(qint64(got.size()), bytes);
    QVERIFY(got == expected);
    // The counter includes the line end: `repeat` characters, plus 2 for CR LF or 0 for none,
    // whatever the encoding.
    QCOMPARE(m_t->sendCounter(), qint64(repeat) + lineEndText(LineEnd(lineEnd)).size());
    QVERIFY(m_t->messages.messages.isEmpty());
}

void TestManualSend::shouldRefuseALongSendSilentlyBehindWaitingOutput()
{
    QVERIFY(m_t->openPort());
    m_t->form().text2()->setText(QStringLiteral("x"));
    m_t->form().command6()->click();
    // The event loop has not run, so the byte still waits: the long send now passes the bound.
    QCOMPARE(m_t->comm().pendingOutputBytes(), qint64(1));
    // The same text goes out whole in the "100,000 中" row, where the queue is empty. One waiting
    // byte is enough to have it refused.
    pasteIntoSendBox(QStringLiteral("中").repeated(100000));
    m_t->form().command6()->click();

    // Refused as a whole: no part of the long text is counted, and only the x reaches the board.
    QCOMPARE(m_t->sendCounter(), qint64(1));
    QByteArray got = m_t->collect(1);
    got += m_t->settle();
    QCOMPARE(got, QByteArray("x"));
    QVERIFY2(m_t->messages.messages.isEmpty(), "a failed write is silent");
}

QTEST_MAIN(TestManualSend)
#include "tst_manualsend.moc"
