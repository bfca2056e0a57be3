#include "celladvance.h"
#include "core/history/readtimes.h"
#include "core/view/glyphs.h"
#include "core/view/receiveview.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace ostrel;
using namespace celladvance;

namespace {

constexpr int kWidthCells = 10;
constexpr int kPage = 4;

QString lines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("row %1\n").arg(i);
    return text;
}

// The view over a history of lines at a width of ten cells, four rows to a page.
struct Fixture
{
    ReceiveView view;

    explicit Fixture(int rows)
    {
        view.advances().setMeasure(cellAdvance);
        view.layout().setWidth(qint64(kWidthCells) * kCell);
        (void)view.appendText(lines(rows), ReceiveView::Reading{kPage});
    }
};

// Widths that the provisional guesses (those of M and 中) often miss.
int unevenAdvance(char32_t c)
{
    return c < 0x100 ? kCell : kCell * int(1 + c % 3);
}

// count characters from first on, each once, a space after every `word` and a line end after
// every `line` of them, in `reads` parts of near equal length.
QStringList burst(char32_t first, int count, int word, int line, int reads)
{
    QString text;
    for (int i = 1; i <= count; ++i) {
        text += QString::fromUcs4(std::u32string(1, char32_t(first + i)).data(), 1);
        if (i % line == 0)
            text += u'\n';
        else if (i % word == 0)
            text += u' ';
    }
    QStringList parts;
    const qsizetype step = text.size() / reads + 1;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = std::min(at + step, text.size());
        if (end < text.size() && text.at(end).isLowSurrogate())
            ++end;
        parts += text.mid(at, end - at);
        at = end;
    }
    return parts;
}

} // namespace

class TestReceiveView : public QObject
{
    Q_OBJECT
private slots:
    void shouldTellWhatAnAppendChanged_data();
    void shouldTellWhatAnAppendChanged();
    void shouldTakeOneReadInOnePass();
    void shouldStampRowsThatBeginALineAndEveryHexRow();
    void shouldKeepTheTopRowsTextAcrossAWidthChange();
    void shouldMeasureABurstOfUnseenCharactersInBatches_data();
    void shouldMeasureABurstOfUnseenCharactersInBatches();
};

void TestReceiveView::shouldTellWhatAnAppendChanged_data()
{
    QTest::addColumn<qint64>("top");
    QTest::addColumn<bool>("selecting");
    QTest::addColumn<bool>("wantInView");
    QTest::addColumn<bool>("wantAtEnd");
    QTest::addColumn<bool>("wantUnseen");

    // Twenty rows of history and an empty last row: the end is in view from row 17.
    QTest::newRow("at the end, nobody reading") << 17LL << false << true << true << false;
    QTest::newRow("at the end, under a selection") << 17LL << true << true << false << true;
    QTest::newRow("scrolled back") << 2LL << false << false << false << true;
    QTest::newRow("scrolled back, under a selection") << 2LL << true << false << false << true;
}

void TestReceiveView::shouldTellWhatAnAppendChanged()
{
    QFETCH(qint64, top);
    QFETCH(bool, selecting);
    QFETCH(bool, wantInView);
    QFETCH(bool, wantAtEnd);
    QFETCH(bool, wantUnseen);

    Fixture f(20);
    QCOMPARE(f.view.layout().rowCount(), 21);
    f.view.setTop(top, kPage);
    const qint64 oldLength = f.view.store().length();
    const ReceiveView::Reading reading{kPage, 0, selecting ? 5 : 0, false};
    const ReceiveView::Change change = f.view.appendText(QStringLiteral("more\n"), reading);
    QCOMPARE(change.oldLength, oldLength);
    QVERIFY(!change.replaced);
    QCOMPARE(change.inView, wantInView);
    // The view stays where it was; only the end moved on.
    QCOMPARE(f.view.top(), top);
    QCOMPARE(f.view.atEnd(), wantAtEnd);
    QCOMPARE(f.view.unseen(), wantUnseen);
}

void TestReceiveView::shouldTakeOneReadInOnePass()
{
    Fixture f(0);
    ReceivedInput input;
    input.ascii = QByteArrayLiteral("abc ");
    input.text = QStringLiteral("中文\n");
    input.count = 7;
    const ReceiveView::Change change = f.view.append(input, ReceiveView::Reading{kPage});
    QCOMPARE(change.oldLength, 0);
    QCOMPARE(f.view.store().text(), QStringLiteral("abc 中文\n"));
    QCOMPARE(f.view.layout().rowCount(), 2);

    ReceivedInput binary;
    binary.binary = true;
    binary.bytes = QByteArrayLiteral("\x01\xff");
    binary.count = 2;
    QCOMPARE(f.view.append(binary, ReceiveView::Reading{kPage}).oldLength, 7);
    QCOMPARE(f.view.store().text(), QStringLiteral("abc 中文\n01 FF "));
}

// Each row's stamp, walked as the painter walks them.
QList<qint64> rowStamps(const ReceiveView &view)
{
    QList<qint64> stamps;
    bool startsLine = true;
    for (qint64 i = 0; i < view.layout().rowCount(); ++i) {
        const RowLayout::Row row = view.layout().rowAt(i);
        stamps += view.rowStamp(row, startsLine);
        startsLine = row.endsLine();
    }
    return stamps;
}

void TestReceiveView::shouldStampRowsThatBeginALineAndEveryHexRow()
{
    Fixture f(0);
    const auto read = [&](qint64 at, const char *text, bool binary = false) {
        ReceivedInput input;
        input.binary = binary;
        input.readAt = at;
        (binary ? input.bytes : input.ascii) = QByteArray(text);
        input.count = input.bytes.size() + input.ascii.size();
        (void)f.view.append(input, ReceiveView::Reading{kPage});
    };
    read(1000, "abcdefghijklmno\n"); // wraps: the second row only continues the line
    read(2000, "pq");
    read(3000, "r\n"); // a line that came in two reads has its first byte's time
    read(4000, "\x01\x02\x03\x04\x05\x06\x07\x08", true); // three groups a row
    read(5000, "\x09\x0a\x0b", true);
    const qint64 none = ReadTimes::kNone;
    QCOMPARE(rowStamps(f.view), (QList<qint64>{1000, none, 2000, 4000, 4000, 4000, 5000}));

    // Content that no read brought has no stamp, and does not take the last read's.
    (void)f.view.appendText(u"\nset\n", ReceiveView::Reading{kPage});
    QCOMPARE(rowStamps(f.view).mid(7), (QList<qint64>{none, none}));
}

void TestReceiveView::shouldKeepTheTopRowsTextAcrossAWidthChange()
{
    Fixture f(20);
    f.view.setTop(6, kPage);
    const QString topText = f.view.shownRowText(6);
    // Four cells wide: every line takes two rows ("row ", then its number), and the view still
    // begins with the same text.
    f.view.relayoutKeepingTop([&] { f.view.layout().setWidth(qint64(4) * kCell); }, false, kPage);
    QCOMPARE(f.view.top(), 12);
    QVERIFY(topText.startsWith(f.view.shownRowText(f.view.top())));
    QVERIFY(!f.view.atEnd());
    // A view at the end stays there.
    f.view.relayoutKeepingTop([&] { f.view.layout().setWidth(qint64(kWidthCells) * kCell); }, true,
                              kPage);
    QCOMPARE(f.view.top(), f.view.maxTop(kPage));
    QVERIFY(f.view.atEnd());
}

QTEST_GUILESS_MAIN(TestReceiveView)
#include "tst_receiveview.moc"

void TestReceiveView::shouldMeasureABurstOfUnseenCharactersInBatches_data()
{
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<int>("distinct");
    QTest::addColumn<int>("budget");
    QTest::addColumn<bool>("dropping"); // the oldest content keeps giving way to drop notices

    QTest::newRow("ideographs, one read")
        << burst(0x4E00, 3000, 1000, 1000, 1) << 3000 << 256 << false;
    QTest::newRow("Cyrillic words and lines, many reads")
        << burst(0x400, 1200, 7, 50, 12) << 1200 << 40 << false;
    QTest::newRow("emoji, astral") << burst(0x1F300, 700, 5, 1000, 3) << 700 << 64 << false;
    QTest::newRow("within one budget") << burst(0xAC00, 300, 9, 1000, 1) << 300 << 1000 << false;
    QTest::newRow("ideographs between drops")
        << burst(0x4E00, 3000, 13, 100, 30) << 3000 << 32 << true;
}

// Each frame measures no more than its budget; what waits is laid out provisionally and, once
// measured, laid out again to the rows it would have had if measured at once.
void TestReceiveView::shouldMeasureABurstOfUnseenCharactersInBatches()
{
    QFETCH(QStringList, reads);
    QFETCH(int, distinct);
    QFETCH(int, budget);
    QFETCH(bool, dropping);

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ReceiveStore::Options options;
    options.spillDirectory = directory.path();
    if (dropping) {
        options.memoryBudgetBytes = 64 * 1024;
        options.spillHooks.beforeWrite = [] {
            return ENOSPC;
        };
    }
    int measures = 0;
    int drops = 0;
    ReceiveView view(options);
    view.advances().setMeasure([&measures](char32_t c) {
        ++measures;
        return unevenAdvance(c);
    });
    view.layout().setWidth(qint64(kWidthCells) * kCell);
    view.advances().setBudget(budget);
    const auto frame = [&](const QString &arrived) {
        const int before = measures;
        (void)view.measurePending(budget, kPage);
        if (!arrived.isEmpty()) {
            if (dropping)
                drops += view.appendText(lines(600), ReceiveView::Reading{kPage}).replaced;
            drops += view.appendText(arrived, ReceiveView::Reading{kPage}).replaced;
        }
        QVERIFY2(measures - before <= budget, qPrintable(QString::number(measures - before)));
    };
    measures = 0;
    for (const QString &read : reads)
        frame(read);
    int frames = 0;
    while (view.advances().hasPending() && frames <= distinct / budget + 1) {
        frame(QString());
        ++frames;
    }
    QVERIFY(!view.advances().hasPending());
    // A drop notice brings a few characters of its own.
    QCOMPARE(dropping ? std::min(measures, distinct) : measures, distinct);
    QCOMPARE(frames > 0, distinct > budget * int(reads.size()));
    if (dropping) {
        QVERIFY2(drops > 0 && view.store().text().contains(QChar(0x4E00 + 3000)),
                 qPrintable(QString::number(drops)));
        // What is left, laid out afresh with every width known.
        GlyphAdvances measured(unevenAdvance);
        RowLayout fresh(view.store(), measured);
        fresh.setWidth(view.layout().width());
        QCOMPARE(view.layout().rowCount(), fresh.rowCount());
        for (qint64 row = 0; row < fresh.rowCount(); ++row)
            QCOMPARE(view.layout().rowStart(row), fresh.rowStart(row));
        return;
    }

    ReceiveView reference;
    reference.advances().setMeasure(unevenAdvance);
    reference.layout().setWidth(qint64(kWidthCells) * kCell);
    (void)reference.appendText(reads.join(QString()), ReceiveView::Reading{kPage});
    QCOMPARE(view.layout().rowCount(), reference.layout().rowCount());
    for (qint64 row = 0; row < reference.layout().rowCount(); ++row)
        QCOMPARE(view.layout().rowStart(row), reference.layout().rowStart(row));
    QCOMPARE(view.top(), reference.top());
}
