/*
 * Feeds one table of awkward strings through both ways of showing outside text, the tooltip helper
 * and the message box, and checks that each string comes out character for character. Both data
 * functions fill their rows from the same helper, so a row added there is tried on both paths. The
 * message box test puts its string in the main text and twice in the informative text.
 */
#include "shownplainly.h"
#include "widgets/messages.h"
#include "widgets/plaintext.h"

#include <QTest>

using namespace ostrel;

// Text from outside, in a tooltip or a message box, is shown as written: markup in it is text.
class TestPlainText : public QObject
{
    Q_OBJECT

private slots:
    void shouldShowToolTipAsWritten_data();
    void shouldShowToolTipAsWritten();
    void shouldShowBothTextsOfMessageBoxAsWritten_data();
    void shouldShowBothTextsOfMessageBoxAsWritten();

private:
    static void addHostileRows();
};

// Call it from a _data function: addColumn() and newRow() write to the table of the test that is
// being set up.
void TestPlainText::addHostileRows()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("link") << QStringLiteral("<a href=x>x</a>");
    QTest::newRow("big bold") << QStringLiteral("<b><font size=7 color=red>big</font></b>");
    QTest::newRow("entity") << QStringLiteral("&amp; &lt;b&gt;");
    QTest::newRow("comparison") << QStringLiteral("a < b > c");
    QTest::newRow("quotes") << QStringLiteral("it's \"quoted\"");
    QTest::newRow("image") << QStringLiteral("<img src=/etc/passwd>");
    QTest::newRow("spaces kept") << QStringLiteral("  two  spaces");
    QTest::newRow("ordinary") << QStringLiteral("/dev/ttyUSB0 — USB Serial (1a86:7523)");
}

void TestPlainText::shouldShowToolTipAsWritten_data()
{
    addHostileRows();
}

void TestPlainText::shouldShowToolTipAsWritten()
{
    QFETCH(QString, text);
    const QString tip = plainToolTip(text);
    QVERIFY2(toolTipShows(tip, text), qPrintable(tip));
    QVERIFY(plainToolTip(QString()).isEmpty()); // no tooltip stays no tooltip
}

void TestPlainText::shouldShowBothTextsOfMessageBoxAsWritten_data()
{
    addHostileRows();
}

void TestPlainText::shouldShowBothTextsOfMessageBoxAsWritten()
{
    QFETCH(QString, text);
    // One arg() call with both values fills the markers in a single pass, so a "%2" inside the
    // first value would stay as it is.
    const QString informative = QStringLiteral("%1：%2").arg(text, text);
    DialogMessenger messenger;
    ShownBox shown;
    // Set up before show(), as the checks below read the result right after it returns.
    readNextMessageBox(&shown);
    messenger.show({text, informative, QMessageBox::Warning, QStringLiteral("rovizo")});
    QVERIFY(shown.seen);
    QCOMPARE(shown.title, QStringLiteral("rovizo"));
    QCOMPARE(shown.texts, QStringList({text, informative}));
    QVERIFY2(shown.asWritten, "a label of the box takes its text for markup");
}

QTEST_MAIN(TestPlainText)
#include "tst_plaintext.moc"
