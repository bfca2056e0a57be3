/*
 * Checks that RowLayout splits a store's text into the right rows, using character widths counted
 * in cells so that no font is needed. Content goes into a ReceiveStore first, and the layout is
 * then told where it begins. Small tables fix single wrapping rules; random content is compared
 * with a plain, slow wrapper that starts from the whole text. The last test makes the store drop
 * old content and compares the adjusted rows with a fresh layout, while bounding the work one drop
 * may cost.
 */
#include "celladvance.h"
#include "core/history/receivestore.h"
#include "core/view/glyphs.h"
#include "core/view/rowlayout.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <memory>

using namespace ostrel;
using namespace celladvance;

namespace {

// A store and the layout over it, kept in step by hand. The layout refers to the other two
// members, so it has to be declared after them.
struct Layout
{
    ReceiveStore store;
    GlyphAdvances advances{cellAdvance};
    RowLayout layout{store, advances};

    explicit Layout(int widthCells) { layout.setWidth(qint64(widthCells) * kCell); }

    void text(const QString &t)
    {
        // The length has to be read before the append: extend() is told where the new content
        // begins.
        const qint64 old = store.length();
        store.appendText(t);
        layout.extend(old);
    }
    void hex(const QByteArray &bytes)
    {
        const qint64 old = store.length();
        store.appendHex(bytes);
        layout.extend(old);
    }
    // Gives the text of each row from start to end. Line end characters lie between end and next,
    // so they don't show here: "a\r\nb" gives "a" and "b".
    QStringList rows() const
    {
        QStringList out;
        for (qint64 i = 0; i < layout.rowCount(); ++i) {
            const RowLayout::Row r = layout.rowAt(i);
            out << store.mid(r.start, r.end - r.start);
        }
        return out;
    }
};

// One expected row: its text is [start, end), and the following row begins at next. The two differ
// only when a line end closes the row, as in "a\r\nb", whose first row is {0, 1, 3}.
struct RefRow
{
    qint64 start;
    qint64 end;
    qint64 next;
    bool operator==(const RefRow &o) const
    {
        return start == o.start && end == o.end && next == o.next;
    }
};

// The wrapping rules written out plainly over the whole text, to hold the layout's shortcuts
// (blocks, kept row starts, hex rows, appends) against.
QList<RefRow> referenceRows(const QString &t, qint64 width)
{
    QList<RefRow> rows;
    const qint64 n = t.size();
    qint64 s = 0;
    // Each round lays out one row from s. Only the end of the text leaves the loop, so empty text
    // gives one empty row, and text that ends in a line end gives an empty last row.
    for (;;) {
        qint64 x = 0;
        // The last place where the row may be broken; a value not above s means that there is
        // none, and the row is then cut at p.
        qint64 breakAt = -1;
        qint64 p = s;
        for (;;) {
            if (p == n) {
                rows.append({s, n, n});
                return rows;
            }
            // Characters without width never fill a row, so its length in UTF-16 units is bounded
            // as well. Such a cut also prefers the last break opportunity.
            if (p - s >= RowLayout::kMaxRowUnits) {
                const qint64 e = breakAt > s ? breakAt : p;
                rows.append({s, e, e});
                s = e;
                break;
            }
            const char16_t u = t[p].unicode();
            if (u == '\n' || u == '\r') {
                // CR LF is one line end, while LF CR is two, with an empty row between them.
                const qint64 next = u == '\r' && p + 1 < n && t[p + 1] == u'\n' ? p + 2 : p + 1;
                rows.append({s, p, next});
                s = next;
                break;
            }
            char32_t c = u;
            int size = 1;
            // A surrogate without its partner is measured alone, as one unit.
            if (QChar::isHighSurrogate(u) && p + 1 < n && t[p + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(u, t[p + 1].unicode());
                size = 2;
            }
            const qint64 a = cellAdvance(c);
            const bool wide = breaksAround(c);
            if (u == ' ') {
                // A space that doesn't fit still ends the row it follows, hanging over the edge:
                // "abcd efgh" at four cells gives {0, 5, 5}, and the next row begins with "e".
                if (x + a > width && p > s) {
                    rows.append({s, p + 1, p + 1});
                    s = p + 1;
                    break;
                }
                x += a;
                breakAt = ++p;
                continue;
            }
            // A row may be broken on both sides of a wide character. In "ab中文" at five cells, 中
            // ends at cell four and 文 doesn't fit, so the row ends at 3 between them.
            if (wide && p > s)
                breakAt = p;
            // The test p > s lets the first character of a row stay even if it is wider than the
            // row. Without it the row would end where it began and the loop would never move on.
            if (x + a > width && p > s) {
                const qint64 e = breakAt > s ? breakAt : p;
                rows.append({s, e, e});
                s = e;
                break;
            }
            x += a;
            p += size;
            if (wide)
                breakAt = p;
        }
    }
}

} // namespace

class TestRowLayout : public QObject
{
    Q_OBJECT
private slots:
    void shouldWrapAtWordBoundaries_data();
    void shouldWrapAtWordBoundaries();
    void shouldBreakLinesAtEachLineEnd_data();
    void shouldBreakLinesAtEachLineEnd();
    void shouldJoinCrAndLfSplitAcrossAppends();
    void shouldFillRowsWithWholeHexGroups_data();
    void shouldFillRowsWithWholeHexGroups();
    void shouldContinueHexOnTheLineOfText();
    void shouldBoundRowsOfZeroWidthCharacters();
    void shouldPlaceSoftBoundaryInTheLaterRow();
    void shouldMatchPlainRulesWhateverTheAppends_data();
    void shouldMatchPlainRulesWhateverTheAppends();
    void shouldMoveTheRowsAfterADropInsteadOfLayingThemOut_data();
    void shouldMoveTheRowsAfterADropInsteadOfLayingThemOut();
};

void TestRowLayout::shouldWrapAtWordBoundaries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("fits") << QString("abcd") << 4 << QStringList{"abcd"};
    QTest::newRow("break after space")
        << QString("hello world") << 8 << QStringList{"hello ", "world"};
    QTest::newRow("space hangs at edge")
        << QString("abcd efgh") << 4 << QStringList{"abcd ", "efgh"};
    QTest::newRow("long word breaks anywhere")
        << QString("abcdefghij") << 4 << QStringList{"abcd", "efgh", "ij"};
    // "c" still fits in the first row, but "d" doesn't, so the row goes back to the break after
    // the space and the word starts a row of its own, where it is cut at four cells.
    QTest::newRow("long word after short")
        << QString("ab cdefghij") << 4 << QStringList{"ab ", "cdef", "ghij"};
    QTest::newRow("between ideographs")
        << u"中文中文"_qs << 5 << QStringList{u"中文"_qs, u"中文"_qs};
    QTest::newRow("before ideograph") << u"ab中文"_qs << 5 << QStringList{u"ab中"_qs, u"文"_qs};
    // The emoji takes two units but a single cell here, so it fills the fourth cell and must not
    // be cut between its halves.
    QTest::newRow("surrogate pair stays whole")
        << u"abc😀d"_qs << 4 << QStringList{u"abc😀"_qs, u"d"_qs};
    QTest::newRow("empty") << QString("") << 4 << QStringList{""};
}

void TestRowLayout::shouldWrapAtWordBoundaries()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QStringList, rows);
    Layout l(width);
    l.text(text);
    QCOMPARE(l.rows(), rows);
}

void TestRowLayout::shouldBreakLinesAtEachLineEnd_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("CR LF") << QString("a\r\nb") << QStringList{"a", "b"};
    QTest::newRow("lone LF") << QString("a\nb") << QStringList{"a", "b"};
    QTest::newRow("lone CR") << QString("a\rb") << QStringList{"a", "b"};
    QTest::newRow("two CRs") << QString("a\r\rb") << QStringList{"a", "", "b"};
    QTest::newRow("LF then CR") << QString("a\n\rb") << QStringList{"a", "", "b"};
    QTest::newRow("two CR LFs") << QString("a\r\n\r\nb") << QStringList{"a", "", "b"};
    QTest::newRow("ends in a break") << QString("a\r\n") << QStringList{"a", ""};
    QTest::newRow("tab is no break") << QString("a\tb") << QStringList{"a\tb"};
}

void TestRowLayout::shouldBreakLinesAtEachLineEnd()
{
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    Layout l(20);
    l.text(text);
    QCOMPARE(l.rows(), rows);
}

void TestRowLayout::shouldJoinCrAndLfSplitAcrossAppends()
{
    Layout l(20);
    l.text("abc\r");
    // Until more arrives, the CR counts as a whole line end and an empty row follows it. The LF
    // then joins it, and the start of row 1 moves from 4 to 5.
    QCOMPARE(l.rows(), (QStringList{"abc", ""}));
    l.text("\ndef\r");
    l.text("\n");
    QCOMPARE(l.rows(), (QStringList{"abc", "def", ""}));
    QCOMPARE(l.layout.rowStart(1), 5);
    QCOMPARE(l.layout.rowStart(2), 10);
    // The LF of a pair is part of the break, so it belongs to the row before it.
    QCOMPARE(l.layout.rowOf(4), 0);
}

void TestRowLayout::shouldFillRowsWithWholeHexGroups_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("groups");

    // A group is two digits and a space, and the last space may hang, so n groups need 3n - 1
    // cells: five need 14, and at 13 only four fit.
    QTest::newRow("space fits") << 15 << 5;
    QTest::newRow("last space hangs") << 14 << 5;
    QTest::newRow("digits do not fit") << 13 << 4;
}

void TestRowLayout::shouldFillRowsWithWholeHexGroups()
{
    QFETCH(int, width);
    QFETCH(int, groups);
    Layout l(width);
    QByteArray bytes;
    for (int i = 0; i < 100; ++i)
        bytes.append(char(i));
    l.hex(bytes);
    QCOMPARE(l.layout.hexGroupsPerRow(), groups);
    const QStringList rows = l.rows();
    // Hex has no line ends, so the rows joined together give back the whole text.
    QCOMPARE(rows.join(QString()), l.store.text());
    // Only full rows are measured here: 100 bytes make 20 rows of five groups or 25 rows of four.
    QCOMPARE(rows.first(), QStringLiteral("00 01 02 03 04 05 06 07 ").left(3 * groups));
    for (qsizetype i = 0; i < 100 / groups; ++i)
        QCOMPARE(rows[i].size(), 3 * groups);
}

void TestRowLayout::shouldContinueHexOnTheLineOfText()
{
    Layout l(15);
    l.text("ab");
    l.hex(QByteArray(12, '\x11'));
    // After "ab" four groups reach cell 14, and the second digit of a fifth would be in cell 16 of
    // 15. The twelve bytes thus split into 4, 5 and 3.
    QCOMPARE(l.rows(), (QStringList{"ab11 11 11 11 ", "11 11 11 11 11 ", "11 11 11 "}));
}

void TestRowLayout::shouldBoundRowsOfZeroWidthCharacters()
{
    Layout l(10);
    l.text(QString(10000, QChar(0x200B)));
    // Three rows for 10000 units hold only while kMaxRowUnits is from 3334 to 4999.
    QCOMPARE(l.layout.rowCount(), 3);
    QCOMPARE(l.rows().first().size(), RowLayout::kMaxRowUnits);
}

void TestRowLayout::shouldPlaceSoftBoundaryInTheLaterRow()
{
    Layout l(4);
    l.text("abcdefgh");
    // Position 4 is both the end of row 0 and the start of row 1, and counts as row 1. Position 8,
    // the end of the text, has no later row and stays in the last one.
    QCOMPARE(l.layout.rowOf(3), 0);
    QCOMPARE(l.layout.rowOf(4), 1);
    QCOMPARE(l.layout.rowOf(8), 1);
}

void TestRowLayout::shouldMatchPlainRulesWhateverTheAppends_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<bool>("latin1"); // text that stays in Latin-1 blocks

    QTest::newRow("narrow, few") << 1u << 7 << 2000 << false;
    // Fourteen cells are just enough for five hex groups with the last space hanging.
    QTest::newRow("hex exact width") << 2u << 14 << 4000 << false;
    QTest::newRow("box width, many blocks") << 3u << 51 << 40000 << false;
    QTest::newRow("wide") << 4u << 200 << 20000 << false;
    QTest::newRow("Latin-1 text, narrow") << 5u << 7 << 4000 << true;
    QTest::newRow("Latin-1 text, box width") << 6u << 51 << 40000 << true;
    QTest::newRow("Latin-1 text, wide") << 7u << 200 << 20000 << true;
}

// Random content of every kind, in random appends: the rows, the row starts and the row of
// every position agree with the plain rules applied to the whole text.
void TestRowLayout::shouldMatchPlainRulesWhateverTheAppends()
{
    QFETCH(quint32, seed);
    QFETCH(int, width);
    QFETCH(int, pieces);
    QFETCH(bool, latin1);
    // The seed is fixed for each data row, so a failure comes back with the same content.
    QRandomGenerator random(seed);
    Layout l(width);
    // The lone high surrogate and the separate CR and LF can meet any other word, so pairs and
    // halves of pairs also arise where two words or appends touch.
    QStringList words{"a",      "word",  "longerwordthanthebox_longerwordthanthebox",
                      " ",      "  ",    u"中文字"_qs,
                      "\r",     "\n",    "\r\n",
                      "\t\x01", u"😀"_qs, QString(QChar(0xD83D)),
                      u"é"_qs};
    if (latin1)
        words = QStringList{"a",     "word", "longerwordthanthebox_longerwordthanthebox",
                            " ",     "  ",   "\r",
                            "\n",    "\r\n", "\t\x01",
                            u"é"_qs, "\x7F", "~"};
    for (int i = 0; i < pieces; ++i) {
        if (random.bounded(4) == 0) {
            QByteArray bytes(int(random.bounded(1, 300)), Qt::Uninitialized);
            for (char &b : bytes)
                b = char(random.bounded(256));
            l.hex(bytes);
        } else {
            QString piece;
            const int count = int(random.bounded(1, 12));
            for (int w = 0; w < count; ++w)
                piece += words[random.bounded(words.size())];
            // Appends split anywhere, even inside a CR LF or a surrogate pair.
            const qsizetype cut = random.bounded(piece.size() + 1);
            // The cut may be 0 or the whole size, so an empty append is tried too.
            l.text(piece.first(cut));
            l.text(piece.sliced(cut));
        }
    }
    const QString text = l.store.text();
    const QList<RefRow> expected = referenceRows(text, qint64(width) * kCell);
    QCOMPARE(l.layout.rowCount(), expected.size());
    qint64 row = 0;
    for (qint64 i = 0; i < expected.size(); ++i) {
        const RowLayout::Row r = l.layout.rowAt(i);
        QCOMPARE((RefRow{r.start, r.end, r.next}), expected[i]);
    }
    // Checks each position of a short text, and about 5000 evenly spaced ones of a long text.
    const qint64 step = std::max<qint64>(1, text.size() / 5000);
    for (qint64 position = 0; position <= text.size(); position += step) {
        // Positions only rise, so the expected row is found by moving on from the last one. A
        // position at a row's next belongs to the row after it, and the end of the text to the
        // last row.
        while (row + 1 < expected.size() && expected[row].next <= position)
            ++row;
        QCOMPARE(l.layout.rowOf(position), row);
    }

    // Laid out again from scratch, at another width and back, nothing differs.
    l.layout.setWidth(qint64(width + 3) * kCell);
    QCOMPARE(l.layout.rowCount(), referenceRows(text, qint64(width + 3) * kCell).size());
    l.layout.setWidth(qint64(width) * kCell);
    QCOMPARE(l.layout.rowCount(), expected.size());
    QCOMPARE(l.layout.rowStart(expected.size() / 2), expected[expected.size() / 2].start);
}

namespace {

// A layout that follows its store as the receive box does, through the store's drops.
struct Following
{
    ReceiveStore store;
    GlyphAdvances advances{cellAdvance};
    RowLayout layout{store, advances};
    int drops = 0;
    // The largest number of rows that the layout had to lay out for a single drop.
    qint64 mostRowsForADrop = 0;

    Following(const ReceiveStore::Options &options, int widthCells)
        : store(options)
    {
        layout.setWidth(qint64(widthCells) * kCell);
    }
    // Call after each append. If the store replaced content, the text before oldLength has changed
    // and that position no longer marks where the new content begins, so the layout gets the
    // replacement instead of being extended.
    void settle(qint64 oldLength)
    {
        ReceiveStore::Replacement replacement;
        if (!store.takeReplacement(&replacement)) {
            layout.extend(oldLength);
            return;
        }
        layout.replaced(replacement);
        ++drops;
        // Read right after replaced(), while the count still belongs to this drop.
        mostRowsForADrop = std::max(mostRowsForADrop, layout.rowsLaidOut());
    }
    void text(const QString &t)
    {
        const qint64 old = store.length();
        store.appendText(t);
        settle(old);
    }
    void hex(const QByteArray &bytes)
    {
        const qint64 old = store.length();
        store.appendHex(bytes);
        settle(old);
    }
};

} // namespace

void TestRowLayout::shouldMoveTheRowsAfterADropInsteadOfLayingThemOut_data()
{
    QTest::addColumn<bool>("spillFirst"); // drops come after content that went to disk
    QTest::addColumn<bool>("mixed");      // text of every kind and hex, else ASCII lines
    QTest::addColumn<int>("width");

    // At 40 cells a line takes one row as long as its number has at most six digits; at 7 cells
    // each line wraps into several.
    QTest::newRow("lines, nothing on disk") << false << false << 40;
    QTest::newRow("lines after spilled content") << true << false << 40;
    QTest::newRow("lines, narrow") << false << false << 7;
    QTest::newRow("mixed, nothing on disk") << false << true << 23;
    QTest::newRow("mixed after spilled content") << true << true << 51;
}

// The file fails, so the oldest content in memory keeps giving way to a drop notice: the rows
// after each drop are those a fresh layout gives, and a drop lays out few rows, however many
// the box holds.
void TestRowLayout::shouldMoveTheRowsAfterADropInsteadOfLayingThemOut()
{
    QFETCH(bool, spillFirst);
    QFETCH(bool, mixed);
    QFETCH(int, width);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ReceiveStore::Options options;
    // A small budget makes the store run out of memory room soon, so that drops come after little
    // content.
    options.memoryBudgetBytes = 512 * 1024;
    options.spillDirectory = directory.path();
    // The number of writes that still succeed. Starting from 8, the eighth brings it to 0 and
    // passes, and the ninth and all later ones fail with ENOSPC; starting from 0, the first
    // already fails. The hook holds it by shared pointer, so it lives as long as any copy of the
    // hook.
    auto writes = std::make_shared<std::atomic<int>>(spillFirst ? 8 : 0);
    options.spillHooks.beforeWrite = [writes] {
        return --*writes >= 0 ? 0 : ENOSPC;
    };
    Following f(options, width);
    QRandomGenerator random(11);
    const QStringList words{"a", "word", " ", u"中文字"_qs, "\r\n", "\n", u"😀"_qs, u"é"_qs};
    qint64 line = 0;
    // Only drops end this loop, so the hook above has to start failing at some point.
    while (f.drops < 12) {
        if (!mixed) {
            QString lines;
            while (lines.size() < 1000)
                lines += QStringLiteral("line %1: temperature=23.5C status=OK\r\n").arg(line++);
            f.text(lines);
        } else if (random.bounded(5) == 0) {
            QByteArray bytes(int(random.bounded(1, 300)), Qt::Uninitialized);
            for (char &b : bytes)
                b = char(random.bounded(256));
            f.hex(bytes);
        } else {
            QString piece;
            for (int w = int(random.bounded(1, 60)); w > 0; --w)
                piece += words[random.bounded(words.size())];
            f.text(piece);
        }
        f.store.takeWritten();
    }
    // Makes sure that a drop notice is part of the text whose rows are compared below.
    QVERIFY(f.store.text().contains(u"[已丢弃较早的"_qs));

    // Lays out the same store from nothing with the same widths, as the measure for the rows that
    // were moved through twelve drops.
    RowLayout fresh(f.store, f.advances);
    fresh.setWidth(f.layout.width());
    QCOMPARE(f.layout.rowCount(), fresh.rowCount());
    // Uneven steps (0, 1, 3, 7, 10, 11 and so on) keep the check quick without always hitting the
    // same place in a repeating pattern.
    for (qint64 i = 0; i < fresh.rowCount(); i += 1 + i % 5)
        QCOMPARE(f.layout.rowStart(i), fresh.rowStart(i));
    for (qint64 p = 0; p <= f.store.length(); p += 1 + p % 97)
        QCOMPARE(f.layout.rowOf(p), fresh.rowOf(p));
    if (!mixed) {
        // The bound of 400 rows says something only if the box holds far more, hence the second
        // condition: over 4000 rows in all, so a drop lays out less than a tenth of them.
        QVERIFY2(f.mostRowsForADrop < 400 && fresh.rowCount() > 10 * 400,
                 qPrintable(QStringLiteral("%1 rows laid out for one drop, of %2")
                                .arg(f.mostRowsForADrop)
                                .arg(fresh.rowCount())));
    }
}

// Runs with a core application but no GUI, which is enough because the widths come from
// cellAdvance.
QTEST_GUILESS_MAIN(TestRowLayout)
#include "tst_rowlayout.moc"
