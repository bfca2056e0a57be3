#include "core/view/receiveview.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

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

    Fixture()
    {
        ReceiveStore::Options options;
        options.spillDirectory = directory.path();
        options.memoryBudgetBytes = 256 * 1024;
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
    void finish()
    {
        QVERIFY(view->relayingOut());
        QTRY_VERIFY_WITH_TIMEOUT(view->relayoutReady(), 30000);
        QVERIFY(view->finishRelayout(kPage));
        QVERIFY(!view->relayingOut());
    }
    // Every row as a layout of it all at once at the view's width has it.
    void verifyRowsAsAtOnce()
    {
        RowLayout atOnce(view->store(), view->advances());
        atOnce.setWidth(view->layout().width());
        const RowLayout &rows = view->layout();
        QCOMPARE(rows.rowCount(), atOnce.rowCount());
        for (qint64 i = 0; i < atOnce.rowCount(); ++i) {
            const RowLayout::Row a = atOnce.rowAt(i);
            const RowLayout::Row b = rows.rowAt(i);
            if (a.start != b.start || a.end != b.end || a.next != b.next)
                QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(i)));
        }
    }
};

enum class Meanwhile { Nothing, Text, CrThenLf, Hex, SecondWidth, MemoryRelieved, Cleared };

} // namespace

class TestBackgroundRelayout : public QObject
{
    Q_OBJECT

private slots:
    void shouldEndWithTheRowsOfALayoutDoneAtOnce_data();
    void shouldEndWithTheRowsOfALayoutDoneAtOnce();
    void shouldKeepTheTopRowsTextInView_data();
    void shouldKeepTheTopRowsTextInView();
};

void TestBackgroundRelayout::shouldEndWithTheRowsOfALayoutDoneAtOnce_data()
{
    QTest::addColumn<bool>("hexFirst");
    QTest::addColumn<int>("meanwhile");
    QTest::newRow("text, nothing arriving") << false << int(Meanwhile::Nothing);
    QTest::newRow("text arriving") << false << int(Meanwhile::Text);
    QTest::newRow("a CR, then its LF arriving") << false << int(Meanwhile::CrThenLf);
    QTest::newRow("hex arriving after hex") << true << int(Meanwhile::Hex);
    QTest::newRow("a second width restarts it") << false << int(Meanwhile::SecondWidth);
    QTest::newRow("memory relieved restarts it") << false << int(Meanwhile::MemoryRelieved);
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

QTEST_GUILESS_MAIN(TestBackgroundRelayout)
#include "tst_backgroundrelayout.moc"
