#include "core/text/hexrender.h"
#include "receiveboxfixture.h"
#include "widgets/frameclock.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>

#include <memory>
#include <utility>

using namespace ostrel;

class TestReceiveBox : public QObject
{
    Q_OBJECT
private slots:
    void shouldSignalEveryChangeAndNothingElse();
    void shouldTakeOneReadInOneChange_data();
    void shouldTakeOneReadInOneChange();
    void shouldReplaceTextWithNotice();
    void shouldDrawControlCharactersAsSymbols_data();
    void shouldDrawControlCharactersAsSymbols();
    void shouldCountHexBytesAsThreeUnits();
    void shouldOfferCopyAndSelectAllInContextMenu();
    void shouldScrollToCaretAtEnd();
    void shouldNotTakeFocusWhenCaretMoves();
    void shouldKeepEndInViewAcrossWidthChange();
    void shouldStoreCompactly_data();
    void shouldStoreCompactly();
    void shouldPaintVisibleRows();
    void shouldDrawPlainAsciiAsShapedTextDoes();
    void shouldRepaintAtMostOnceAFrameUnderArrivals();
    void shouldTellWhenTheUserIsReading();
    void shouldTakeThePagingPaceOnlyWhilePagesGoByInView();
    void shouldShowTheDropMarkAndLayItOutLikeFreshText();
    void shouldLayOutNewCharactersOverLaterFramesAsIfMeasuredAtOnce();
};

void TestReceiveBox::shouldRepaintAtMostOnceAFrameUnderArrivals()
{
    FramedBox f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.frame));
    QSignalSpy frames(f.box->frameClock(), &FrameClock::frame);
    QVERIFY(frames.isValid());
    f.count();
    // A short line every millisecond, with the view following the end.
    for (int i = 0; i < 300; ++i) {
        f.box->appendText(QStringLiteral("line %1\r\n").arg(i));
        f.box->setCaretPosition(f.box->length());
        QTest::qWait(1);
    }
    QTRY_VERIFY(f.box->firstVisibleRow() + f.box->visibleRowCount() >= f.box->rowCount());
    QTest::qWait(100);
    const int shown = int(frames.count());
    QVERIFY(shown > 0);
    QVERIFY2(
        f.paints(f.box->viewport()) <= shown,
        qPrintable(
            QStringLiteral("%1 paints in %2 frames").arg(f.paints(f.box->viewport())).arg(shown)));
    QVERIFY(f.paints(f.box->verticalScrollBar()) <= shown);
    // Neither the rows nor the scroll bar repaint the frame behind them.
    QCOMPARE(f.paints(&f.frame), 0);
}

namespace {

// Frames in a row, each after an append of rows with the caret put at the end, as the receive
// handler puts it.
bool feedFrames(ReceiveBox &box, QSignalSpy &frames, int count, int rows)
{
    for (int n = 0; n < count; ++n) {
        box.appendText(lines(rows));
        if (!box.isReading())
            box.setCaretPosition(box.length());
        if (!frames.wait(10000))
            return false;
    }
    return true;
}

} // namespace

// A steady feed that brings more than a page to every frame is drawn at a slower pace, but only
// while the box follows it: one the user reads back in, or a feed slower than a page a frame,
// keeps the steady pace.
void TestReceiveBox::shouldTakeThePagingPaceOnlyWhilePagesGoByInView()
{
    ShownBox shown;
    ReceiveBox &box = shown.box;
    FrameClock *clock = box.frameClock();
    QSignalSpy frames(clock, &FrameClock::frame);
    const int page = box.visibleRowCount();
    QVERIFY(page > 1);
    QVERIFY(
        feedFrames(box, frames, FrameClock::kSteadyFrames + FrameClock::kPagingFrames, page + 2));
    QVERIFY(clock->steady());
    QVERIFY(clock->paging());

    QVERIFY(feedFrames(box, frames, 1, page / 2));
    QVERIFY(clock->steady());
    QVERIFY(!clock->paging());
    QVERIFY(feedFrames(box, frames, FrameClock::kPagingFrames, page + 2));
    QVERIFY(clock->paging());

    QScrollBar *bar = box.verticalScrollBar();
    bar->setValue(bar->maximum() - 3 * page);
    QVERIFY(box.isReading());
    QVERIFY(feedFrames(box, frames, 1 + FrameClock::kPagingFrames, page + 2));
    QVERIFY(clock->steady());
    QVERIFY(!clock->paging());
}

// Reading is the box's own state: a selection, or a view away from the end. Appends change
// neither it, nor the caret, the selection or the view.
void TestReceiveBox::shouldTellWhenTheUserIsReading()
{
    ShownBox shown;
    ReceiveBox &box = shown.box;
    box.appendText(lines(200));
    box.setCaretPosition(box.length());
    QVERIFY(!box.isReading());
    box.appendText(lines(5));
    QVERIFY2(!box.isReading(), "an append alone started reading");

    box.setSelection(box.length() - 10, box.length() - 2);
    QVERIFY(box.isReading());
    const qint64 top = box.firstVisibleRow();
    box.appendText(lines(50));
    QCOMPARE(box.firstVisibleRow(), top);
    QCOMPARE(box.selectionEnd() - box.selectionStart(), 8);
    QVERIFY(box.isReading());
    box.setCaretPosition(box.selectionStart()); // no selection, but the end has moved on
    QVERIFY(box.isReading());
    QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(!box.isReading());

    QScrollBar *bar = box.verticalScrollBar();
    QTRY_COMPARE(qint64(bar->maximum()), box.rowCount() - box.visibleRowCount());
    QCOMPARE(bar->value(), bar->maximum());
    bar->setValue(bar->maximum() - 3);
    QVERIFY(box.isReading());
    box.appendText(lines(50));
    QVERIFY(box.isReading());
    bar->setValue(bar->maximum()); // not yet told of the rows since: still the end
    QVERIFY(!box.isReading());
    QVERIFY(box.firstVisibleRow() + box.visibleRowCount() >= box.rowCount());

    QFont bigger = box.font();
    bigger.setPointSizeF(bigger.pointSizeF() * 1.5);
    box.setFont(bigger);
    QVERIFY2(!box.isReading(), "a new font started reading");
    box.clear();
    QVERIFY(!box.isReading());
}

void TestReceiveBox::shouldSignalEveryChangeAndNothingElse()
{
    ReceiveBox box;
    QSignalSpy changed(&box, &ReceiveBox::textChanged);
    QVERIFY(changed.isValid());

    box.clear();
    box.setText(QString());
    box.appendText(QString());
    box.appendHex(QByteArray());
    QCOMPARE(changed.count(), 0);

    box.appendText(QStringLiteral("ab"));
    box.appendHex(QByteArray("\x01", 1));
    QCOMPARE(changed.count(), 2);
    box.setText(QStringLiteral("ab01 "));
    QCOMPARE(changed.count(), 2); // the same text: no change
    box.setText(QStringLiteral("other"));
    QCOMPARE(changed.count(), 3);
    box.clear();
    QCOMPARE(changed.count(), 4);
    QCOMPARE(box.length(), 0);
}

void TestReceiveBox::shouldTakeOneReadInOneChange_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QByteArray>("ascii");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("want");
    QTest::addColumn<int>("changes");

    QTest::newRow("ASCII, then decoded text")
        << false << QByteArrayLiteral("ok ") << QStringLiteral("温度 25℃\r\n") << QByteArray()
        << QStringLiteral("ok 温度 25℃\r\n") << 1;
    QTest::newRow("ASCII alone") << false << QByteArrayLiteral("ok\r\n") << QString()
                                 << QByteArray() << QStringLiteral("ok\r\n") << 1;
    QTest::newRow("decoded text alone") << false << QByteArray() << QStringLiteral("温度")
                                        << QByteArray() << QStringLiteral("温度") << 1;
    QTest::newRow("binary") << true << QByteArray() << QString() << QByteArrayLiteral("\x00\xab")
                            << QStringLiteral("00 AB ") << 1;
    QTest::newRow("nothing") << false << QByteArray() << QString() << QByteArray() << QString()
                             << 0;
}

void TestReceiveBox::shouldTakeOneReadInOneChange()
{
    QFETCH(bool, binary);
    QFETCH(QByteArray, ascii);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, want);
    QFETCH(int, changes);

    ShownBox shown;
    ReceiveBox &box = shown.box;
    QSignalSpy changed(&box, &ReceiveBox::textChanged);
    QVERIFY(changed.isValid());
    ReceivedInput input;
    input.binary = binary;
    input.ascii = ascii;
    input.text = text;
    input.bytes = binary ? bytes : ascii + text.toUtf8();
    input.count = binary ? bytes.size() : ascii.size() + text.size();
    box.append(input);
    QCOMPARE(changed.count(), changes);
    QCOMPARE(box.text(), want);
    QCOMPARE(box.length(), want.size());
}

void TestReceiveBox::shouldReplaceTextWithNotice()
{
    ShownBox shown;
    ReceiveBox &box = shown.box;
    box.appendText(lines(100));
    box.setCaretPosition(box.length());
    const QString notice = QStringLiteral("时间已更新\r\n请等待开发板回应\r\n");
    box.setText(notice);
    QCOMPARE(box.text(), notice);
    QCOMPARE(box.caretPosition(), 0);
    QCOMPARE(box.rowCount(), 3);
    QCOMPARE(box.shownRowText(1), QStringLiteral("请等待开发板回应"));
    QCOMPARE(box.firstVisibleRow(), 0);
}

void TestReceiveBox::shouldDrawControlCharactersAsSymbols_data()
{
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("shown");

    QTest::newRow("C0 and DEL") << QString::fromLatin1("a\x01\tb\x7F\x1B", 6) << u"a␁␉b␡␛"_qs;
    QTest::newRow("NUL") << QString(QChar(0)) << u"␀"_qs;
    QTest::newRow("C1") << QString(QChar(0x85)) << u"□"_qs;
    QTest::newRow("bidi override") << u"ab\u202Ecd"_qs << u"ab□cd"_qs;
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << u"\uFFFD"_qs;
    QTest::newRow("markup stays text") << QString("<b>x</b>&amp;") << QString("<b>x</b>&amp;");
}

void TestReceiveBox::shouldDrawControlCharactersAsSymbols()
{
    QFETCH(QString, received);
    QFETCH(QString, shown);
    ReceiveBox box;
    box.appendText(received);
    QCOMPARE(box.text(), received);
    QCOMPARE(box.shownRowText(0), shown);
}

void TestReceiveBox::shouldCountHexBytesAsThreeUnits()
{
    ReceiveBox box;
    box.appendText(QStringLiteral("ab"));
    box.appendHex(QByteArray("\x01\xAB\x20", 3));
    QCOMPARE(box.length(), 2 + 9);
    box.setCaretPosition(box.length());
    QCOMPARE(box.caretPosition(), 11);
    box.setCaretPosition(1000);
    QCOMPARE(box.caretPosition(), 11);
    QCOMPARE(box.text(), QStringLiteral("ab01 AB 20 "));
}

void TestReceiveBox::shouldOfferCopyAndSelectAllInContextMenu()
{
    ReceiveBox box;
    std::unique_ptr<QMenu> empty(box.createStandardContextMenu());
    QCOMPARE(empty->actions().size(), 5);
    QVERIFY(!empty->actions().at(0)->isEnabled());
    QVERIFY(!empty->actions().at(1)->isEnabled());
    QCOMPARE(empty->actions().at(2)->objectName(), QStringLiteral("find"));
    QCOMPARE(empty->actions().at(3)->objectName(), QStringLiteral("showTimestamps"));
    QVERIFY(empty->actions().at(3)->isCheckable() && !empty->actions().at(3)->isChecked());
    QVERIFY(!empty->actions().at(4)->isEnabled());

    box.appendText(QStringLiteral("abc"));
    std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    QAction *copy = menu->findChild<QAction *>(QStringLiteral("copy"));
    QAction *selectAll = menu->findChild<QAction *>(QStringLiteral("selectAll"));
    QVERIFY(copy && selectAll);
    QCOMPARE(copy->text(), QStringLiteral("复制(&C)"));
    QCOMPARE(selectAll->text(), QStringLiteral("全选(&A)"));
    QVERIFY(!copy->isEnabled());
    selectAll->trigger();
    QCOMPARE(box.selectedText(), QStringLiteral("abc"));

    std::unique_ptr<QMenu> again(box.createStandardContextMenu());
    QAction *copyNow = again->findChild<QAction *>(QStringLiteral("copy"));
    QVERIFY(copyNow->isEnabled());
    QGuiApplication::clipboard()->clear();
    copyNow->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("abc"));
}

void TestReceiveBox::shouldScrollToCaretAtEnd()
{
    ShownBox shown;
    ReceiveBox &box = shown.box;
    for (int i = 0; i < 50; ++i) {
        box.appendText(lines(20));
        box.setCaretPosition(box.length());
    }
    QCOMPARE(box.caretPosition(), box.length());
    QCOMPARE(box.firstVisibleRow() + box.visibleRowCount(), box.rowCount());
    // The scroll bar catches up within a frame.
    const QScrollBar *bar = box.verticalScrollBar();
    QTRY_COMPARE(bar->value(), int(box.firstVisibleRow()));
    QCOMPARE(bar->maximum(), bar->value());
}

void TestReceiveBox::shouldNotTakeFocusWhenCaretMoves()
{
    QWidget window;
    auto *box = new ReceiveBox(&window);
    auto *other = new QLineEdit(&window);
    other->move(0, 250);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    box->appendText(QStringLiteral("data"));
    box->setCaretPosition(box->length());
    QVERIFY(other->hasFocus());
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    box->appendText(QStringLiteral("more"));
    box->setCaretPosition(box->length());
    QVERIFY(box->hasFocus());
}

void TestReceiveBox::shouldKeepEndInViewAcrossWidthChange()
{
    ShownBox shown;
    ReceiveBox &box = shown.box;
    QByteArray bytes(20000, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(QRandomGenerator::global()->bounded(256));
    box.appendHex(bytes);
    box.setCaretPosition(box.length());
    const qint64 rowsBefore = box.rowCount();
    box.resize(200, 233);
    QVERIFY(box.rowCount() > rowsBefore);
    QCOMPARE(box.firstVisibleRow() + box.visibleRowCount(), box.rowCount());
    QCOMPARE(box.text(), renderHex(bytes));
}

void TestReceiveBox::shouldStoreCompactly_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<double>("bytesPerByte");

    QTest::newRow("hex") << true << 1.5;
    QTest::newRow("ASCII lines") << false << 2.5;
}

void TestReceiveBox::shouldStoreCompactly()
{
    QFETCH(bool, hex);
    QFETCH(double, bytesPerByte);
    constexpr qint64 kReceived = 8 * 1024 * 1024;
    ShownBox shown;
    ReceiveBox &box = shown.box;
    QRandomGenerator random(11);
    QByteArray chunk(4096, Qt::Uninitialized);
    for (char &b : chunk)
        b = char(random.bounded(256));
    const QString text = lines(400).left(4096);
    for (qint64 received = 0; received < kReceived; received += 4096) {
        if (hex)
            box.appendHex(chunk);
        else
            box.appendText(text);
    }
    const double measured = double(box.memoryUsage()) / double(kReceived);
    QVERIFY2(measured <= bytesPerByte, qPrintable(QStringLiteral("%1 bytes a byte").arg(measured)));
}

// Rows of plain ASCII are drawn without shaping; they must look exactly as shaped text. A line
// that ends in a character beyond ASCII is shaped whole, so the same lines with one added at
// their ends give the picture to compare with, up to the last ASCII character.
void TestReceiveBox::shouldDrawPlainAsciiAsShapedTextDoes()
{
    QStringList ascii;
    QString line;
    for (char16_t c = 0x20; c <= 0x7E; ++c) {
        line += QChar(c);
        if (line.size() == 24 || c == 0x7E)
            ascii << std::exchange(line, QString());
    }
    ascii << QStringLiteral("fi ff fl -> => == != <= www ||");
    ShownBox plain;
    ShownBox shaped;
    QFont font = plain.box.font();
    font.setPixelSize(12);
    plain.box.setFont(font);
    shaped.box.setFont(font);
    plain.box.setText(ascii.join(QLatin1Char('\n')));
    shaped.box.setText(ascii.join(QStringLiteral("\u00E9\n")) + QStringLiteral("\u00E9"));
    QCOMPARE(plain.box.rowCount(), qint64(ascii.size()));
    QCOMPARE(shaped.box.rowCount(), qint64(ascii.size()));

    const QImage drawn = plain.viewport()->grab().toImage();
    const QImage expected = shaped.viewport()->grab().toImage();
    const QFontMetricsF metrics(font);
    const int lineHeight = qCeil(metrics.lineSpacing());
    for (int row = 0; row < ascii.size(); ++row) {
        // The last ASCII character may touch the one after it.
        const int right = qFloor(3 + metrics.horizontalAdvance(ascii.at(row).chopped(1)));
        const QRect band(0, 3 + row * lineHeight, right, lineHeight);
        QVERIFY2(drawn.copy(band) == expected.copy(band), qPrintable(ascii.at(row)));
    }
}

void TestReceiveBox::shouldPaintVisibleRows()
{
    ShownBox shown;
    ReceiveBox &box = shown.box;
    // At the window's size (Form1's 12 px, also the default here on Linux). Windows' default can
    // be 11 px, where its smoothing draws the three unselected digits of "line 999" in greys
    // that are nearer the highlight than the text colour, so that row would count as blank.
    QFont font = box.font();
    font.setPixelSize(12);
    box.setFont(font);
    box.appendText(lines(1000));
    box.setCaretPosition(box.length());
    box.setSelection(box.length() - 30, box.length() - 5);
    const QImage image = box.viewport()->grab().toImage();
    const QPalette palette = box.palette();
    const QColor base = palette.color(QPalette::Base);
    bool inked = false;
    for (int x = 0; x < image.width() && !inked; ++x)
        for (int y = 0; y < image.height() && !inked; ++y)
            inked = image.pixelColor(x, y) != base;
    QVERIFY2(inked, "nothing was drawn");

    // The selection's highlight is ink too; the text itself is what is drawn in the text
    // colour, nearer to it than to the background or the highlight, on every row in view that
    // holds unselected characters.
    const auto distance = [](QColor a, QColor b) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
    };
    const QColor text = palette.color(QPalette::Text);
    const QColor highlight = palette.color(QPalette::Highlight);
    const int lineHeight = qCeil(QFontMetricsF(box.font()).lineSpacing());
    QSet<int> inkedRows;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (distance(pixel, text) < distance(pixel, base)
                && distance(pixel, text) < distance(pixel, highlight))
                inkedRows.insert((y - 3) / lineHeight);
        }
    }
    // In view: the rows up to "line 999", and the empty row after its line end. "line 997" and
    // "line 998" are wholly selected and drawn in the highlighted text colour; the empty row
    // has nothing to draw.
    const int textRows = box.visibleRowCount() - 3;
    QVERIFY2(
        inkedRows.size() >= textRows,
        qPrintable(
            QStringLiteral("text drawn on %1 rows of %2").arg(inkedRows.size()).arg(textRows)));
}

void TestReceiveBox::shouldShowTheDropMarkAndLayItOutLikeFreshText()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QFile blocker(directory.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ShownBox shown;
    ReceiveBox &box = shown.box;
    box.setMemoryBudget(kSmallBudget);
    box.setSpillDirectory(directory.filePath(QStringLiteral("file/cache")));
    for (int i = 0; i < 400 && !box.text().startsWith(u"[已丢弃较早的"_qs); ++i) {
        box.appendText(lines(200));
        QTest::qWait(1);
    }
    QVERIFY2(box.text().startsWith(u"[已丢弃较早的"_qs), qPrintable(box.text().left(40)));
    QVERIFY(box.shownRowText(0).contains(u"字节：无法写入磁盘]"_qs));

    ShownBox fresh;
    fresh.box.setText(box.text());
    QCOMPARE(box.rowCount(), fresh.box.rowCount());
    for (qint64 row = 0; row < box.rowCount(); row += 97)
        QCOMPARE(box.shownRowText(row), fresh.box.shownRowText(row));
}

namespace {

QStringList shownRows(const ReceiveBox &box)
{
    QStringList rows;
    for (qint64 row = 0; row < box.rowCount(); ++row)
        rows += box.shownRowText(row);
    return rows;
}

} // namespace

// Characters beyond a frame's budget wait for later frames, which come without anything else
// asking for them, until the rows are those of a box that measured everything as it came.
void TestReceiveBox::shouldLayOutNewCharactersOverLaterFramesAsIfMeasuredAtOnce()
{
    QString text;
    for (char32_t c = 0x100; c < 0x600; ++c) {
        text += QChar(char16_t(c));
        if (c % 11 == 0)
            text += u' ';
    }
    ShownBox atOnce;
    atOnce.box.setGlyphMeasuresPerFrame(GlyphAdvances::kUnlimited);
    atOnce.box.appendText(text);
    ShownBox paced;
    paced.box.setGlyphMeasuresPerFrame(16);
    paced.box.appendText(text);
    QTRY_COMPARE_WITH_TIMEOUT(shownRows(paced.box), shownRows(atOnce.box), 20000);
}

QTEST_MAIN(TestReceiveBox)
#include "tst_receivebox.moc"
