#include "handlers/logcontrols.h"
#include "terminalfixture.h"
#include "widgets/receive/receivebox.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;

namespace {

constexpr int kWaitMs = 10000;

} // namespace

// Entries of the receive box's menu that open a dialog: the file dialogs and the message boxes.
class TestMenuDialogs : public QObject
{
    Q_OBJECT

private slots:
    void shouldOpenAnEntrysDialogAfterItsMenuHasClosed_data();
    void shouldOpenAnEntrysDialogAfterItsMenuHasClosed();
};

void TestMenuDialogs::shouldOpenAnEntrysDialogAfterItsMenuHasClosed_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("保存到文件…") << u"saveToFile"_qs;
    QTest::newRow("记录到文件…") << u"logToFile"_qs;
    QTest::newRow("复制 refused") << u"copy"_qs;
}

void TestMenuDialogs::shouldOpenAnEntrysDialogAfterItsMenuHasClosed()
{
    QFETCH(QString, entry);
    TerminalFixture t;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ReceiveBox &box = *t.form().text1();
    int asked = 0; // file dialogs
    box.setSavePathChooser([&](const QString &) {
        ++asked;
        return dir.filePath(u"saved.txt"_qs);
    });
    t.form().findChild<LogControls *>()->setPathChooser([&](const QString &) {
        ++asked;
        return dir.filePath(u"log.txt"_qs);
    });
    box.appendText(u"温度 23.5\r\n"_qs);
    box.setCopyLimit(2);
    box.selectAll();
    t.terminal->show(); // a menu pops up only where the box is shown
    QVERIFY(QTest::qWaitForWindowExposed(&t.form()));

    const QPoint at(5, 5);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, box.viewport()->mapToGlobal(at));
    QApplication::sendEvent(box.viewport(), &click);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu *>(QApplication::activePopupWidget()), kWaitMs);
    QPointer<QMenu> menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QAction *action = menu->findChild<QAction *>(entry);
    QVERIFY2(action && action->isEnabled(), qPrintable(entry));

    // A click as the user gives it: the menu activates the entry on the release.
    const QPoint centre = menu->actionGeometry(action).center();
    menu->setActiveAction(action);
    QTest::mouseClick(menu, Qt::LeftButton, {}, centre);
    const auto dialogs = [&] {
        return entry == u"copy"_qs ? int(t.messages.messages.size()) : asked;
    };
    // Nothing yet: the event loop has not run since the click, so a dialog already asked for
    // ran inside the menu's activation.
    QVERIFY2(dialogs() == 0, "the dialog opened inside the menu's activation");
    QTRY_COMPARE_WITH_TIMEOUT(dialogs(), 1, kWaitMs);
    QVERIFY(!menu || !menu->isVisible());
    if (entry == u"copy"_qs)
        QCOMPARE(t.messages.texts().first(),
                 u"选中的内容太大，无法复制到剪贴板，请使用“保存到文件”"_qs);
}

QTEST_MAIN(TestMenuDialogs)
#include "tst_menudialogs.moc"
