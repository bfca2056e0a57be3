/*
 * Tests the large receive window, which is built over an existing receive box and send box and has
 * a view of its own on the box's history. Placement is checked twice: as plain arithmetic over
 * made-up screens, and on a real window on the current screen. The other tests add and delete bars
 * above the view and press the keys that change its font size. In the font test the box and the
 * send line must keep their own fonts.
 */
#include "receiveboxfixture.h"

#include "core/texts.h"
#include "widgets/receive/receivewindow.h"
#include "widgets/sendbox.h"
#include "widgets/sendline.h"

#include <QLabel>
#include <QScreen>
#include <QTest>

#include <algorithm>

using namespace ostrel;

namespace {

// The main window's size: the large window is never smaller.
const QSize kMainWindow(659, 400);

// The large window over a receive box and a send box, as the main window holds them.
struct Window
{
    ShownBox primary;
    SendBox sendBox{QString()};
    // Refers to the two members above, so it has to be declared last: it is then destroyed first,
    // while both still exist.
    ReceiveWindow window{primary.box, sendBox};

    Window()
    {
        window.setAttribute(Qt::WA_DeleteOnClose, false); // on the stack
        window.placeWithin(window.screen()->availableGeometry(), kMainWindow);
        window.show();
    }
};

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

// The large window: its title, where it opens, its bars and the keys that size its font.
class TestReceiveWindow : public QObject
{
    Q_OBJECT
private slots:
    void shouldBeAResizableWindowTitledAfterTheProgram();
    void shouldPlaceItselfInsideTheScreen_data();
    void shouldPlaceItselfInsideTheScreen();
    void shouldOpenWhollyInsideTheScreen();
    void shouldPutBarsAboveTheViewInTheOrderAdded();
    void shouldSizeOnlyTheViewsFontWithTheKeys_data();
    void shouldSizeOnlyTheViewsFontWithTheKeys();
};

void TestReceiveWindow::shouldBeAResizableWindowTitledAfterTheProgram()
{
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QCOMPARE(w.window.windowTitle(), QStringLiteral("接收区 — ") + texts::programTitle());
    QVERIFY(w.window.isWindow());
    QVERIFY(w.window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // A window whose least and greatest sizes are equal cannot be resized by the user.
    QVERIFY(w.window.minimumSize() != w.window.maximumSize());
    w.window.resize(w.window.width() + 40, w.window.height() + 30);
    // Waits for the layout to pass the new size on to the view, which may happen only after events
    // have run.
    QTRY_VERIFY(w.window.view()->height() > w.primary.box.height());
    // The view shows the box's history, at its own width.
    w.primary.box.appendText(lines(20));
    QTRY_COMPARE(w.window.view()->text(), w.primary.box.text());
}

void TestReceiveWindow::shouldPlaceItselfInsideTheScreen_data()
{
    // Free areas as the window's coordinates give them: physical pixels over the scale.
    QTest::addColumn<QRect>("physical");
    QTest::addColumn<double>("scale");
    const QRect fullHd(0, 0, 1920, 1040); // a task bar below
    QTest::newRow("1920x1080 at 100 %") << fullHd << 1.0;
    QTest::newRow("1920x1080 at 150 %") << fullHd << 1.5;
    QTest::newRow("1920x1080 at 200 %") << fullHd << 2.0;
    // The free area need not begin at 0: here x is 1920 / 1.5 = 1280, so a placement that ignores
    // the screen's origin falls outside it.
    QTest::newRow("second screen right of the first, 150 %") << QRect(1920, 0, 2560, 1400) << 1.5;
    QTest::newRow("1366x768 at 200 %, smaller than the main window")
        << QRect(0, 0, 1366, 728) << 2.0;
}

void TestReceiveWindow::shouldPlaceItselfInsideTheScreen()
{
    QFETCH(QRect, physical);
    QFETCH(double, scale);
    // The casts cut fractions off. At 150 % the full HD area of 1920x1040 becomes 1280x693, since
    // 1040 / 1.5 is 693.33.
    const QRect available(QPoint(int(physical.x() / scale), int(physical.y() / scale)),
                          QSize(int(physical.width() / scale), int(physical.height() / scale)));
    // For the width, 1280 gives 1280 * 7 / 10 = 896. A free width of 683 would give 478, which is
    // less than the main window's 659, so 659 is expected there.
    const QRect placed = ReceiveWindow::placement(available, kMainWindow);
    const QString where = describe(placed) + QStringLiteral(" in ") + describe(available);
    QVERIFY2(available.contains(placed), qPrintable(where));
    // Never smaller than the main window, where the screen has room for it.
    QVERIFY2(placed.width() >= std::min(kMainWindow.width(), available.width()), qPrintable(where));
    QVERIFY2(placed.height() >= std::min(kMainWindow.height(), available.height()),
             qPrintable(where));
    // About 70 % of the screen, unless that is smaller than the main window.
    QVERIFY2(placed.width()
                 == std::max(available.width() * 7 / 10,
                             std::min(kMainWindow.width(), available.width())),
             qPrintable(where));
    // The height follows the same rule on its own. A free height of 520 gives 364, so the main
    // window's 400 is used; a free height of only 364 gives 254, and the window then takes all
    // 364, because 400 does not fit.
    QVERIFY2(placed.height()
                 == std::max(available.height() * 7 / 10,
                             std::min(kMainWindow.height(), available.height())),
             qPrintable(where));
    // One pixel of difference is allowed, since whole-number coordinates cannot always split the
    // space left over into equal halves.
    QVERIFY2(std::abs(placed.center().x() - available.center().x()) <= 1, qPrintable(where));
    QVERIFY2(std::abs(placed.center().y() - available.center().y()) <= 1, qPrintable(where));
}

// Run again on a 1920x1080 screen at 100 %, 150 % and 200 % (see the CMake list).
void TestReceiveWindow::shouldOpenWhollyInsideTheScreen()
{
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    const QRect available = w.window.screen()->availableGeometry();
    // Built before the checks so that a failure prints the geometry, the free area and the scale
    // it ran at.
    const QString where = describe(w.window.geometry()) + QStringLiteral(" in ")
                          + describe(available)
                          + QStringLiteral(" at %1").arg(w.window.devicePixelRatio());
    QVERIFY2(available.contains(w.window.geometry()), qPrintable(where));
    QVERIFY2(w.window.width() >= std::min(kMainWindow.width(), available.width()),
             qPrintable(where));
    QVERIFY2(w.window.height() >= std::min(kMainWindow.height(), available.height()),
             qPrintable(where));
    // What it holds fits.
    QVERIFY2(w.window.minimumSizeHint().width() <= w.window.width(), qPrintable(where));
    // If the layout needed more than the window's height, its contents would be squeezed or cut
    // even though the window itself lies inside the screen.
    QVERIFY2(w.window.minimumSizeHint().height() <= w.window.height(), qPrintable(where));
}

void TestReceiveWindow::shouldPutBarsAboveTheViewInTheOrderAdded()
{
    Window w;
    // Looked up by object name, so renaming the strip breaks this test. It stays hidden as long as
    // no bar has been added.
    QWidget *strip = w.window.findChild<QWidget *>(QStringLiteral("receiveWindowBars"));
    QVERIFY(strip);
    QVERIFY(!strip->isVisible());
    auto *first = new QLabel(QStringLiteral("一"));
    auto *second = new QLabel(QStringLiteral("二"));
    w.window.addBar(first);
    w.window.addBar(second);
    QTRY_VERIFY(strip->isVisible() && second->isVisible());
    // Positions are mapped to the window because the bars and the view need not share a parent,
    // and y() alone is relative to the parent.
    QVERIFY(first->mapTo(&w.window, QPoint()).y() < second->mapTo(&w.window, QPoint()).y());
    // The point at height() is the first one below the bar, so it may equal the view's top when
    // the two touch.
    QVERIFY(second->mapTo(&w.window, QPoint(0, second->height())).y()
            <= w.window.view()->mapTo(&w.window, QPoint()).y());
    // The bars are deleted from outside, without telling the window first. The strip has to notice
    // and hide again once the last one is gone.
    delete first;
    delete second;
    QTRY_VERIFY(!strip->isVisible());
}

void TestReceiveWindow::shouldSizeOnlyTheViewsFontWithTheKeys_data()
{
    // The keys pressed in the view, and the steps of a point they make from where it opened.
    QTest::addColumn<QKeySequence>("keys");
    // "times" repeats the whole sequence, while "steps" is the net change after all repeats, so
    // two presses of Ctrl+minus are written as 2 and -2.
    QTest::addColumn<int>("times");
    QTest::addColumn<int>("steps");
    QTest::newRow("Ctrl+= twice") << QKeySequence(Qt::CTRL | Qt::Key_Equal) << 2 << 2;
    QTest::newRow("Ctrl+Shift+=, which is Ctrl+plus")
        << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus) << 1 << 1;
    QTest::newRow("Ctrl with the keypad's plus")
        << QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus))
        << 1 << 1;
    QTest::newRow("Ctrl+minus twice") << QKeySequence(Qt::CTRL | Qt::Key_Minus) << 2 << -2;
    // One sequence of three key presses: up one, up one, then back to the opening size, which
    // leaves 0 steps.
    QTest::newRow("Ctrl+0 after larger")
        << QKeySequence(Qt::CTRL | Qt::Key_Equal, Qt::CTRL | Qt::Key_Equal, Qt::CTRL | Qt::Key_0)
        << 1 << 0;
    // The 40 steps are not expected in full: the test clamps the opening size plus 40 to the
    // allowed range, so the size must stop at the limit.
    QTest::newRow("larger, past the most") << QKeySequence(Qt::CTRL | Qt::Key_Equal) << 40 << 40;
    QTest::newRow("smaller, past the least") << QKeySequence(Qt::CTRL | Qt::Key_Minus) << 40 << -40;
    QTest::newRow("Alt with Ctrl+= is no font key")
        << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Equal) << 1 << 0;
}

void TestReceiveWindow::shouldSizeOnlyTheViewsFontWithTheKeys()
{
    QFETCH(QKeySequence, keys);
    QFETCH(int, times);
    QFETCH(int, steps);
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    ReceiveBox &view = *w.window.view();
    // An unbroken run of letters wraps only at the view's edge, so its row count depends on the
    // font size, which the check against a fresh box relies on.
    view.appendText(QString(2000, QLatin1Char('x')));
    const int opening = w.window.openingPointSize();
    QCOMPARE(w.window.viewPointSize(), opening);
    QVERIFY(opening >= ReceiveWindow::kLeastPointSize && opening <= ReceiveWindow::kMostPointSize);
    const QFont boxFont = w.primary.box.font();
    const QFont lineFont = w.window.sendLine()->edit()->font();
    // Read after the append, because the view and the box share one history and the 2000 letters
    // add rows to the box too.
    const qint64 boxRows = w.primary.box.rowCount();

    for (int i = 0; i < times; ++i) {
        // Sends each chord on its own. count() is 1 for most of the rows and 3 for the one that
        // ends in Ctrl+0.
        for (int k = 0; k < keys.count(); ++k)
            QTest::keySequence(&view, QKeySequence(keys[k]));
    }
    // std::clamp takes three arguments of one type, hence the casts to int.
    const int expected = std::clamp(opening + steps, int(ReceiveWindow::kLeastPointSize),
                                    int(ReceiveWindow::kMostPointSize));
    QCOMPARE(w.window.viewPointSize(), expected);
    // QFontInfo tells the size of the font really in use, where QFont would only repeat the size
    // asked for.
    QCOMPARE(QFontInfo(view.font()).pointSize(), expected);
    // The view lays its rows out again at the new size, as a box made at it would; nothing
    // else changes.
    ReceiveBox fresh;
    // Font and size are set before the text, so that this box lays the text out under the view's
    // conditions from the start.
    fresh.setFont(view.font());
    fresh.resize(view.size());
    fresh.show();
    fresh.setText(view.text());
    QTRY_COMPARE(view.rowCount(), fresh.rowCount());
    QCOMPARE(w.primary.box.font(), boxFont);
    QCOMPARE(w.primary.box.rowCount(), boxRows);
    QCOMPARE(w.window.sendLine()->edit()->font(), lineFont);
}

QTEST_MAIN(TestReceiveWindow)
#include "tst_receivewindow.moc"
