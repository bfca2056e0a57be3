#include "core/textcount.h"
#include "form/counters.h"

#include <QLabel>
#include <QTest>

using namespace ostrel;

// The counters: a label's text is the store, and characters count as the user sees them.
class TestCounters : public QObject
{
    Q_OBJECT

private slots:
    void shouldAddToWhatTheLabelShows();
    void shouldCountCharactersNotCodeUnits_data();
    void shouldCountCharactersNotCodeUnits();
};

void TestCounters::shouldAddToWhatTheLabelShows()
{
    QLabel counter(QStringLiteral("0"));
    addToCounter(counter, 5);
    addToCounter(counter, 0);
    QCOMPARE(counter.text(), QStringLiteral("5"));
    counter.setText(QStringLiteral("4294967295"));
    addToCounter(counter, 1);
    QCOMPARE(counter.text(), QStringLiteral("4294967296"));
}

void TestCounters::shouldCountCharactersNotCodeUnits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("count");
    QTest::newRow("empty") << "" << qsizetype(0);
    QTest::newRow("ASCII") << "hello" << qsizetype(5);
    QTest::newRow("Chinese") << QStringLiteral("串口") << qsizetype(2);
    QTest::newRow("beyond the BMP") << QStringLiteral("a\U0001F600b") << qsizetype(3);
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << qsizetype(1);
}

void TestCounters::shouldCountCharactersNotCodeUnits()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, count);
    QCOMPARE(characterCount(text), count);
}

QTEST_MAIN(TestCounters)
#include "tst_counters.moc"
