#include "core/buildconfig.h"
#include "terminalfixture.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QRadioButton>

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

private:
    void setHexMode(bool hex);
    std::unique_ptr<TerminalFixture> m_t;
};

void TestManualSend::init()
{
    m_t = std::make_unique<TerminalFixture>();
    QVERIFY(m_t->pty.isValid());
}

void TestManualSend::cleanup()
{
    m_t.reset();
}

void TestManualSend::setHexMode(bool hex)
{
    (hex ? m_t->form().option5() : m_t->form().option3())->setChecked(true);
}

void TestManualSend::shouldSendTheSendBox_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("counted");

    QTest::newRow("characters: five") << false << "hello" << QByteArray("hello") << qint64(5);
    QTest::newRow("characters: empty") << false << "" << QByteArray() << qint64(0);
    QTest::newRow("characters: line end not added")
        << false << "a b" << QByteArray("a b") << qint64(3);
    QTest::newRow("characters: Chinese in the default encoding, UTF-8 here")
        << false << QStringLiteral("串口") << QByteArray("\xe4\xb8\xb2\xe5\x8f\xa3") << qint64(2);
    QTest::newRow("characters: beyond the BMP")
        << false << QStringLiteral("a\U0001F600") << QByteArray("a\xf0\x9f\x98\x80") << qint64(2);
    QTest::newRow("hex: 7f") << true << "7f" << QByteArray("\x7f") << qint64(1);
    QTest::newRow("hex: 00A") << true << "00A" << QByteArray("\x0a") << qint64(1);
    QTest::newRow("hex: FF") << true << "FF" << QByteArray("\xff") << qint64(1);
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
    got += m_t->settle();
    QCOMPARE(got, bytes);
    QCOMPARE(m_t->sendCounter(), counted);
    QCOMPARE(m_t->form().text2()->text(), text);
    QVERIFY2(m_t->messages.messages.isEmpty(), qPrintable(m_t->messages.texts().join('|')));
}

void TestManualSend::shouldRefuseInvalidHexText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("not a digit") << "G1";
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

    QCOMPARE(m_t->comm().pendingOutputBytes(), qint64(0));
    QCOMPARE(m_t->pty.readAvailable(), QByteArray());
    QCOMPARE(m_t->sendCounter(), qint64(0));
    QCOMPARE(m_t->messages.messages.size(), 1);
    const Message &shown = m_t->messages.messages.first();
    QCOMPARE(shown.text, QStringLiteral("请输入00到FF之间的十六进制数"));
    QCOMPARE(shown.icon, QMessageBox::Warning);
    QCOMPARE(shown.title, QString::fromUtf8(buildconfig::kTitle));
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

    m_t->form().command5()->click();
    QVERIFY(!m_t->comm().portOpen());
    m_t->form().command6()->click();

    QCOMPARE(m_t->messages.texts(), QStringList{QStringLiteral("请打开串口")});
    QCOMPARE(m_t->sendCounter(), qint64(2));
}

void TestManualSend::shouldClearTheSendBox()
{
    QVERIFY(m_t->openPort());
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
        for (qint64 before = -1; before != m_t->sendCounter();) {
            before = m_t->sendCounter();
            m_t->form().command6()->click();
        }
    }
    QCOMPARE(m_t->comm().pendingOutputBytes(), m_t->comm().maxPendingOutputBytes());
    const qint64 counted = m_t->sendCounter();

    m_t->form().command6()->click();
    QCOMPARE(m_t->sendCounter(), counted);
    setHexMode(true);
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
    const int limit = int(Comm1::kMaxPendingOutputBytes);
    QTest::addColumn<int>("pasted");
    QTest::addColumn<QString>("way");    // Ctrl+V, the context menu's paste, or a drop
    QTest::addColumn<bool>("pairAtCut"); // a character of two UTF-16 units across the limit
    QTest::newRow("beyond the line edit's own limit") << 100000 << "keys" << false;
    QTest::newRow("just fits") << limit << "keys" << false;
    QTest::newRow("one too many") << limit + 1 << "keys" << false;
    QTest::newRow("far too many") << 4 * limit << "keys" << false;
    QTest::newRow("far too many, from the menu") << 4 * limit << "menu" << false;
    QTest::newRow("far too many, dropped") << 4 * limit << "drop" << false;
    QTest::newRow("a character across the limit") << limit + 1 << "keys" << true;
}

void TestManualSend::shouldTakePasteUpToWhatOneSendTakes()
{
    QFETCH(int, pasted);
    QFETCH(QString, way);
    QFETCH(bool, pairAtCut);
    const int limit = int(Comm1::kMaxPendingOutputBytes);
    QString text;
    text.reserve(pasted);
    for (int i = 0; i < pasted; ++i)
        text += QChar(u'0' + i % 10);
    if (pairAtCut)
        text.replace(limit - 1, 2, QStringLiteral("\U0001F600"));
    QApplication::clipboard()->setText(text);

    QLineEdit &box = *m_t->form().text2();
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
        for (QAction *action : menu->actions())
            paste = action->text().endsWith(pasteKey) ? action : paste;
        QVERIFY(paste);
        paste->trigger();
        menu->close();
    } else {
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

    // Cut at the limit, and a character is never cut in two.
    const int kept = pasted <= limit ? pasted : pairAtCut ? limit - 1 : limit;
    QCOMPARE(box.text().size(), kept);
    QVERIFY(box.text() == text.left(kept));
    if (pasted <= limit) {
        QTest::qWait(50);
        QVERIFY(m_t->messages.messages.isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_t->messages.messages.size(), 1, 10000);
    const Message &told = m_t->messages.messages.first();
    QCOMPARE(told.text, QStringLiteral("发送区最多容纳%1个字符").arg(limit));
    QCOMPARE(told.icon, QMessageBox::Warning);
    QTest::qWait(50);
    QCOMPARE(m_t->messages.messages.size(), 1);
}

QTEST_MAIN(TestManualSend)
#include "tst_manualsend.moc"
