/*
 * Checks what the receive box shows while a worker lays out its history again, and once that is
 * done. Each test fills a shown box, changes its width, stamps or font, and confirms through
 * relayingOut() that the work has begun. Lines may arrive meanwhile; the test then waits for the
 * end. Rows are compared with text noted beforehand, or with a second box given the new font
 * before its text.
 */
#include "widgets/receive/receivebox.h"

#include <QScrollBar>
#include <QTest>

using namespace ostrel;

namespace {

constexpr int kLines = 3000;

QString line(int i)
{
    return QStringLiteral("line %1\r\n").arg(i, 5, 10, QLatin1Char('0'));
}

// A box at the size it has in the window, whose every history is laid out on a worker.
struct Box
{
    ReceiveBox box;

    Box()
    {
        box.resize(329, 233);
        box.show();
        box.setBackgroundRelayoutUnits(0);
        QString text;
        for (int i = 0; i < kLines; ++i)
            text += line(i);
        box.appendText(text);
        QCoreApplication::processEvents();
    }
};

// Lines of CJK characters, thousands of them distinct, which a new font measures again.
QString cjkLines(int count)
{
    QString out;
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < 24; ++j)
            out += QChar(char16_t(0x4E00 + (i * 24 + j) * 7 % 8000));
        out += QStringLiteral("\r\n");
    }
    return out;
}

QFont largerFont(const QFont &font)
{
    QFont larger = font;
    // Needs a font sized in points, as pointSizeF() gives -1 for one sized in pixels.
    larger.setPointSizeF(font.pointSizeF() * 1.5);
    return larger;
}

} // namespace

class TestReceiveBoxRelayout : public QObject
{
    Q_OBJECT
private slots:
    void shouldKeepTheTopRowsTextWhileAndAfterTheWorkerLaysOut_data();
    void shouldKeepTheTopRowsTextWhileAndAfterTheWorkerLaysOut();
    void shouldShowTheRowsOfABoxThatHadTheNewFontFirst_data();
    void shouldShowTheRowsOfABoxThatHadTheNewFontFirst();
};

void TestReceiveBoxRelayout::shouldKeepTheTopRowsTextWhileAndAfterTheWorkerLaysOut_data()
{
    QTest::addColumn<bool>("stamps");
    QTest::addColumn<int>("arriving");
    QTest::newRow("stamps shown") << true << 0;
    QTest::newRow("stamps shown, lines arriving") << true << 40;
    QTest::newRow("a narrower box, lines arriving") << false << 40;
}

void TestReceiveBoxRelayout::shouldKeepTheTopRowsTextWhileAndAfterTheWorkerLaysOut()
{
    QFETCH(bool, stamps);
    QFETCH(int, arriving);
    Box b;
    ReceiveBox &box = b.box;
    // Scrolls well away from both ends, so that a layout which loses its place shows a different
    // top row.
    box.verticalScrollBar()->setValue(1234);
    QCoreApplication::processEvents();
    const QString top = box.shownRowText(box.firstVisibleRow());
    QVERIFY(top.startsWith(QStringLiteral("line ")));
    if (stamps)
        box.setStampsShown(true);
    else
        box.resize(300, 233);
    // Without this check the test could pass on a layout done at once, never seeing the rows shown
    // in between.
    QVERIFY(box.relayingOut());
    QCOMPARE(box.shownRowText(box.firstVisibleRow()), top); // the rows shown meanwhile
    for (int i = 0; i < arriving; ++i)
        box.appendText(line(kLines + i));
    QTRY_VERIFY_WITH_TIMEOUT(!box.relayingOut(), 30000);
    QCOMPARE(box.shownRowText(box.firstVisibleRow()), top);
    // One row a line and the empty row after the last line end: 3000 + 40 + 1 = 3041 when lines
    // arrive.
    QCOMPARE(box.rowCount(), qint64(kLines + arriving + 1));
    QCOMPARE(box.shownRowText(box.rowCount() - 2), line(kLines + arriving - 1).chopped(2));
}

void TestReceiveBoxRelayout::shouldShowTheRowsOfABoxThatHadTheNewFontFirst_data()
{
    QTest::addColumn<int>("arriving");
    QTest::newRow("CJK lines") << 0;
    QTest::newRow("CJK lines, more arriving") << 40;
}

// The worker measures the characters with a face of its own; its rows are those of a box laid
// out at once in the new font.
void TestReceiveBoxRelayout::shouldShowTheRowsOfABoxThatHadTheNewFontFirst()
{
    QFETCH(int, arriving);
    ReceiveBox box;
    box.resize(329, 233);
    box.show();
    box.setBackgroundRelayoutUnits(0);
    box.appendText(cjkLines(3000));
    QCoreApplication::processEvents();
    box.setFont(largerFont(box.font()));
    QVERIFY(box.relayingOut());
    for (int i = 0; i < arriving; ++i)
        box.appendText(line(i));
    QTRY_VERIFY_WITH_TIMEOUT(!box.relayingOut(), 30000);

    ReceiveBox atOnce;
    // Size, font and the lifted measuring limit all come before the text, so no character waits
    // for a later frame.
    atOnce.resize(box.size());
    atOnce.setFont(box.font());
    atOnce.setGlyphMeasuresPerFrame(GlyphAdvances::kUnlimited);
    atOnce.show();
    atOnce.appendText(box.text());
    QCoreApplication::processEvents();
    QCOMPARE(box.rowCount(), atOnce.rowCount());
    for (qint64 row = 0; row < box.rowCount(); ++row) {
        if (box.shownRowText(row) != atOnce.shownRowText(row))
            QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(row)));
    }
}

QTEST_MAIN(TestReceiveBoxRelayout)
#include "tst_receiveboxrelayout.moc"
