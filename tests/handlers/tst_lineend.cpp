#include "core/send/sendparsing.h"
#include "terminalfixture.h"
#include "widgets/sendbox.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTimer>

#include <memory>

using namespace ostrel;

Q_DECLARE_METATYPE(ostrel::LineEnd)

// The line end put after a character-mode send, seen from the board's end of the line: by hand,
// on every automatic tick, and never after the time code.
class TestLineEnd : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shouldOfferTheLineEndsBesideTheEncoding();
    void shouldSendTheChosenLineEnd_data();
    void shouldSendTheChosenLineEnd();
    void shouldRefuseALineEndPastTheBoundWhole();

private:
    SendBox &sendBox() const { return *qobject_cast<SendBox *>(m_t->form().text2()); }
    // Opens the send box's context menu as a right click would; the menu goes with the guard.
    std::unique_ptr<QMenu> openMenu();
    std::unique_ptr<TerminalFixture> m_t;
};

void TestLineEnd::init()
{
    m_t = std::make_unique<TerminalFixture>();
    QVERIFY(m_t->pty.isValid());
}

void TestLineEnd::cleanup()
{
    m_t.reset();
}

std::unique_ptr<QMenu> TestLineEnd::openMenu()
{
    const QPoint at(4, 4);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, sendBox().mapToGlobal(at));
    QApplication::sendEvent(&sendBox(), &event);
    auto *lineEnds = sendBox().findChild<QMenu *>(QStringLiteral("lineEnd"));
    return std::unique_ptr<QMenu>(lineEnds ? qobject_cast<QMenu *>(lineEnds->parentWidget())
                                           : nullptr);
}

void TestLineEnd::shouldOfferTheLineEndsBesideTheEncoding()
{
    QVERIFY(m_t->openPort());
    for (const QString &chosen : {QStringLiteral("无"), QStringLiteral("CR LF")}) {
        std::unique_ptr<QMenu> menu = openMenu();
        QVERIFY(menu);
        // 编码, then 行尾, at the end of the box's own menu.
        const QList<QAction *> actions = menu->actions();
        QVERIFY(actions.size() >= 2);
        QCOMPARE(actions.at(actions.size() - 2)->text(), QStringLiteral("编码"));
        QCOMPARE(actions.last()->text(), QStringLiteral("行尾"));
        QMenu *lineEnds = actions.last()->menu();
        QStringList names;
        QString checked;
        for (QAction *action : lineEnds->actions()) {
            names << action->text();
            QVERIFY(action->isCheckable());
            if (action->isChecked())
                checked += action->text();
        }
        QCOMPARE(names, (QStringList{QStringLiteral("无"), QStringLiteral("CR"),
                                     QStringLiteral("LF"), QStringLiteral("CR LF")}));
        // Every run starts at 无; a choice shows checked the next time.
        QCOMPARE(checked, chosen);
        lineEnds->actions().last()->trigger();
    }
    QCOMPARE(sendBox().lineEnd(), LineEnd::CrLf);

    sendBox().setText(QStringLiteral("AT"));
    m_t->form().command6()->click();
    QByteArray got = m_t->collect(4);
    got += m_t->settle();
    QCOMPARE(got, QByteArray("AT\r\n"));
    QCOMPARE(m_t->sendCounter(), qint64(4));
}

void TestLineEnd::shouldSendTheChosenLineEnd_data()
{
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("text");     // empty for the time update, which writes its own
    QTest::addColumn<QByteArray>("bytes"); // each send's bytes, empty for the time code
    QTest::addColumn<qint64>("counted");   // what each send adds
    QTest::addColumn<QString>("refusal");  // the message shown instead, if any

    const QList<QPair<LineEnd, QByteArray>> lineEnds{
        {LineEnd::None, ""}, {LineEnd::Cr, "\r"}, {LineEnd::Lf, "\n"}, {LineEnd::CrLf, "\r\n"}};
    const QString badHex = QStringLiteral("请输入00到FF之间的十六进制数");
    for (const auto &[lineEnd, end] : lineEnds) {
        const QByteArray name = end.isEmpty() ? "none" : end.toPercentEncoding();
        for (const QString way : {"manual", "automatic"}) {
            QTest::addRow("%s, characters, %s", name.data(), qPrintable(way))
                << lineEnd << false << way << QStringLiteral("AT") << QByteArray("AT") + end
                << qint64(2 + end.size()) << QString();
            // Hex mode sends its one byte, never a line end.
            QTest::addRow("%s, hex, %s", name.data(), qPrintable(way))
                << lineEnd << true << way << QStringLiteral("41") << QByteArray("A") << qint64(1)
                << QString();
        }
        // The board's protocol is the sixteen digits exactly.
        QTest::addRow("%s, characters, time update", name.data())
            << lineEnd << false << "time update" << QString() << QByteArray() << qint64(16)
            << QString();
        QTest::addRow("%s, hex, time update", name.data())
            << lineEnd << true << "time update" << QString() << QByteArray() << qint64(0) << badHex;
    }
}

void TestLineEnd::shouldSendTheChosenLineEnd()
{
    QFETCH(LineEnd, lineEnd);
    QFETCH(bool, hex);
    QFETCH(QString, way);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, counted);
    QFETCH(QString, refusal);

    QVERIFY(m_t->openPort());
    sendBox().setLineEnd(lineEnd);
    (hex ? m_t->form().option5() : m_t->form().option3())->setChecked(true);
    sendBox().setText(text);
    if (way == QLatin1String("automatic")) {
        m_t->form().text3()->setText(QStringLiteral("20"));
        m_t->form().command7()->click();
        QByteArray first = m_t->collect(int(2 * bytes.size()));
        m_t->form().command7()->click();
        QVERIFY(!m_t->form().timer2()->isActive());
        first += m_t->settle();
        // Whole sends only, each with its line end, each counted in full.
        const qsizetype sends = first.size() / bytes.size();
        QVERIFY2(sends >= 2, first.constData());
        QCOMPARE(first, bytes.repeated(sends));
        QCOMPARE(m_t->sendCounter(), sends * counted);
        QVERIFY(m_t->messages.messages.isEmpty());
        return;
    }
    (way == QLatin1String("manual") ? m_t->form().command6() : m_t->form().command1())->click();
    if (bytes.isEmpty() && refusal.isEmpty())
        bytes = sendBox().text().toLatin1();
    QByteArray got = m_t->collect(int(bytes.size()));
    got += m_t->settle();
    QCOMPARE(got, bytes);
    QCOMPARE(m_t->sendCounter(), counted);
    QCOMPARE(m_t->messages.texts(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
}

void TestLineEnd::shouldRefuseALineEndPastTheBoundWhole()
{
    QVERIFY(m_t->openPort());
    sendBox().setLineEnd(LineEnd::CrLf);
    // Nobody reads, and the event loop does not run: the queue fills to two bytes short of its
    // bound, where the text fits and its line end does not.
    const qint64 bound = m_t->comm().maxPendingOutputBytes();
    QVERIFY(m_t->comm().setOutput(QByteArray(bound - 2, 'q')));
    sendBox().setText(QStringLiteral("x"));
    m_t->form().command6()->click();

    QCOMPARE(m_t->sendCounter(), qint64(0));
    QCOMPARE(m_t->comm().pendingOutputBytes(), bound - 2);
    QVERIFY(m_t->messages.messages.isEmpty());
    QByteArray got = m_t->collect(int(bound - 2));
    got += m_t->settle();
    QCOMPARE(got, QByteArray(bound - 2, 'q'));
}

QTEST_MAIN(TestLineEnd)
#include "tst_lineend.moc"
