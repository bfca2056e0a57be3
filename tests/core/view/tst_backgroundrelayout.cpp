#include "core/view/receiveview.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace ostrel;

namespace {

constexpr qint64 kCell = 64;
constexpr int kPage = 20;

// Lines of every length up to a few rows, some with CJK and CR LF ends, some without an end.
QString lines(int count, int seed)
{
    QString out;
    for (int i = 0; i < count; ++i) {
        const int length = (i * 37 + seed) % 230;
        for (int j = 0; j < length; ++j)
            out += (j % 11 == 10) ? QChar(u' ') : QChar(char16_t(u'a' + (i + j) % 26));
        if (i % 7 == 3)
            out += QStringLiteral("中文字符串没有空格");
        out += i % 5 == 0 ? QStringLiteral("\r\n") : i % 13 == 0 ? QString() : QStringLiteral("\n");
    }
    return out;
}

QByteArray bytes(int count)
{
    QByteArray out(count, '\0');
    for (int i = 0; i < count; ++i)
        out[i] = char(i * 7 + i / 251);
    return out;
}

// A view whose every history goes to the worker, spilled to a file past a small budget.
struct Fixture
{
    QTemporaryDir directory;
    std::unique_ptr<ReceiveView> view;

    // With spillFails, the cache folder can't be made, as on a full disk: past the budget the
    // oldest content gives way to a drop notice.
    explicit Fixture(bool spillFails = false, qint64 budgetBytes = 256 * 1024)
    {
        ReceiveStore::Options options;
        options.spillDirectory = directory.path();
        if (spillFails) {
            QFile blocker(directory.filePath(QStringLiteral("file")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            options.spillDirectory = directory.filePath(QStringLiteral("file/cache"));
        }
        options.memoryBudgetBytes = budgetBytes;
        view = std::make_unique<ReceiveView>(options);
        view->setBackgroundRelayoutUnits(0);
        view->layout().setWidth(80 * kCell);
        view->setLaidOutPage(kPage);
    }
    ReceiveView::Reading reading() const
    {
        ReceiveView::Reading r;
        r.page = kPage;
        return r;
    }
    void text(const QString &t) { view->appendText(t, reading()); }
    // Before the relayout: in pieces the spill writer keeps up with, so that nothing is dropped.
    void spilled(const QString &t)
    {
        for (qsizetype at = 0; at < t.size(); at += 32 * 1024) {
            text(t.mid(at, 32 * 1024));
            QTRY_COMPARE_WITH_TIMEOUT(view->store().spillQueueBytes(), 0, 30000);
        }
        QVERIFY(view->store().diskBytes() > 0);
    }
    void hex(const QByteArray &b) { view->appendHex(b, reading()); }
    // What arrived meanwhile may take the worker another turn.
    void finish()
    {
        QVERIFY(view->relayingOut());
        QElapsedTimer waited;
        waited.start();
        bool done = false;
        while (!done && waited.elapsed() < 30000) {
            if (view->relayoutReady())
                done = view->finishRelayout(kPage);
            else
                QTest::qWait(5);
        }
        QVERIFY(done);
        QVERIFY(!view->relayingOut());
    }
    void verifyRowsAsAtOnce() { verifyRowsAsAtOnceIn(*view); }
    // Every row as a layout of it all at once at the view's width has it.
    static void verifyRowsAsAtOnceIn(const ReceiveView &view)
    {
        RowLayout atOnce(view.store(), view.advances());
        atOnce.setWidth(view.layout().width());
        const RowLayout &rows = view.layout();
        QCOMPARE(rows.rowCount(), atOnce.rowCount());
        for (qint64 i = 0; i < atOnce.rowCount(); ++i) {
            const RowLayout::Row a = atOnce.rowAt(i);
            const RowLayout::Row b = rows.rowAt(i);
            if (a.start != b.start || a.end != b.end || a.next != b.next)
                QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(i)));
        }
    }
};

// Lines of CJK characters, thousands of them distinct, then lines of mostly ASCII.
QString cjkThenLines()
{
    QString out;
    for (int i = 0; i < 3000; ++i) {
        for (int j = 0; j < 30; ++j)
            out += QChar(char16_t(0x4E00 + (i * 30 + j) * 7 % 6000));
        out += QStringLiteral("\n");
    }
    return out + lines(6000, 9);
}

// A font's widths, alike on every thread, which counts the characters measured on the thread
// that made it: the window's.
struct CountingFont
{
    std::shared_ptr<std::atomic<int>> onWindowThread = std::make_shared<std::atomic<int>>(0);
    std::thread::id windowThread = std::this_thread::get_id();

    GlyphAdvances::Measure measure() const
    {
        return [counter = onWindowThread, window = windowThread](char32_t c) {
            if (std::this_thread::get_id() == window)
                ++*counter;
            // Unlike the guess a character not measured yet is laid out with.
            return int(c < 0x100 ? kCell : 2 * kCell + (c % 5) * 16);
        };
    }
    void setOn(GlyphAdvances &advances) const
    {
        advances.setMeasure(measure(), [font = *this] { return font.measure(); });
        *onWindowThread = 0; // Latin-1 is always measured at once
    }
};

// A font that takes a millisecond to measure a character off the window's thread, so that the
// worker's layout of a hundred of them takes longer than a flood's drops are apart.
GlyphAdvances::MeasureMaker slowOffTheWindowThread()
{
    return [] {
        return [](char32_t c) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return int(c < 0x100 ? kCell : 2 * kCell);
        };
    };
}

QString distinctCjk(int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += QChar(char16_t(0x4E00 + i));
    return out + QStringLiteral("\n");
}

enum class Meanwhile {
    Nothing,
    Text,
    MuchText,
    CrThenLf,
    Hex,
    SecondWidth,
    MemoryRelieved,
    Cleared
};

} // namespace

class TestBackgroundRelayout : public QObject
{
    Q_OBJECT

private slots:
    void shouldEndWithTheRowsOfALayoutDoneAtOnce_data();
    void shouldEndWithTheRowsOfALayoutDoneAtOnce();
    void shouldKeepTheTopRowsTextInView_data();
    void shouldKeepTheTopRowsTextInView();
    void shouldLeaveMeasuringTheHistoryToTheWorker_data();
    void shouldLeaveMeasuringTheHistoryToTheWorker();
    void shouldFinishWhileDropsGoOn_data();
    void shouldFinishWhileDropsGoOn();
    void shouldShowTheNewestRowsMeanwhileToAViewThatFollowsTheEnd();
};

void TestBackgroundRelayout::shouldEndWithTheRowsOfALayoutDoneAtOnce_data()
{
    QTest::addColumn<bool>("hexFirst");
    QTest::addColumn<int>("meanwhile");
    QTest::newRow("text, nothing arriving") << false << int(Meanwhile::Nothing);
    QTest::newRow("text arriving") << false << int(Meanwhile::Text);
    QTest::newRow("much text arriving") << false << int(Meanwhile::MuchText);
    QTest::newRow("a CR, then its LF arriving") << false << int(Meanwhile::CrThenLf);
    QTest::newRow("hex arriving after hex") << true << int(Meanwhile::Hex);
    QTest::newRow("a second width restarts it") << false << int(Meanwhile::SecondWidth);
    QTest::newRow("memory relieved meanwhile") << false << int(Meanwhile::MemoryRelieved);
    QTest::newRow("a clear ends it") << false << int(Meanwhile::Cleared);
}

void TestBackgroundRelayout::shouldEndWithTheRowsOfALayoutDoneAtOnce()
{
    QFETCH(bool, hexFirst);
    QFETCH(int, meanwhile);
    Fixture f;
    if (hexFirst)
        f.hex(bytes(300 * 1024));
    f.spilled(lines(6000, 1));
    if (Meanwhile(meanwhile) == Meanwhile::CrThenLf)
        f.text(QStringLiteral("ends in a CR\r"));
    if (Meanwhile(meanwhile) == Meanwhile::Hex)
        f.hex(bytes(200 * 1024));
    f.view->relayoutAt(61 * kCell, false, kPage);
    QVERIFY(f.view->relayingOut());
    switch (Meanwhile(meanwhile)) {
    case Meanwhile::Text:
        f.text(lines(500, 2));
        break;
    case Meanwhile::MuchText:
        f.text(lines(5000, 2));
        break;
    case Meanwhile::CrThenLf:
        f.text(QStringLiteral("\nafter it") + lines(50, 3));
        break;
    case Meanwhile::Hex:
        f.hex(bytes(5000));
        break;
    case Meanwhile::SecondWidth:
        f.text(lines(100, 4));
        f.view->relayoutAt(47 * kCell, false, kPage);
        f.text(lines(100, 5));
        break;
    case Meanwhile::MemoryRelieved:
        f.view->relieveMemory(f.reading());
        f.text(lines(100, 6));
        break;
    case Meanwhile::Cleared:
        f.view->clear();
        f.text(lines(100, 7));
        QVERIFY(!f.view->relayingOut());
        f.verifyRowsAsAtOnce();
        return;
    default:
        break;
    }
    f.finish();
    // Much arriving meanwhile is laid out on the worker, after what it was given.
    if (Meanwhile(meanwhile) == Meanwhile::MuchText) {
        QVERIFY2(f.view->layout().rowsLaidOut() <= RowLayout::kCheckpointEvery,
                 qPrintable(QString::number(f.view->layout().rowsLaidOut())));
    }
    f.verifyRowsAsAtOnce();
}

void TestBackgroundRelayout::shouldKeepTheTopRowsTextInView_data()
{
    QTest::addColumn<qint64>("topRow");
    QTest::addColumn<bool>("toEnd");
    QTest::addColumn<bool>("jumpToEnd");
    QTest::newRow("near the start") << qint64(3) << false << false;
    QTest::newRow("in the middle") << qint64(5000) << false << false;
    QTest::newRow("at the end") << qint64(-1) << true << false;
    QTest::newRow("the end asked for during it") << qint64(3) << false << true;
}

void TestBackgroundRelayout::shouldKeepTheTopRowsTextInView()
{
    QFETCH(qint64, topRow);
    QFETCH(bool, toEnd);
    QFETCH(bool, jumpToEnd);
    Fixture f;
    f.spilled(lines(8000, 7));
    if (!toEnd)
        f.view->setTop(topRow, kPage);
    const qint64 text = f.view->layout().rowStart(f.view->top());
    f.view->relayoutAt(53 * kCell, toEnd, kPage);
    const auto verifyInView = [&] {
        const RowLayout &rows = f.view->layout();
        if (toEnd) {
            QVERIFY(f.view->atEnd());
            QCOMPARE(f.view->top(), f.view->maxTop(kPage));
            QVERIFY(rows.rowAt(rows.rowCount() - 1).last); // the content's end
        } else {
            QCOMPARE(rows.rowOf(text), f.view->top());
        }
    };
    verifyInView(); // the rows shown meanwhile
    if (jumpToEnd) {
        f.view->showEnd(kPage);
        toEnd = true;
        verifyInView();
    }
    if (toEnd)
        f.text(lines(30, 8));
    f.finish();
    verifyInView();
    f.verifyRowsAsAtOnce();
}

void TestBackgroundRelayout::shouldLeaveMeasuringTheHistoryToTheWorker_data()
{
    QTest::addColumn<bool>("secondView");
    QTest::newRow("a new font") << false;
    QTest::newRow("a second view, which measured nothing yet") << true;
}

// Whatever the history holds, the window's thread measures what the rows shown meanwhile need,
// and lays out no more than those rows and what arrives, as it does for a new width.
void TestBackgroundRelayout::shouldLeaveMeasuringTheHistoryToTheWorker()
{
    QFETCH(bool, secondView);
    Fixture f;
    f.spilled(cjkThenLines());
    std::unique_ptr<ReceiveView> other;
    if (secondView) {
        other = std::make_unique<ReceiveView>(f.view->history());
        other->setBackgroundRelayoutUnits(0);
    }
    ReceiveView &view = secondView ? *other : *f.view;
    const CountingFont font;
    font.setOn(view.advances());
    view.relayoutAt(61 * kCell, true, kPage);
    QVERIFY(view.relayingOut());
    qint64 mostRows = 0;
    const auto frame = [&] {
        view.measurePending(256, kPage); // as each frame does
        mostRows = std::max(mostRows, view.layout().rowsLaidOut());
        if (view.finishRelayout(kPage))
            mostRows = std::max(mostRows, view.layout().rowsLaidOut());
        return !view.relayingOut();
    };
    QTRY_VERIFY_WITH_TIMEOUT(frame(), 60000);
    for (int i = 0; i < 100 && view.advances().hasPending(); ++i)
        frame();
    QVERIFY(!view.advances().hasPending());
    const qint64 rows = view.layout().rowCount();
    QVERIFY2(mostRows < rows / 3,
             qPrintable(QStringLiteral("%1 of %2 rows laid out at once").arg(mostRows).arg(rows)));
    // The rows at the end hold a few CJK characters; the history thousands.
    QVERIFY2(
        *font.onWindowThread <= 16,
        qPrintable(
            QStringLiteral("%1 measured on the window's thread").arg(int(*font.onWindowThread))));
    QVERIFY(view.atEnd());
    QCOMPARE(view.top(), view.maxTop(kPage));
    Fixture::verifyRowsAsAtOnceIn(view);
}

void TestBackgroundRelayout::shouldFinishWhileDropsGoOn_data()
{
    QTest::addColumn<int>("drops");
    QTest::newRow("one drop, of what the worker lays out") << 1;
    QTest::newRow("a drop at every append, of all it lays out") << -1;
}

// A flood over the budget drops the oldest content at every append: the worker goes on, and its
// rows are moved past the drops once it is done.
void TestBackgroundRelayout::shouldFinishWhileDropsGoOn()
{
    QFETCH(int, drops);
    Fixture f(true, 1024 * 1024);
    // A hundred characters throughout, which a new font takes the worker a tenth of a second to
    // measure, whatever part of the history it was given to lay out.
    QString piece;
    for (int seed = 0; seed < 4; ++seed)
        piece += distinctCjk(100) + lines(300, seed);
    for (int i = 0; i < 6; ++i) // just under twice the budget, as UTF-16
        QVERIFY(!f.view->appendText(piece, f.reading()).replaced);
    f.view->advances().setMeasure([](char32_t c) { return int(c < 0x100 ? kCell : 2 * kCell); },
                                  slowOffTheWindowThread());
    f.view->advances().setBudget(0); // and the window's thread none
    f.view->relayoutAt(61 * kCell, true, kPage);
    QVERIFY(f.view->relayingOut());
    int dropped = 0;
    QElapsedTimer flood;
    flood.start();
    while (!f.view->relayoutReady() && flood.elapsed() < 30000) {
        if (drops >= 0 && dropped >= drops)
            QTest::qWait(5);
        else
            dropped += f.view->appendText(piece, f.reading()).replaced;
    }
    QVERIFY2(f.view->relayoutReady(), "not done while the drops went on");
    QVERIFY(dropped >= (drops < 0 ? 2 : drops));
    f.finish();
    QVERIFY(f.view->atEnd());
    QCOMPARE(f.view->top(), f.view->maxTop(kPage));
    f.verifyRowsAsAtOnce();
}

// A long relayout under a board that goes on: the rows shown meanwhile follow the end however
// many arrive, as long as nobody reads back.
void TestBackgroundRelayout::shouldShowTheNewestRowsMeanwhileToAViewThatFollowsTheEnd()
{
    Fixture f;
    f.spilled(distinctCjk(300) + lines(3000, 1));
    // A new font, whose few hundred characters keep the worker busy for a while.
    f.view->advances().setMeasure([](char32_t c) { return int(c < 0x100 ? kCell : 2 * kCell); },
                                  slowOffTheWindowThread());
    f.view->advances().setBudget(0);
    f.view->relayoutAt(61 * kCell, true, kPage);
    QVERIFY(f.view->relayingOut());
    for (int i = 0; i < 100; ++i) {
        const QString line = QStringLiteral("arrived %1\n").arg(i);
        f.text(lines(60, i) + line); // a few thousand rows in all, more than are shown
        f.view->setTop(f.view->maxTop(kPage), kPage); // as the box follows its caret there
        const RowLayout &rows = f.view->layout();
        QVERIFY(f.view->atEnd());
        QCOMPARE(f.view->shownRowText(rows.rowCount() - 2), line.chopped(1));
        QVERIFY(rows.rowAt(rows.rowCount() - 1).last);
    }
    QVERIFY(f.view->relayingOut()); // all of it while the worker was busy
    f.finish();
    QCOMPARE(f.view->top(), f.view->maxTop(kPage));
    f.verifyRowsAsAtOnce();
}

QTEST_GUILESS_MAIN(TestBackgroundRelayout)
#include "tst_backgroundrelayout.moc"
