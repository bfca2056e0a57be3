/*
 * Tests a label that shrinks its font, and then cuts its text, to fit its width. The first test
 * changes text, width and font in turn on one label, so a fit kept from an earlier state would
 * show up in the next check. The second draws the same number by the label's two ways of drawing
 * and compares the images pixel by pixel.
 */
#include "widgets/counterlabel.h"

#include <QFontInfo>
#include <QImage>
#include <QTest>

using namespace ostrel;

// The counter label keeps its fit between paints: it must still follow what it is fitted to.
class TestCounterLabel : public QObject
{
    Q_OBJECT
private slots:
    void shouldFitAgainWhenTheTextTheWidthOrTheFontChanges();
    void shouldDrawNumbersAsShapedTextDoes_data();
    void shouldDrawNumbersAsShapedTextDoes();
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

    // Thirteen digits do not fit 30 pixels even at the least size, so the font goes down to
    // kMinPixelSize and the text is cut as well.
    label.resize(30, 24);
    QVERIFY(label.shownText() != label.text());
    QCOMPARE(label.shownFont().pixelSize(), CounterLabel::kMinPixelSize);
    // Another number of the same length may share the fit, but never what the last one showed.
    label.setText(QStringLiteral("9876543210987"));
    QVERIFY(label.shownText().startsWith(QLatin1Char('9')));
    QVERIFY(label.shownText() != label.text());
    QCOMPARE(label.shownFont().pixelSize(), CounterLabel::kMinPixelSize);

    // The width is still 30, but one digit fits at the full size. The font must grow back to 16
    // and not stay at the size the long number needed.
    label.setText(QStringLiteral("7"));
    QCOMPARE(label.shownText(), QStringLiteral("7"));
    QCOMPARE(label.shownFont().pixelSize(), 16);

    // Only the font changes here, so the fit has to be made again without a new text or width.
    font.setPixelSize(20);
    label.setFont(font);
    QCOMPARE(label.shownFont().pixelSize(), 20);

    // The long number is set while the label is still 30 wide, and the width follows. The checks
    // below hold only if the later resize also renews the fit.
    label.setText(QStringLiteral("1234567890123"));
    label.resize(400, 24);
    QCOMPARE(label.shownText(), QStringLiteral("1234567890123"));
    QCOMPARE(label.shownFont().pixelSize(), 20);
    // As many digits as before, but possibly narrower ones; the text must still be the new one,
    // whole and at full size.
    label.setText(QStringLiteral("1111111111111"));
    QCOMPARE(label.shownText(), QStringLiteral("1111111111111"));
    QCOMPARE(label.shownFont().pixelSize(), 20);
}

void TestCounterLabel::shouldDrawNumbersAsShapedTextDoes_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("width");
    const int left = int(Qt::AlignLeft | Qt::AlignVCenter);
    const int right = int(Qt::AlignRight | Qt::AlignVCenter);
    QTest::newRow("one digit, left") << QStringLiteral("0") << left << 120;
    QTest::newRow("all digits, left") << QStringLiteral("1234567890") << left << 120;
    QTest::newRow("all digits, right") << QStringLiteral("9876543210") << right << 120;
    QTest::newRow("centred, at the bottom")
        << QStringLiteral("4711") << int(Qt::AlignHCenter | Qt::AlignBottom) << 120;
    QTest::newRow("at the top") << QStringLiteral("8080") << int(Qt::AlignLeft | Qt::AlignTop)
                                << 120;
    // Twelve digits in 70 pixels call for a smaller font, and the fifteen digits in 40 pixels of
    // the next row for cutting too.
    QTest::newRow("a smaller size") << QStringLiteral("125977088654") << left << 70;
    QTest::newRow("cut, with an ellipsis") << QStringLiteral("125977088654321") << left << 40;
    // The minus sign makes this more than digits, and the result must look the same with digit
    // runs enabled or disabled.
    QTest::newRow("not a number") << QStringLiteral("-12") << left << 120;
}

// Numbers are drawn from glyphs laid out once; they must look exactly as shaped text.
void TestCounterLabel::shouldDrawNumbersAsShapedTextDoes()
{
    QFETCH(QString, number);
    QFETCH(int, alignment);
    QFETCH(int, width);
    CounterLabel runs(number);
    CounterLabel shaped(number);
    // Turns digit runs off for this label alone, which makes it the reference picture. Everything
    // else is set alike in the loop below.
    shaped.setDigitRunsEnabled(false);
    for (CounterLabel *label : {&runs, &shaped}) {
        QFont font = label->font();
        font.setPixelSize(14);
        label->setFont(font);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setAlignment(Qt::Alignment(alignment));
        label->resize(width, 24);
    }
    // Compared first, so that a difference in fitting is reported as text and not merely as two
    // unequal images.
    QCOMPARE(runs.shownText(), shaped.shownText());
    const QImage drawn = runs.grab().toImage();
    QCOMPARE(drawn, shaped.grab().toImage());
    QImage blank(drawn.size(), drawn.format());
    blank.fill(drawn.pixel(drawn.width() / 2, 1));
    QVERIFY(drawn != blank);
}

QTEST_MAIN(TestCounterLabel)
#include "tst_counterlabel.moc"
