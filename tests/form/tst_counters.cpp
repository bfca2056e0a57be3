/*
 * Checks that number labels hold their value in their own text, and that a large value stays
 * readable in a label's limited width. An addition either rewrites the text at once or waits for
 * the next FrameClock frame, and counterValue reads shown and waiting amounts together. The frame
 * tests therefore add first, read the value, then run the event loop until a frame arrives and
 * compare the text. The window tests set numbers of one to fifteen digits in the real form and
 * examine the pixels, the chosen font and the tooltip.
 */
#include "core/text/codepoints.h"
#include "form/counters.h"
#include "form/form1.h"
#include "paintcounter.h"
#include "widgets/counterlabel.h"
#include "widgets/frameclock.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

using namespace ostrel;

// The counters: a label's text is the store, and characters count as the user sees them.
class TestCounters : public QObject
{
    Q_OBJECT

private slots:
    void shouldAddToWhatTheLabelShows();
    void shouldShowAdditionsAtTheNextFrameAndReadThemAtOnce();
    void shouldDropWaitingAdditionsOnReset();
    void shouldRepaintOnceAFrameUnderManyAdditions();
    void shouldCountCharactersNotCodeUnits_data();
    void shouldCountCharactersNotCodeUnits();
    void shouldShowWholeNumberInTheWindow_data();
    void shouldShowWholeNumberInTheWindow();
};

void TestCounters::shouldAddToWhatTheLabelShows()
{
    Counter counter(QStringLiteral("0"));
    addToCounter(counter, 5);
    addToCounter(counter, 0);
    QCOMPARE(counter.text(), QStringLiteral("5"));
    // 4294967295 is the largest unsigned 32-bit value, so one more shows that the sum is worked
    // out in a wider type and doesn't wrap to 0.
    counter.setText(QStringLiteral("4294967295"));
    addToCounter(counter, 1);
    QCOMPARE(counter.text(), QStringLiteral("4294967296"));
}

void TestCounters::shouldShowAdditionsAtTheNextFrameAndReadThemAtOnce()
{
    Counter counter(QStringLiteral("7"));
    FrameClock clock;
    showCounterAtFrames(counter, clock);
    QSignalSpy frames(&clock, &FrameClock::frame);
    QVERIFY(frames.isValid());
    for (int i = 0; i < 100; ++i)
        addToCounterAtFrame(counter, 3, clock);
    // 7 shown plus 100 waiting additions of 3 gives 307, although no event loop has run and the
    // text still reads 7.
    QCOMPARE(counterValue(counter), 307);
    QCOMPARE(counter.text(), QStringLiteral("7")); // not one text per addition
    addToCounter(counter, 1);                      // an addition now takes what waits along
    QCOMPARE(counter.text(), QStringLiteral("308"));
    addToCounterAtFrame(counter, 2, clock);
    // The wait runs the event loop and gives up after five seconds. It returns once the frame's
    // signal has been delivered, so the waiting 2 must be in the text by then: 308 + 2 = 310.
    QVERIFY(frames.wait(5000));
    QCOMPARE(counter.text(), QStringLiteral("310"));
    QCOMPARE(counterValue(counter), 310);
}

void TestCounters::shouldDropWaitingAdditionsOnReset()
{
    Counter counter(QStringLiteral("0"));
    FrameClock clock;
    showCounterAtFrames(counter, clock);
    QSignalSpy frames(&clock, &FrameClock::frame);
    addToCounterAtFrame(counter, 5, clock);
    // Setting the counter has to discard the waiting 5 as well as rewrite the text. Otherwise the
    // value would read 5 here, or the next frame would bring the 5 back.
    setCounter(counter, 0);
    QCOMPARE(counterValue(counter), 0);
    QVERIFY(frames.wait(5000));
    QCOMPARE(counter.text(), QStringLiteral("0"));
}

void TestCounters::shouldRepaintOnceAFrameUnderManyAdditions()
{
    Counter counter(QStringLiteral("0"));
    counter.resize(100, 20);
    counter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&counter));
    FrameClock clock;
    showCounterAtFrames(counter, clock);
    QSignalSpy frames(&clock, &FrameClock::frame);
    PaintCounter paints;
    // The filter goes on after the window is exposed, which keeps the paints of showing it out of
    // the count as far as possible.
    counter.installEventFilter(&paints);
    // An addition every millisecond, as a board's reads come, for a few frames.
    for (int i = 0; i < 200; ++i) {
        addToCounterAtFrame(counter, 1, clock);
        QTest::qWait(1);
    }
    // The last additions may still wait for a frame when the loop ends, so the text is polled
    // until it reaches 200.
    QTRY_COMPARE(counter.text(), QStringLiteral("200"));
    QVERIFY2(frames.count() >= 1, "no frame came");
    // The bound follows the frames that really came, so a slow machine doesn't matter: 15 frames
    // allow at most 16 paints, however many additions were made.
    QVERIFY2(paints.total() <= frames.count() + 1,
             qPrintable(
                 QStringLiteral("%1 paints in %2 frames").arg(paints.total()).arg(frames.count())));
}

void TestCounters::shouldCountCharactersNotCodeUnits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("count");
    QTest::newRow("empty") << "" << qsizetype(0);
    QTest::newRow("ASCII") << "hello" << qsizetype(5);
    QTest::newRow("Chinese") << QStringLiteral("串口") << qsizetype(2);
    // The middle character takes a surrogate pair, so the string holds four UTF-16 code units but
    // three characters.
    QTest::newRow("beyond the BMP") << QStringLiteral("a\U0001F600b") << qsizetype(3);
    // Half a surrogate pair can arrive alone in a QString; it counts as one character and isn't
    // skipped.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << qsizetype(1);
}

void TestCounters::shouldCountCharactersNotCodeUnits()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, count);
    QCOMPARE(codepoints::count(text), count);
}

void TestCounters::shouldShowWholeNumberInTheWindow_data()
{
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("number");
    const QString digits = QStringLiteral("125977088654321");
    for (const char *counter : {"Label10", "Label11"}) {
        // Each row takes a longer prefix of the same digits, such as 125 at length 3, which gives
        // fifteen rows per label.
        for (int length = 1; length <= digits.size(); ++length)
            QTest::addRow("%s %d digits", counter, length) << counter << digits.left(length);
    }
}

void TestCounters::shouldShowWholeNumberInTheWindow()
{
    QFETCH(QString, counter);
    QFETCH(QString, number);
    Form1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *label = form.findChild<Counter *>(counter);
    QVERIFY(label);
    label->setText(number);
    QCOMPARE(label->text(), number); // the arithmetic reads it back
    QCOMPARE(counterValue(*label), number.toLongLong());

    // No digit is cut at the label's edge: nothing is drawn in its last column.
    const QImage image = label->grab().toImage();
    // The top right pixel stands for the background, which assumes that no digit reaches that
    // corner. The rest of the column must match it.
    const QColor background = image.pixelColor(image.width() - 1, 0);
    for (int y = 0; y < image.height(); ++y)
        QVERIFY2(image.pixelColor(image.width() - 1, y) == background, "a digit is cut");

    auto *shown = qobject_cast<CounterLabel *>(label);
    QVERIFY(shown);
    const QFont font = shown->shownFont();
    const QString text = shown->shownText();
    const int width = label->contentsRect().width();
    QVERIFY2(QFontMetrics(font).horizontalAdvance(text) <= width,
             qPrintable(QStringLiteral("%1 drawn %2 px wide in %3 px")
                            .arg(text)
                            .arg(QFontMetrics(font).horizontalAdvance(text))
                            .arg(width)));
    // QFontInfo reports the font really in use. QFont::pixelSize would give -1 for a font whose
    // size was set in points.
    QVERIFY(QFontInfo(font).pixelSize() >= CounterLabel::kMinPixelSize);
    QVERIFY(QFontInfo(font).pixelSize() <= QFontInfo(label->font()).pixelSize());
    if (number.size() <= 8) // as many as the window's own size takes
        QCOMPARE(QFontInfo(font).pixelSize(), QFontInfo(label->font()).pixelSize());

    // Up to a dozen digits the whole number is drawn; beyond, its leading digits and the
    // tooltip gives it all.
    const QPoint inside = label->rect().center();
    // The help event is sent straight to the label, so the test needs neither a mouse pointer nor
    // the hover delay.
    QHelpEvent help(QEvent::ToolTip, inside, label->mapToGlobal(inside));
    QApplication::sendEvent(label, &help);
    if (number.size() <= 12) {
        QCOMPARE(text, number);
        QVERIFY(!QToolTip::isVisible());
    } else {
        // The shown text without its closing ellipsis must be a prefix of the number, so the
        // digits left out are the last ones and none is rounded.
        QVERIFY2(text.endsWith(QChar(0x2026)) && number.startsWith(text.chopped(1)),
                 qPrintable(text));
        QVERIFY(text.size() > 8);
        QString grouped = number;
        // Commas go in from the right, so an insertion doesn't shift the places still to come.
        // 1259770886543 takes them at 10, 7, 4 and 1 and becomes 1,259,770,886,543. With fifteen
        // digits the loop stops at 0, which avoids a leading comma.
        for (qsizetype at = grouped.size() - 3; at > 0; at -= 3)
            grouped.insert(at, QLatin1Char(','));
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 10000);
        QCOMPARE(QToolTip::text(), grouped);
        // The tooltip belongs to the application and not to this form, so it is told to hide
        // before a later row with a short number expects none.
        QToolTip::hideText();
    }
}

QTEST_MAIN(TestCounters)
#include "tst_counters.moc"
