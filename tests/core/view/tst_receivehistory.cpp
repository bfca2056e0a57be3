/*
 * Checks that two views can share one history, each with its own width, top row and row index. A
 * change made through either view must reach the rows of both, and callbacks on the second view
 * count what it hears of changes made through the first. Rows are judged against a fresh layout of
 * the same store at the same width. The last test attaches a view to a history that already has
 * content, laid out at once or on a worker.
 */
#include "core/view/receiveview.h"

#include <QTest>

#include <memory>

using namespace ostrel;

namespace {

// The widths in these tests are multiples of this, so a view of 33 cells is 33 * 64 = 2112 wide.
constexpr qint64 kCell = 64;
constexpr int kPage = 20;

QString lines(int count, int seed = 0)
{
    QString out;
    for (int i = 0; i < count; ++i) {
        const int length = (i * 37 + seed) % 150;
        for (int j = 0; j < length; ++j)
            out += (j % 9 == 8) ? QChar(u' ') : QChar(char16_t(u'a' + (i + j) % 26));
        out += i % 4 == 0 ? QStringLiteral("中文\r\n") : QStringLiteral("\n");
    }
    return out;
}

ReceiveView::Reading reading()
{
    ReceiveView::Reading r;
    r.page = kPage;
    return r;
}

// Two views of one history at different widths; the second counts what it heard.
struct TwoViews
{
    std::unique_ptr<ReceiveView> first;
    std::unique_ptr<ReceiveView> second;
    int appended = 0;
    int replacedByDrop = 0;
    int restarted = 0;

    // The second view is attached while the history is still empty, so all that a test appends
    // reaches it as a change.
    explicit TwoViews(const ReceiveStore::Options &options = {})
        : first(std::make_unique<ReceiveView>(options))
    {
        first->layout().setWidth(80 * kCell);
        first->setLaidOutPage(kPage);
        attachSecond();
    }
    // The callbacks hold this object's address, so it must stay where it is for as long as the
    // second view may call them.
    void attachSecond()
    {
        second = std::make_unique<ReceiveView>(first->history());
        ReceiveView::Others others;
        others.reading = [] {
            return reading();
        };
        others.appended = [this](const ReceiveView::Change &change) {
            // A drop is heard here too, as an append whose change has replaced set; adding the
            // bool counts such changes.
            ++appended;
            replacedByDrop += change.replaced;
        };
        others.replaced = [this] {
            ++restarted;
        };
        second->setOthers(std::move(others));
        second->setLaidOutPage(kPage);
        // Passing true puts the view at the end of the content, so it starts out following what
        // arrives.
        second->relayoutAt(33 * kCell, true, kPage);
    }
};

// The rows are those a layout of it all at once at the view's width finds.
void verifyRows(const ReceiveView &view)
{
    // Uses the view's own store and advances, so a difference can only come from how the view's
    // rows were kept up to date.
    RowLayout atOnce(view.store(), view.advances());
    atOnce.setWidth(view.layout().width());
    // The counts are compared first, so that each index below exists in both layouts. By default a
    // failed check leaves only this function, and the calling test runs on though it is marked as
    // failed.
    QCOMPARE(view.layout().rowCount(), atOnce.rowCount());
    for (qint64 i = 0; i < atOnce.rowCount(); ++i) {
        const RowLayout::Row a = atOnce.rowAt(i);
        const RowLayout::Row b = view.layout().rowAt(i);
        if (a.start != b.start || a.end != b.end)
            QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(i)));
    }
}

} // namespace

class TestReceiveHistory : public QObject
{
    Q_OBJECT
private slots:
    void shouldShowEveryChangeInBothViews_data();
    void shouldShowEveryChangeInBothViews();
    void shouldKeepEachViewsTopAndWidth();
    void shouldLayOutWhatTheHistoryHoldsWhenAttached_data();
    void shouldLayOutWhatTheHistoryHoldsWhenAttached();
};

void TestReceiveHistory::shouldShowEveryChangeInBothViews_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("fromSecond"); // the change comes through the second view
    for (const char *change : {"appends", "drop", "clear", "set text"}) {
        // QTest copies the name, so a temporary byte array is enough.
        QTest::newRow((QByteArray(change) + " through the first").constData())
            << QString::fromLatin1(change) << false;
        QTest::newRow((QByteArray(change) + " through the second").constData())
            << QString::fromLatin1(change) << true;
    }
}

void TestReceiveHistory::shouldShowEveryChangeInBothViews()
{
    QFETCH(QString, change);
    QFETCH(bool, fromSecond);
    ReceiveStore::Options options;
    // The hundred appends below bring roughly 3,000 characters each, some 300,000 in all, which is
    // far over 64 KiB even at one byte each.
    if (change == QLatin1String("drop"))
        options.memoryBudgetBytes = 64 * 1024;
    TwoViews views(options);
    ReceiveView &from = fromSecond ? *views.second : *views.first;
    views.first->appendText(lines(50), reading());
    // The text just added was heard by the second view as well; from here on only the change under
    // test counts.
    views.appended = 0;
    int drops = 0;
    if (change == QLatin1String("appends") || change == QLatin1String("drop")) {
        for (int i = 0; i < (change == QLatin1String("drop") ? 100 : 5); ++i)
            drops += from.appendText(lines(40, i), reading()).replaced;
    } else if (change == QLatin1String("clear")) {
        QVERIFY(from.clear());
        QVERIFY(views.second->store().isEmpty());
    } else {
        // Leaves five units, too few to wrap at either width, so the check on row counts below
        // excepts stores shorter than 40.
        QVERIFY(from.setText(QStringLiteral("ab\ncd")));
        QCOMPARE(views.second->store().text(), QStringLiteral("ab\ncd"));
    }
    QCOMPARE(&views.first->store(), &views.second->store()); // one store, never a copy
    verifyRows(*views.first);
    verifyRows(*views.second);
    // The narrower second view wraps into more rows, each its own.
    QVERIFY(views.second->layout().rowCount() > views.first->layout().rowCount()
            || views.first->store().length() < 40);
    const bool appended = change == QLatin1String("appends") || change == QLatin1String("drop");
    if (!fromSecond)
        QCOMPARE(views.appended > 0, appended);
    if (change == QLatin1String("drop")) {
        QVERIFY(drops > 0);
        if (!fromSecond)
            QVERIFY(views.replacedByDrop > 0);
    }
    // A clear or a new text is heard as exactly one restart, while appends and drops cause none.
    if (!fromSecond)
        QCOMPARE(views.restarted,
                 change == QLatin1String("clear") || change == QLatin1String("set text") ? 1 : 0);
}

void TestReceiveHistory::shouldKeepEachViewsTopAndWidth()
{
    TwoViews views;
    views.first->appendText(lines(200), reading());
    // Leaves the end to read back at row 5. The next append must then keep that row on top and be
    // reported as unseen.
    QVERIFY(views.second->setTop(5, kPage));
    views.first->appendText(lines(100, 3), reading());
    QCOMPARE(views.second->top(), qint64(5));
    QVERIFY(views.second->unseen());
    QVERIFY(views.first->atEnd());
    QVERIFY(!views.first->unseen()); // its widget follows the end

    const qint64 firstWidth = views.first->layout().width();
    const qint64 firstRows = views.first->layout().rowCount();
    const qint64 firstTop = views.first->top();
    // Few enough lines to be laid out at once, so the rows can be verified without finishing a
    // relayout first.
    views.second->relayoutAt(21 * kCell, false, kPage);
    QCOMPARE(views.first->layout().width(), firstWidth);
    QCOMPARE(views.first->layout().rowCount(), firstRows);
    QCOMPARE(views.first->top(), firstTop);
    QCOMPARE(views.second->layout().width(), 21 * kCell);
    verifyRows(*views.second);
}

void TestReceiveHistory::shouldLayOutWhatTheHistoryHoldsWhenAttached_data()
{
    QTest::addColumn<bool>("large"); // laid out on a worker
    QTest::newRow("small history, at once") << false;
    QTest::newRow("large history, on a worker") << true;
}

// Both cases hold the same 3000 lines; a limit of 0 units is what sends the layout to the worker.
// Either way the second view's rows must take less than a quarter of the heap that the store does.
void TestReceiveHistory::shouldLayOutWhatTheHistoryHoldsWhenAttached()
{
    QFETCH(bool, large);
    ReceiveView first;
    first.layout().setWidth(80 * kCell);
    first.appendText(lines(3000), reading());
    ReceiveView second(first.history());
    if (large)
        second.setBackgroundRelayoutUnits(0);
    second.relayoutAt(40 * kCell, true, kPage);
    QCOMPARE(second.relayingOut(), large);
    if (large) {
        first.appendText(lines(30, 7), reading()); // arrives meanwhile
        // Waits with the event loop running until the worker is done; its rows become the view's
        // own in finishRelayout.
        QTRY_VERIFY_WITH_TIMEOUT(second.relayoutReady(), 30000);
        QVERIFY(second.finishRelayout(kPage));
    }
    verifyRows(second);
    // Holds for the worker case too, where thirty more lines arrived after the layout was asked
    // for.
    QVERIFY(second.atEnd());
    // The second view adds its rows' index, not the content again.
    QVERIFY2(second.layout().heapBytes() * 4 < first.store().heapBytes(),
             qPrintable(QString::number(second.layout().heapBytes())));
}

QTEST_GUILESS_MAIN(TestReceiveHistory)
#include "tst_receivehistory.moc"
