#include "widgets/counterlabel.h"

#include <QFontInfo>
#include <QTest>

using namespace ostrel;

// The counter label keeps its fit between paints: it must still follow what it is fitted to.
class TestCounterLabel : public QObject
{
    Q_OBJECT
private slots:
    void shouldFitAgainWhenTheTextTheWidthOrTheFontChanges();
};

void TestCounterLabel::shouldFitAgainWhenTheTextTheWidthOrTheFontChanges()
{
    CounterLabel label(QStringLiteral("1234567890123"));
    QFont font = label.font();
    font.setPixelSize(16);
    label.setFont(font);
    label.resize(400, 24);
    QCOMPARE(QFontInfo(label.shownFont()).pixelSize(), 16);
    QCOMPARE(label.shownText(), QStringLiteral("1234567890123"));

    label.resize(30, 24);
    QVERIFY(label.shownText() != label.text());
    QCOMPARE(label.shownFont().pixelSize(), CounterLabel::kMinPixelSize);
    // Another number of the same length may share the fit, but never what the last one showed.
    label.setText(QStringLiteral("9876543210987"));
    QVERIFY(label.shownText().startsWith(QLatin1Char('9')));
    QVERIFY(label.shownText() != label.text());
    QCOMPARE(label.shownFont().pixelSize(), CounterLabel::kMinPixelSize);

    label.setText(QStringLiteral("7"));
    QCOMPARE(label.shownText(), QStringLiteral("7"));
    QCOMPARE(label.shownFont().pixelSize(), 16);

    font.setPixelSize(20);
    label.setFont(font);
    QCOMPARE(label.shownFont().pixelSize(), 20);

    label.setText(QStringLiteral("1234567890123"));
    label.resize(400, 24);
    QCOMPARE(label.shownText(), QStringLiteral("1234567890123"));
    QCOMPARE(label.shownFont().pixelSize(), 20);
    label.setText(QStringLiteral("1111111111111"));
    QCOMPARE(label.shownText(), QStringLiteral("1111111111111"));
    QCOMPARE(label.shownFont().pixelSize(), 20);
}

QTEST_MAIN(TestCounterLabel)
#include "tst_counterlabel.moc"
