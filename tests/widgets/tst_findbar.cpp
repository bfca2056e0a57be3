/*
 * Tests the find bar with text handed to it through callbacks: one gives a snapshot of the text,
 * the other the selection to search from. Results arrive later, as a signal or as a status text,
 * so the tests wait for them with a time limit. The last test opens the bar inside a real receive
 * box, by key, and measures whether field and status fit side by side.
 */
#include "widgets/findbar.h"
#include "widgets/receive/receivebox.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QToolButton>

using namespace ostrel;

// The find bar: the keys and buttons that search either way, match case, 未找到 inline, and Esc
// that stops a long search before it closes the bar.
class TestFindBar : public QObject
{
    Q_OBJECT
private slots:
    void shouldFindEitherWayByKeyOrButton_data();
    void shouldFindEitherWayByKeyOrButton();
    void shouldSayNotFoundInlineUntilTheTextChanges();
    void shouldMatchCaseOnlyWhenAsked();
    void shouldStopALongSearchWithEscThenClose();
    // Run at several scale factors too (QT_SCALE_FACTOR, see CMakeLists.txt).
    void shouldShowTwentyCharactersWithTheStatusBeside();
};

namespace {

// Upper limit for each wait. The waits end as soon as their condition holds, so only a failing
// test takes this long.
constexpr int kWaitMs = 10000;

// More text than any test waits for, as pieces of one letter.
class EndlessSource : public TextSource
{
public:
    // 2 to the power of 50 characters, handed out from one small piece, so the length costs no
    // memory.
    qint64 length() const override { return qint64(1) << 50; }
    bool read(qint64 from, qint64 to, const std::function<bool(QStringView)> &take) const override
    {
        // Hands over the same piece again and again and shortens the last one. Reading 0 to 100000
        // gives 65536 characters and then 34464. When the taker returns false, reading stops
        // early, which still counts as a successful read.
        for (qint64 at = from; at < to; at += m_piece.size()) {
            if (!take(QStringView(m_piece).first(
                    qsizetype(std::min<qint64>(m_piece.size(), to - at)))))
                return true;
        }
        return true;
    }

private:
    // Holds no letter but "a", so a search for "b" never finds a match and keeps running until it
    // is stopped.
    QString m_piece = QString(64 * 1024, u'a');
};

struct Bar
{
    FindBar bar;
    // Needs the bar above to exist already, so the order of the two must stay.
    QSignalSpy found{&bar, &FindBar::found};
    std::pair<qint64, qint64> selection{0, 0};

    explicit Bar(const QStringList &pieces)
    {
        auto source = std::make_shared<TextPieces>(pieces);
        // The function holds a shared pointer, so the text lives as long as the bar can ask for
        // it.
        bar.setSnapshot([source] { return source; });
        // Reads the selection when the bar asks, so a test can move it between searches. It
        // captures this, so a Bar must not be copied or moved.
        bar.setOrigin([this] { return selection; });
        bar.open();
    }
    QLineEdit &field() const { return *bar.field(); }
    QToolButton &button(const char *name) const
    {
        return *bar.findChild<QToolButton *>(QLatin1String(name));
    }
    // The start of the next match the bar reports.
    qint64 nextFound()
    {
        // Counts only matches reported after this call, so call it straight after the key or
        // click. On a timeout it returns -2, which is no valid position and makes the comparison
        // fail.
        const int before = int(found.size());
        if (!QTest::qWaitFor([&] { return found.size() > before; }, kWaitMs))
            return -2;
        // The signal's first argument is the start of the match; the second is its length.
        return found.last().at(0).toLongLong();
    }
};

} // namespace

void TestFindBar::shouldFindEitherWayByKeyOrButton_data()
{
    QTest::addColumn<int>("key"); // 0: a click on the button
    QTest::addColumn<bool>("shift");
    QTest::addColumn<qint64>("start");
    // "ab" lies at 0, 4 and 8; the selection is the one at 4.
    QTest::newRow("Enter") << int(Qt::Key_Return) << false << qint64(8);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << false << qint64(8);
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << true << qint64(0);
    QTest::newRow("F3") << int(Qt::Key_F3) << false << qint64(8);
    QTest::newRow("Shift+F3") << int(Qt::Key_F3) << true << qint64(0);
    QTest::newRow("下一个") << 0 << false << qint64(8);
    QTest::newRow("上一个") << 0 << true << qint64(0);
}

void TestFindBar::shouldFindEitherWayByKeyOrButton()
{
    QFETCH(int, key);
    QFETCH(bool, shift);
    QFETCH(qint64, start);
    // The two pieces join to "ab, ab, ab". The middle match is split between them, with "a" at 4
    // and "b" at 5.
    Bar t({u"ab, a"_qs, u"b, ab"_qs});
    t.field().setText(u"ab"_qs);
    t.selection = {4, 6};
    if (key)
        QTest::keyClick(&t.field(), Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
    else
        t.button(shift ? "findPrevious" : "findNext").click();
    QCOMPARE(t.nextFound(), start);
    QCOMPARE(t.found.last().at(1).toLongLong(), 2);
    QCOMPARE(t.bar.status(), QString());
    QVERIFY(t.bar.isVisible());

    // From the match just found, round the end to the other side.
    t.selection = {start, start + 2};
    // Forward, the selection is now the last match at 8 and the search goes on to 0; backward, it
    // is the first at 0 and the search goes on to 8.
    t.button(shift ? "findPrevious" : "findNext").click();
    QCOMPARE(t.nextFound(), shift ? 8 : 0);
}

void TestFindBar::shouldSayNotFoundInlineUntilTheTextChanges()
{
    Bar t({u"nothing to see"_qs});
    QTest::keyClicks(&t.field(), u"xyz"_qs);
    QTest::keyClick(&t.field(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(t.bar.status(), u"未找到"_qs, kWaitMs);
    QVERIFY(t.found.isEmpty());
    // Any edit must clear the status, since it spoke of the old query.
    QTest::keyClick(&t.field(), Qt::Key_Backspace);
    QCOMPARE(t.bar.status(), QString());
    // Selects what is left of the old query, "xy", so that typing replaces it. The new word starts
    // at 11 in the text.
    t.field().selectAll();
    QTest::keyClicks(&t.field(), u"see"_qs);
    QTest::keyClick(&t.field(), Qt::Key_Return);
    QCOMPARE(t.nextFound(), 11);
}

void TestFindBar::shouldMatchCaseOnlyWhenAsked()
{
    Bar t({u"Error error"_qs});
    t.field().setText(u"ERROR"_qs);
    t.button("findNext").click();
    // The selection stays at its default of 0 throughout this test, so each search starts from the
    // beginning.
    QCOMPARE(t.nextFound(), 0);
    t.bar.findChild<QCheckBox *>(QStringLiteral("findMatchCase"))->setChecked(true);
    t.button("findNext").click();
    QTRY_COMPARE_WITH_TIMEOUT(t.bar.status(), u"未找到"_qs, kWaitMs);
    t.field().setText(u"error"_qs);
    t.button("findNext").click();
    // With case matched, "Error" at 0 no longer counts, and the match is the second word at 6.
    QCOMPARE(t.nextFound(), 6);
}

void TestFindBar::shouldStopALongSearchWithEscThenClose()
{
    FindBar bar;
    auto source = std::make_shared<EndlessSource>();
    bar.setSnapshot([source] { return source; });
    QSignalSpy closed(&bar, &FindBar::closed);
    bar.open();
    bar.field()->setText(u"b"_qs);
    QTest::keyClick(bar.field(), Qt::Key_Return);
    // Holds right after the key press, so the search must not run to its end inside the key
    // handler.
    QVERIFY(bar.isSearching());
    // Waits until progress is shown, so that Esc meets a search that is well under way.
    QTRY_VERIFY_WITH_TIMEOUT(bar.status().startsWith(u"正在查找… "_qs), kWaitMs);

    QTest::keyClick(bar.field(), Qt::Key_Escape);
    // The first Esc only stops the search and clears its status, at once and without waiting. The
    // bar stays open until the second Esc, when nothing is running any more.
    QVERIFY(!bar.isSearching());
    QCOMPARE(bar.status(), QString());
    QVERIFY(bar.isVisible());
    QVERIFY(closed.isEmpty());

    QTest::keyClick(bar.field(), Qt::Key_Escape);
    QVERIFY(!bar.isVisible());
    QCOMPARE(closed.size(), 1);
}

void TestFindBar::shouldShowTwentyCharactersWithTheStatusBeside()
{
    // The receive box as the window has it: its size and its font.
    ReceiveBox box;
    QFont font;
    font.setFamilies({u"Noto Sans Mono CJK SC"_qs, u"Noto Sans CJK SC"_qs});
    font.setPixelSize(12);
    box.setFont(font);
    box.resize(329, 233);
    box.appendText(u"温度 23.5\r\n"_qs);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Opened with Ctrl+F from the box, as a user would, so the bar gets the width the box gives
    // it.
    QTest::keyClick(&box, Qt::Key_F, Qt::ControlModifier);
    FindBar &bar = *box.findBar();
    QTRY_VERIFY_WITH_TIMEOUT(bar.isVisible(), kWaitMs);
    // Has 21 characters, enough for first() below, which needs at least kFieldMinimumCharacters of
    // them. The text does not contain it, so the status appears.
    const QString query = u"virtual board nothing"_qs;
    QTest::keyClicks(bar.field(), query);
    QTest::keyClick(bar.field(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(bar.status(), u"未找到"_qs, kWaitMs);

    const QLineEdit &field = *bar.field();
    const auto *status = bar.findChild<QLabel *>(u"findStatus"_qs);
    QVERIFY(status && status->isVisible());
    // Maps each control to the bar's coordinates, which also works for controls nested deeper than
    // one level.
    const auto place = [&bar](const QWidget *control) {
        return QRect(control->mapTo(&bar, QPoint(0, 0)), control->size());
    };
    // Once the bar has laid itself out again, as it has before it is next painted.
    QTRY_VERIFY2_WITH_TIMEOUT(!place(&field).intersects(place(status)),
                              "the status is drawn over the field", kWaitMs);
    // The style needs the field's current state and size to tell how much of it the frame leaves
    // for the contents.
    QStyleOptionFrame option;
    option.initFrom(&field);
    const QMargins margins = field.textMargins();
    // The line edit keeps 2 px between its contents and its text at each side.
    const int textRoom =
        field.style()->subElementRect(QStyle::SE_LineEditContents, &option, &field).width()
        - margins.left() - margins.right() - 4;
    const int twenty =
        field.fontMetrics().horizontalAdvance(query.first(FindBar::kFieldMinimumCharacters));
    QVERIFY2(textRoom >= twenty,
             qPrintable(u"%1 px for the text, %2 px wanted"_qs.arg(textRoom).arg(twenty)));

    const QRect fieldRect = place(&field);
    const QRect statusRect = place(status);
    QVERIFY2(statusRect.left() >= fieldRect.right(), "the status is not beside the field");
    // A label narrower than its size hint would cut its text, even when it lies at the right
    // place.
    QVERIFY(status->sizeHint().width() <= status->width());
    QVERIFY2(bar.rect().contains(statusRect), "the status is cut at the bar's edge");
    // findChildren() goes through all levels, so inner parts of the controls are checked too. The
    // object name tells which one failed.
    for (const QWidget *control : bar.findChildren<QWidget *>())
        QVERIFY2(bar.rect().contains(place(control)), qPrintable(control->objectName()));
}

QTEST_MAIN(TestFindBar)
#include "tst_findbar.moc"
