#include "core/text/hexrender.h"
#include "messagerecorder.h"
#include "paintcounter.h"
#include "widgets/frameclock.h"
#include "widgets/receive/receivebox.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#ifdef Q_OS_UNIX
#include "filesizelimit.h"
#include <sys/stat.h>
#endif

using namespace ostrel;

namespace {

// The box at the size it has in the window, shown.
struct ShownBox
{
    ReceiveBox box;

    ShownBox()
    {
        box.resize(329, 233);
        box.show();
    }
    QWidget *viewport() const { return box.viewport(); }
    // A point just right of the boundary before an ASCII column of a row in view.
    QPoint pointOf(int row, int column) const
    {
        const QFontMetricsF metrics(box.font());
        const qreal advance = metrics.horizontalAdvance(QLatin1Char('x'));
        const int lineHeight = qCeil(metrics.lineSpacing());
        return QPoint(int(3 + advance * column + 1),
                      int(3 + lineHeight * (row - box.firstVisibleRow() + 0.5)));
    }
};

QString lines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("line %1\r\n").arg(i);
    return text;
}

} // namespace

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
    void shouldCopyExactSelection();
    void shouldSelectAllWithKeys();
    void shouldExtendSelectionWithShiftKeys();
    void shouldMoveCaretByRowsAndPages();
    void shouldSelectByMouseDrag();
    void shouldScrollWhileADragIsPastTheView_data();
    void shouldScrollWhileADragIsPastTheView();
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
    void shouldRepaintNothingWhenArrivalsAreOutOfView();
    void shouldSaveExactlyWhatCopyingAllGives();
    void shouldSaveTheContentAsAtTheClickWhileDataArrives();
    void shouldSaveWithCtrlSAndFromTheContextMenu();
    void shouldReportAFailedSave();
    void shouldSaveOnlyOverARegularFileAndSayWhyNot_data();
    void shouldSaveOnlyOverARegularFileAndSayWhyNot();
    void shouldOfferSavingForACopyOverTheLimit();
    void shouldShowTheDropMarkAndLayItOutLikeFreshText();
    void shouldNeitherCopyNorSaveWhatCannotBeReadBack();
    void shouldLayOutNewCharactersOverLaterFramesAsIfMeasuredAtOnce();
};

namespace {

// The box in a group box, as in the window.
struct FramedBox
{
    QGroupBox frame{QStringLiteral("接收区")};
    ReceiveBox *box = new ReceiveBox(&frame);
    PaintCounter counter;

    FramedBox()
    {
        frame.resize(345, 300);
        box->setGeometry(8, 16, 329, 233);
        box->setFocusPolicy(Qt::NoFocus); // no caret blinks among the paints counted
        frame.show();
    }
    void count()
    {
        for (QObject *o :
             {static_cast<QObject *>(box->viewport()),
              static_cast<QObject *>(box->verticalScrollBar()), static_cast<QObject *>(&frame)})
            o->installEventFilter(&counter);
    }
    int paints(QObject *o) const { return counter.of(o); }
};

} // namespace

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

void TestReceiveBox::shouldRepaintNothingWhenArrivalsAreOutOfView()
{
    FramedBox f;
    f.box->appendText(lines(5000));
    QVERIFY(QTest::qWaitForWindowExposed(&f.frame));
    QScrollBar *bar = f.box->verticalScrollBar();
    QTRY_COMPARE(qint64(bar->maximum()), f.box->rowCount() - f.box->visibleRowCount());
    QTest::qWait(100);
    f.count();
    // Read from the top while more arrives below: the bar's slider keeps its pixels.
    for (int i = 0; i < 100; ++i) {
        f.box->appendText(QStringLiteral("more %1\r\n").arg(i));
        QTest::qWait(1);
    }
    QTRY_COMPARE(qint64(bar->maximum()), f.box->rowCount() - f.box->visibleRowCount());
    QTest::qWait(100);
    QCOMPARE(f.paints(f.box->viewport()), 0);
    QCOMPARE(f.paints(bar), 0);
    QCOMPARE(f.paints(&f.frame), 0);
    QCOMPARE(f.box->firstVisibleRow(), 0);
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

void TestReceiveBox::shouldCopyExactSelection()
{
    ShownBox shown;
    ReceiveBox &box = shown.box;
    box.appendText(QStringLiteral("x\r"));
    box.appendText(QStringLiteral("\n\x01y"));
    box.appendHex(QByteArray("\xAB\xCD", 2));
    box.setSelection(1, 8);
    QCOMPARE(box.selectedText(), QStringLiteral("\r\n\x01yAB "));
    QGuiApplication::clipboard()->clear();
    QTest::keySequence(&box, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("\r\n\x01yAB "));
}

void TestReceiveBox::shouldSelectAllWithKeys()
{
    ShownBox shown;
    ReceiveBox &box = shown.box;
    box.appendText(lines(50));
    QTest::keySequence(&box, QKeySequence::SelectAll);
    QCOMPARE(box.selectionStart(), 0);
    QCOMPARE(box.selectionEnd(), box.length());
    QCOMPARE(box.selectedText(), lines(50));
}

void TestReceiveBox::shouldExtendSelectionWithShiftKeys()
{
    ShownBox shown;
    ReceiveBox &box = shown.box;
    box.appendText(QStringLiteral("hello world\r\nsecond"));
    box.setCaretPosition(0);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&box, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(box.selectedText(), QStringLiteral("hel"));
    QTest::keyClick(&box, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(box.selectedText(), QStringLiteral("hello world"));
    // Across the line end, the CR LF pair is one step.
    QTest::keyClick(&box, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(box.selectedText(), QStringLiteral("hello world\r\n"));
    QTest::keyClick(&box, Qt::Key_Left);
    QVERIFY(!box.hasSelection());
    QCOMPARE(box.caretPosition(), 0);
    QTest::keyClick(&box, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&box, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(box.selectedText(), QStringLiteral("hello world\r\nsecond"));
    QTest::keyClick(&box, Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(box.selectedText(), QStringLiteral("hello world\r\n"));
}

void TestReceiveBox::shouldMoveCaretByRowsAndPages()
{
    ShownBox shown;
    ReceiveBox &box = shown.box;
    box.appendText(lines(200));
    box.setCaretPosition(0);
    const int page = box.visibleRowCount();
    QVERIFY(page > 2);
    QTest::keyClick(&box, Qt::Key_PageDown);
    QCOMPARE(box.caretPosition(), box.text().indexOf(QStringLiteral("line %1\r").arg(page)));
    QCOMPARE(box.firstVisibleRow(), page);
    QTest::keyClick(&box, Qt::Key_Down);
    QCOMPARE(box.caretPosition(), box.text().indexOf(QStringLiteral("line %1\r").arg(page + 1)));
    QTest::keyClick(&box, Qt::Key_PageUp, Qt::ShiftModifier);
    QCOMPARE(box.selectionEnd(), box.text().indexOf(QStringLiteral("line %1\r").arg(page + 1)));
    QCOMPARE(box.caretPosition(), box.text().indexOf(QStringLiteral("line 1\r")));
    QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(box.caretPosition(), box.length());
    QCOMPARE(box.firstVisibleRow(), box.rowCount() - page);
    QTest::keyClick(&box, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(box.caretPosition(), 0);
    QCOMPARE(box.firstVisibleRow(), 0);
}

void TestReceiveBox::shouldSelectByMouseDrag()
{
    ShownBox shown;
    ReceiveBox &box = shown.box;
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.appendText(QStringLiteral("abcdef\r\nghijkl\r\n"));
    QTest::mousePress(shown.viewport(), Qt::LeftButton, {}, shown.pointOf(0, 1));
    QTest::mouseMove(shown.viewport(), shown.pointOf(1, 3));
    QTest::mouseRelease(shown.viewport(), Qt::LeftButton, {}, shown.pointOf(1, 3));
    QCOMPARE(box.selectedText(), QStringLiteral("bcdef\r\nghi"));

    QTest::mouseDClick(shown.viewport(), Qt::LeftButton, {}, shown.pointOf(1, 2));
    QCOMPARE(box.selectedText(), QStringLiteral("ghijkl"));

    QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, shown.pointOf(0, 2));
    QTest::mouseClick(shown.viewport(), Qt::LeftButton, Qt::ShiftModifier, shown.pointOf(0, 4));
    QCOMPARE(box.selectedText(), QStringLiteral("cd"));
}

void TestReceiveBox::shouldScrollWhileADragIsPastTheView_data()
{
    QTest::addColumn<bool>("down");
    QTest::newRow("below") << true;
    QTest::newRow("above") << false;
}

void TestReceiveBox::shouldScrollWhileADragIsPastTheView()
{
    QFETCH(bool, down);
    ShownBox shown;
    ReceiveBox &box = shown.box;
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.appendText(lines(200));
    box.setCaretPosition(down ? 0 : box.length());
    const qint64 top = box.firstVisibleRow();
    const int row = int(top) + 2;
    QTest::mousePress(shown.viewport(), Qt::LeftButton, {}, shown.pointOf(row, 2));
    const qint64 anchor = box.caretPosition();
    const int y = down ? shown.viewport()->height() + 20 : -20;
    QTest::mouseMove(shown.viewport(), QPoint(shown.pointOf(row, 2).x(), y));
    // The view goes on scrolling while the pointer stays out there, and the selection with it.
    const qint64 far = down ? top + 10 : top - 10;
    QTRY_VERIFY_WITH_TIMEOUT(down ? box.firstVisibleRow() >= far : box.firstVisibleRow() <= far,
                             20000);
    QTest::mouseRelease(shown.viewport(), Qt::LeftButton, {}, QPoint(shown.pointOf(row, 2).x(), y));
    QVERIFY(box.hasSelection());
    QCOMPARE(down ? box.selectionStart() : box.selectionEnd(), anchor);
    const qint64 caretRow = box.text().left(box.caretPosition()).count(QLatin1Char('\n'));
    QVERIFY2(caretRow >= box.firstVisibleRow()
                 && caretRow < box.firstVisibleRow() + box.visibleRowCount(),
             "the caret stays in view");
    QVERIFY(box.isReading()); // a selection is held, so arrivals leave the view alone
    const qint64 held = box.firstVisibleRow();
    box.appendText(lines(5));
    QCOMPARE(box.firstVisibleRow(), held);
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

namespace {

constexpr qint64 kSmallBudget = 256 * 1024;

// Text and hex of every kind, well beyond a small memory budget.
void fillAcrossBudget(ReceiveBox &box, quint32 seed)
{
    QRandomGenerator random(seed);
    for (int round = 0; box.length() < 12 * kSmallBudget && round < 100000; ++round) {
        if (random.bounded(3) == 0) {
            QByteArray bytes(int(random.bounded(1, 9000)), Qt::Uninitialized);
            for (char &c : bytes)
                c = char(random.bounded(256));
            box.appendHex(bytes);
        } else {
            QString text = lines(int(random.bounded(1, 400)));
            text += QString(int(random.bounded(0, 300)), QChar(0x4E2D));
            text += QStringLiteral("\u00e9\U0001F600");
            box.appendText(text);
        }
        QTest::qWait(0); // the writer gets the time that data takes to arrive
    }
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

void TestReceiveBox::shouldSaveExactlyWhatCopyingAllGives()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ReceiveBox box;
    box.setMemoryBudget(kSmallBudget);
    box.setSpillDirectory(directory.filePath(QStringLiteral("cache")));
    fillAcrossBudget(box, 3);
    QVERIFY2(box.memoryUsage() < box.length() / 2, "the history stayed in memory");
    QString suggested;
    const QString path = directory.filePath(QStringLiteral("saved.txt"));
    box.setSavePathChooser([&](const QString &name) {
        suggested = name;
        return path;
    });
    QSignalSpy finished(&box, &ReceiveBox::saveFinished);
    QVERIFY(finished.isValid());
    box.saveToFile();
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY2(QRegularExpression(QStringLiteral("^接收-\\d{8}-\\d{6}\\.txt$"))
                 .match(suggested)
                 .hasMatch(),
             qPrintable(suggested));

    box.selectAll();
    box.copy();
    const QString copied = QGuiApplication::clipboard()->text();
    QCOMPARE(copied.size(), box.length());
    QVERIFY2(fileContent(path) == copied.toUtf8(), "the file differs from select-all and copy");
}

void TestReceiveBox::shouldSaveTheContentAsAtTheClickWhileDataArrives()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ReceiveBox box;
    box.setMemoryBudget(kSmallBudget);
    box.setSpillDirectory(directory.filePath(QStringLiteral("cache")));
    fillAcrossBudget(box, 4);
    const QString atClick = box.text();
    const QString path = directory.filePath(QStringLiteral("saved.txt"));
    // Data arrives while the user picks the file, and while the file is written.
    box.setSavePathChooser([&](const QString &) {
        box.appendText(lines(5000));
        return path;
    });
    QSignalSpy finished(&box, &ReceiveBox::saveFinished);
    box.saveToFile();
    QVERIFY(box.isSaving());
    int appended = 0;
    while (finished.isEmpty()) {
        box.appendHex(QByteArray(4096, '\x55'));
        box.appendText(lines(50));
        ++appended;
        QTest::qWait(1);
    }
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(appended > 0);
    QVERIFY(box.length() > atClick.size());
    QVERIFY2(fileContent(path) == atClick.toUtf8(), "the file is not the content at the click");
    QVERIFY(box.text().startsWith(atClick));
}

void TestReceiveBox::shouldSaveWithCtrlSAndFromTheContextMenu()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ShownBox shown;
    ReceiveBox &box = shown.box;
    int asked = 0;
    box.setSavePathChooser([&](const QString &) {
        ++asked;
        return directory.filePath(QStringLiteral("saved-%1.txt").arg(asked));
    });
    std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    QAction *save = menu->findChild<QAction *>(QStringLiteral("saveToFile"));
    QVERIFY(save);
    QCOMPARE(save->text(), u"保存到文件…"_qs);
    QVERIFY(!save->isEnabled());

    box.appendText(u"温度 23.5\r\n"_qs);
    QSignalSpy finished(&box, &ReceiveBox::saveFinished);
    box.setFocus();
    QTest::keyClick(&box, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(finished.wait(20000));
    QCOMPARE(asked, 1);
    QCOMPARE(fileContent(directory.filePath(QStringLiteral("saved-1.txt"))),
             u"温度 23.5\r\n"_qs.toUtf8());

    menu.reset(box.createStandardContextMenu());
    save = menu->findChild<QAction *>(QStringLiteral("saveToFile"));
    QVERIFY(save->isEnabled());
    save->trigger();
    QVERIFY(finished.wait(20000));
    QCOMPARE(asked, 2);
}

void TestReceiveBox::shouldReportAFailedSave()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ReceiveBox box;
    MessageRecorder messages;
    box.setMessenger(&messages);
    box.appendText(lines(100));
    const QString path = directory.filePath(QStringLiteral("missing/saved.txt"));
    box.setSavePathChooser([&](const QString &) { return path; });
    QSignalSpy finished(&box, &ReceiveBox::saveFinished);
    box.saveToFile();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(messages.texts(), QStringList{u"无法保存到文件"_qs});
    QVERIFY2(messages.messages.first().informativeText.contains(QStringLiteral("saved.txt")),
             qPrintable(messages.messages.first().informativeText));
    QVERIFY(!QFile::exists(path));

    // The box goes on.
    box.appendText(QStringLiteral("more"));
    QVERIFY(box.text().endsWith(QStringLiteral("more")));
}

void TestReceiveBox::shouldSaveOnlyOverARegularFileAndSayWhyNot_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason"); // empty: the save succeeds
    QTest::newRow("a FIFO") << "fifo" << u"不是普通文件"_qs;
    QTest::newRow("a folder") << "folder" << u"不是普通文件"_qs;
    QTest::newRow("a link to a file") << "link" << QString();
    QTest::newRow("a file over the size limit") << "limited" << u"文件太大"_qs;
}

void TestReceiveBox::shouldSaveOnlyOverARegularFileAndSayWhyNot()
{
#ifndef Q_OS_UNIX
    QSKIP("FIFOs and the file size limit are Unix's");
#else
    QFETCH(QString, target);
    QFETCH(QString, reason);

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ReceiveBox box;
    MessageRecorder messages;
    box.setMessenger(&messages);
    box.appendText(lines(20000));
    const QByteArray old = "kept\n";
    const QString file = directory.filePath(QStringLiteral("file.txt"));
    QString path = file;
    {
        QFile existing(file);
        QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write(old) == old.size());
    }
    if (target == "fifo") {
        path = directory.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (target == "folder") {
        path = directory.path();
    } else if (target == "link") {
        path = directory.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(QStringLiteral("file.txt"), path));
    }
    std::optional<FileSizeLimit> sizeLimit;
    if (target == "limited")
        QVERIFY(sizeLimit.emplace(100000).isValid());

    box.setSavePathChooser([&](const QString &) { return path; });
    QSignalSpy finished(&box, &ReceiveBox::saveFinished);
    box.saveToFile();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().first().toBool(), reason.isEmpty());
    if (reason.isEmpty()) {
        QCOMPARE(messages.texts(), QStringList{});
        QCOMPARE(fileContent(file), box.text().toUtf8());
        QVERIFY(QFileInfo(path).isSymLink());
        return;
    }
    QCOMPARE(messages.texts(), QStringList{u"无法保存到文件"_qs});
    QCOMPARE(messages.messages.first().informativeText,
             QDir::toNativeSeparators(path) + u"："_qs + reason);
    QCOMPARE(fileContent(file), old);
    if (target == "fifo")
        QVERIFY(QFileInfo(path).isSymLink() == false && !QFileInfo(path).isFile());
    // Nothing left behind beside it.
    QCOMPARE(QDir(directory.path())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden)
                 .size(),
             target == "fifo" ? 2 : 1);
#endif
}

void TestReceiveBox::shouldOfferSavingForACopyOverTheLimit()
{
    ReceiveBox box;
    MessageRecorder messages;
    box.setMessenger(&messages);
    box.setCopyLimit(1000);
    box.appendText(lines(200));
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));

    box.setSelection(0, 1001);
    box.copy();
    QCOMPARE(clipboard->text(), QStringLiteral("before"));
    QCOMPARE(messages.texts(),
             QStringList{u"选中的内容太大，无法复制到剪贴板，请使用“保存到文件”"_qs});

    box.setSelection(0, 1000);
    box.copy();
    QCOMPARE(clipboard->text(), box.text().left(1000));
    QCOMPARE(messages.messages.size(), 1);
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

// The oldest content is on disk and can no longer be read: a copy or a save across it gives
// nothing in its place and says why.
void TestReceiveBox::shouldNeitherCopyNorSaveWhatCannotBeReadBack()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    auto failing = std::make_shared<std::atomic<bool>>(false);
    ReceiveStore::Options options;
    options.memoryBudgetBytes = kSmallBudget;
    options.spillDirectory = directory.path();
    options.spillHooks.beforeRead = [failing] {
        return *failing ? EIO : 0;
    };
    ReceiveBox box(nullptr, options);
    box.resize(329, 233);
    box.show();
    MessageRecorder messages;
    box.setMessenger(&messages);
    const auto spilled = [&box] {
        return box.length() > 8 * kSmallBudget && box.memoryUsage() < box.length() / 2;
    };
    for (int i = 0; i < 2000 && !spilled(); ++i) {
        box.appendText(lines(2000));
        QTest::qWait(1);
    }
    QVERIFY2(spilled(), qPrintable(QStringLiteral("%1 bytes in memory for %2 units")
                                       .arg(box.memoryUsage())
                                       .arg(box.length())));
    *failing = true;

    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    box.selectAll();
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("before"));
    QCOMPARE(messages.texts(), QStringList{u"选中的内容有一部分无法读取，没有复制"_qs});
    const QString reason = messages.messages.first().informativeText;
    QVERIFY2(reason.startsWith(u"无法读取较早的 "_qs) && reason.endsWith(qt_error_string(EIO)),
             qPrintable(reason));

    const QString path = directory.filePath(QStringLiteral("saved.txt"));
    QFile existing(path);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    QVERIFY(existing.write("kept\n") == 5);
    existing.close();
    box.setSavePathChooser([&](const QString &) { return path; });
    QSignalSpy finished(&box, &ReceiveBox::saveFinished);
    box.saveToFile();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(messages.texts().last(), u"无法保存到文件"_qs);
    QVERIFY2(messages.messages.last().informativeText.contains(qt_error_string(EIO)),
             qPrintable(messages.messages.last().informativeText));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("kept\n"));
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
