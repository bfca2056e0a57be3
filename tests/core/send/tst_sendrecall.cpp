/*
 * Sends texts into a SendRecall and checks what stepping back and forth through them shows. add()
 * appends a text and sends the walk back to its start; older() takes the text now being edited, so
 * that newer() can return it after the newest entry. A walk's place is kept between calls, either
 * in the recall itself or in a Cursor the caller passes, so the order of calls within a test
 * matters. The remaining tests cover the two limits, on the number of entries and on their total
 * size.
 */
#include "core/send/sendrecall.h"

#include <QTest>

using namespace ostrel;

// Stepping back through the texts sent by hand, as a shell steps through its history.
class TestSendRecall : public QObject
{
    Q_OBJECT

private slots:
    void shouldStepThroughSendsNewestFirst_data();
    void shouldStepThroughSendsNewestFirst();
    void shouldKeepAtMostAHundred();
    void shouldBoundWhatTheEntriesHoldTogether();
    void shouldStartFromTheNewestAfterASend();
    void shouldStepOnItsOwnForEachCursor();
};

namespace {

// Steps through recall: 'u' one older, 'd' one newer; what each step shows, "-" for nothing.
QStringList walk(SendRecall &recall, const QString &editing, const QString &steps)
{
    // Plays the part of the input box: the text a step shows becomes the text handed to the next
    // older(), as it would with a real box. A step that shows nothing leaves the box as it was.
    QStringList shown;
    QString box = editing;
    for (const QChar step : steps) {
        const std::optional<QString> got =
            step == QLatin1Char('u') ? recall.older(box) : recall.newer();
        if (got)
            box = *got;
        shown << (got ? *got : QStringLiteral("-"));
    }
    return shown;
}

} // namespace

void TestSendRecall::shouldStepThroughSendsNewestFirst_data()
{
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("nothing sent") << QStringList() << "ud" << QStringList{"-", "-"};
    // With a, b, c sent, three steps back show c, b, a. Two forward show b and c, the third
    // returns the draft, and the fourth has nowhere to go.
    QTest::newRow("newest first, then the edited text back")
        << QStringList{"a", "b", "c"} << "uuudddd"
        << QStringList{"c", "b", "a", "b", "c", "draft", "-"};
    // The refused third step does not move the place: the next step forward from a shows b.
    QTest::newRow("nothing before the oldest")
        << QStringList{"a", "b"} << "uuud" << QStringList{"b", "a", "-", "b"};
    // Stepping forward before any step back shows nothing and does not spoil the walk that
    // follows.
    QTest::newRow("nothing after the edited text")
        << QStringList{"a"} << "dud" << QStringList{"-", "a", "draft"};
    // Just a repeat directly after the same text is dropped; the next row shows that a, b, a keeps
    // both.
    QTest::newRow("a repeat of the newest is kept once")
        << QStringList{"a", "b", "b", "b"} << "uuu" << QStringList{"b", "a", "-"};
    QTest::newRow("an older repeat is kept again")
        << QStringList{"a", "b", "a"} << "uuu" << QStringList{"a", "b", "a"};
    QTest::newRow("an empty send is not kept")
        << QStringList{"a", "", "b", ""} << "uuu" << QStringList{"b", "a", "-"};
}

void TestSendRecall::shouldStepThroughSendsNewestFirst()
{
    QFETCH(QStringList, sent);
    QFETCH(QString, steps);
    QFETCH(QStringList, shown);

    SendRecall recall;
    for (const QString &text : sent)
        recall.add(text);
    QCOMPARE(walk(recall, QStringLiteral("draft"), steps), shown);
}

void TestSendRecall::shouldKeepAtMostAHundred()
{
    SendRecall recall;
    // Sends 0 to 149. With a hundred kept, the first fifty are dropped and 50 is the oldest left.
    for (int i = 0; i < 150; ++i)
        recall.add(QString::number(i));
    QCOMPARE(recall.size(), SendRecall::kMaxEntries);
    QString oldest;
    // Ends when older() has nothing more to give, which leaves the last text shown, the oldest, in
    // the variable.
    for (std::optional<QString> got = recall.older({}); got; got = recall.older({}))
        oldest = *got;
    QCOMPARE(oldest, QStringLiteral("50"));
}

void TestSendRecall::shouldBoundWhatTheEntriesHoldTogether()
{
    SendRecall recall;
    // Rounded down, so three such texts fit within the bound and a fourth does not: d pushes out
    // a.
    const qsizetype big = SendRecall::kMaxTotalUnits / 3;
    for (const char c : {'a', 'b', 'c', 'd'})
        recall.add(QString(big, QLatin1Char(c)));
    // The oldest goes to make room; the newest stays whatever its size.
    QCOMPARE(recall.size(), qsizetype(3));
    QCOMPARE(recall.older({}), QString(big, QLatin1Char('d')));
    // One unit more than the whole bound: the three others go, yet this text is kept uncut.
    recall.add(QString(SendRecall::kMaxTotalUnits + 1, QLatin1Char('e')));
    QCOMPARE(recall.size(), qsizetype(1));
    QCOMPARE(recall.older({})->size(), SendRecall::kMaxTotalUnits + 1);
}

void TestSendRecall::shouldStartFromTheNewestAfterASend()
{
    SendRecall recall;
    recall.add(QStringLiteral("a"));
    recall.add(QStringLiteral("b"));
    recall.add(QStringLiteral("c"));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    QCOMPARE(walk(recall, QStringLiteral("x"), QStringLiteral("uu")), (QStringList{"c", "b"}));
    // The recalled text sent again becomes the newest, and the walk starts over from it.
    recall.add(QStringLiteral("b"));
    // The entries are now a, b, c, b. The walk had stopped at the older b; without the fresh start
    // its first step back would show a.
    QCOMPARE(walk(recall, QStringLiteral("y"), QStringLiteral("uuuud")),
             (QStringList{"b", "c", "b", "a", "b"}));
    // Goes on from where the last walk stopped, at the older b. newer() takes no text, so the
    // draft that returns is the y given to the first older() of that walk.
    QCOMPARE(walk(recall, QString(), QStringLiteral("ddd")), (QStringList{"c", "b", "y"}));
}

void TestSendRecall::shouldStepOnItsOwnForEachCursor()
{
    SendRecall recall;
    for (const char *text : {"a", "b", "c"})
        recall.add(QString::fromLatin1(text));
    SendRecall::Cursor line;
    SendRecall::Cursor box;
    QCOMPARE(recall.older(line, QStringLiteral("typed in the line")), QStringLiteral("c"));
    // The c passed here is a recalled text, not the draft. It must not replace what the first step
    // stored, which is checked when the line steps forward to its end.
    QCOMPARE(recall.older(line, QStringLiteral("c")), QStringLiteral("b"));
    // The other view starts from the newest, and gets back its own edited text.
    QCOMPARE(recall.older(box, QStringLiteral("typed in the box")), QStringLiteral("c"));
    QCOMPARE(recall.newer(box), QStringLiteral("typed in the box"));
    QCOMPARE(recall.newer(line), QStringLiteral("c"));
    QCOMPARE(recall.newer(line), QStringLiteral("typed in the line"));
    // A send from either starts both afresh.
    QCOMPARE(recall.older(line, {}), QStringLiteral("c"));
    // The line stands at c and the box at its edited text. Without a reset the line's next step
    // back would show b; both show d.
    recall.add(QStringLiteral("d"));
    QCOMPARE(recall.older(line, {}), QStringLiteral("d"));
    QCOMPARE(recall.older(box, {}), QStringLiteral("d"));
}

QTEST_MAIN(TestSendRecall)
#include "tst_sendrecall.moc"
