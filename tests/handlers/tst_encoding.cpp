#include "terminalfixture.h"

#include "core/port/comm1.h"
#include "form/counters.h"
#include "widgets/receive/receivebox.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace ostrel;

Q_DECLARE_METATYPE(ostrel::TextEncoding)

// The encoding of text mode: one setting, chosen in either box's context menu, for what is
// received and what is sent.
class TestEncoding : public QObject
{
    Q_OBJECT

private slots:
    void shouldStartAtSystemDefaultInBothMenus();
    void shouldReceiveAndSendInChosenEncoding_data();
    void shouldReceiveAndSendInChosenEncoding();
    void shouldHandOverUnfinishedCharacterOnSwitch();
};

namespace {

constexpr int kWaitMs = 10000;

struct Encoding : TerminalFixture
{
    ReceiveBox &box() const { return *form().text1(); }
    QLineEdit &sendBox() const { return *form().text2(); }
    qint64 received() const { return counterValue(*form().label10()); }
};

// Opens a control's context menu as a right click would, and returns its 编码 submenu. The menu
// is deleted with the returned guard.
struct OpenMenu
{
    std::unique_ptr<QMenu> menu;
    QMenu *encoding = nullptr;

    OpenMenu(QWidget *control, QWidget *clicked)
    {
        const QPoint at(4, 4);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, clicked->mapToGlobal(at));
        QApplication::sendEvent(clicked, &event);
        encoding = control->findChild<QMenu *>(QStringLiteral("encoding"));
        if (encoding)
            menu.reset(qobject_cast<QMenu *>(encoding->parentWidget()));
    }

    QStringList entries() const
    {
        QStringList names;
        for (const QAction *action : encoding->actions())
            names << action->text();
        return names;
    }
    QString checked() const
    {
        for (const QAction *action : encoding->actions()) {
            if (action->isChecked())
                return action->text();
        }
        return {};
    }
    bool choose(const QString &name) const
    {
        for (QAction *action : encoding->actions()) {
            if (action->text() == name) {
                action->trigger();
                return true;
            }
        }
        return false;
    }
};

OpenMenu receiveMenu(Encoding &t)
{
    return OpenMenu(&t.box(), t.box().viewport());
}

OpenMenu sendMenu(Encoding &t)
{
    return OpenMenu(&t.sendBox(), &t.sendBox());
}

} // namespace

void TestEncoding::shouldStartAtSystemDefaultInBothMenus()
{
    Encoding t;
    QCOMPARE(t.comm().textEncoding(), TextEncoding::System);
    for (const OpenMenu &open : {receiveMenu(t), sendMenu(t)}) {
        QVERIFY(open.encoding);
        QCOMPARE(open.entries(), QStringList({u"系统默认"_qs, u"UTF-8"_qs, u"GB18030"_qs}));
        QCOMPARE(open.checked(), u"系统默认"_qs);
    }
    // The boxes' own entries are still there.
    const OpenMenu received = receiveMenu(t);
    QVERIFY(received.menu->findChild<QAction *>(QStringLiteral("copy")));
    const OpenMenu send = sendMenu(t);
    QVERIFY(send.menu->actions().size() > 2);
}

void TestEncoding::shouldReceiveAndSendInChosenEncoding_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inReceiveBox"); // which box's menu the choice is made in
    QTest::addColumn<QByteArray>("nihao");
    QTest::addColumn<QByteArray>("colon");
    const QByteArray utf8Nihao("\xE4\xBD\xA0\xE5\xA5\xBD");
    const QByteArray utf8Colon("\xEF\xBC\x9A");
    QTest::newRow("系统默认, from the send box")
        << u"系统默认"_qs << false << utf8Nihao << utf8Colon;
    QTest::newRow("UTF-8, from the receive box") << u"UTF-8"_qs << true << utf8Nihao << utf8Colon;
    QTest::newRow("GB18030, from the receive box")
        << u"GB18030"_qs << true << QByteArray("\xC4\xE3\xBA\xC3") << QByteArray("\xA3\xBA");
    QTest::newRow("GB18030, from the send box")
        << u"GB18030"_qs << false << QByteArray("\xC4\xE3\xBA\xC3") << QByteArray("\xA3\xBA");
}

void TestEncoding::shouldReceiveAndSendInChosenEncoding()
{
    QFETCH(QString, name);
    QFETCH(bool, inReceiveBox);
    QFETCH(QByteArray, nihao);
    QFETCH(QByteArray, colon);
    Encoding t;
    QVERIFY(t.openPort());
    {
        const OpenMenu open = inReceiveBox ? receiveMenu(t) : sendMenu(t);
        QVERIFY(open.encoding);
        QVERIFY(open.choose(name));
    }
    // One setting: the other box's menu shows it too.
    QCOMPARE((inReceiveBox ? sendMenu(t) : receiveMenu(t)).checked(), name);

    // Split inside the first character, in two reads.
    QVERIFY(t.pty.write(nihao.left(1)));
    QTest::qWait(100);
    QVERIFY(t.pty.write(nihao.mid(1)));
    QTRY_COMPARE_WITH_TIMEOUT(t.box().text(), u"你好"_qs, kWaitMs);
    QCOMPARE(t.received(), 2);

    t.sendBox().setText(u"："_qs);
    t.form().command6()->click();
    QCOMPARE(t.collect(int(colon.size())), colon);
    QCOMPARE(t.sendCounter(), 1);
}

void TestEncoding::shouldHandOverUnfinishedCharacterOnSwitch()
{
    Encoding t;
    QVERIFY(t.openPort());
    // 你 in GB18030 is C4 E3; C4 is held as the start of a UTF-8 character too.
    QVERIFY(t.pty.write("a\xC4"));
    QTRY_COMPARE_WITH_TIMEOUT(t.box().text(), u"a"_qs, kWaitMs);
    QTest::qWait(100);
    QVERIFY(receiveMenu(t).choose(u"GB18030"_qs));
    QVERIFY(t.pty.write("\xE3"));
    QTRY_COMPARE_WITH_TIMEOUT(t.box().text(), u"a你"_qs, kWaitMs);
    QCOMPARE(t.received(), 2);

    // A held byte that the new encoding can't continue shows at once as a replacement.
    QVERIFY(t.pty.write("\xE4"));
    QTest::qWait(100);
    QCOMPARE(t.box().text(), u"a你"_qs);
    QVERIFY(sendMenu(t).choose(u"UTF-8"_qs));
    QCOMPARE(t.box().text(), u"a你"_qs); // E4 may still begin a UTF-8 character
    QVERIFY(receiveMenu(t).choose(u"GB18030"_qs));
    QVERIFY(t.pty.write("\xFF"));
    QTRY_COMPARE_WITH_TIMEOUT(t.box().text(), u"a你\uFFFD\uFFFD"_qs, kWaitMs);
    QCOMPARE(t.received(), 4);
}

QTEST_MAIN(TestEncoding)
#include "tst_encoding.moc"
