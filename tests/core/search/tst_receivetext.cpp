#include "core/history/receivestore.h"
#include "core/search/receivetext.h"
#include "core/text/hexrender.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;

// The receive history searched as it is shown: every kind of block, in memory or spilled to
// disk, with matches across their edges, and a spilled part that can't be read said as such.
class TestReceiveText : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this slot before the others because of its name, so the shared store is full
    // when they start. They append nothing to it, which keeps m_text true to it.
    void initTestCase();
    void shouldHandOverTheTextAsShown();
    void shouldFindAcrossTheHistory_data();
    void shouldFindAcrossTheHistory();
    void shouldSayWhenASpilledPartCannotBeRead();

private:
    // Members are destroyed in reverse order, so the directory is removed only after the store
    // that spills into it is gone.
    QTemporaryDir m_directory;
    ReceiveStore m_store;
    QString m_text; // what the store holds, as copying all of it gives
};

namespace {

// 163840 bytes. A run of 20000 lines takes 240000, so the history can't stay in memory within this
// budget.
constexpr qint64 kBudget = 160 * 1024;
constexpr int kWaitMs = 20000;
// Twice the 12 units of a line, so a window anywhere among the lines holds at least one whole line
// with its number.
constexpr qint64 kWindowUnits = 24;

// The writer gets the time that data takes to arrive from a board, so nothing is dropped.
bool catchUp(ReceiveStore &store)
{
    // qWaitFor keeps the event loop running between checks. takeWritten comes before the
    // measuring, so that what the writer has finished is taken into account; up to 245760 bytes,
    // one and a half budgets, may remain.
    return QTest::qWaitFor(
        [&] {
            store.takeWritten();
            return store.memoryBytes() <= store.memoryBudget() * 3 / 2;
        },
        kWaitMs);
}

// Lines of the same length with numbers of the same width, so a whole line is found once.
bool appendLines(ReceiveStore &store, int first, int count)
{
    // 500 lines make a read of 6000 bytes. The inner loop's bound cuts the last read short when
    // count is no multiple of 500.
    constexpr int kLinesPerRead = 500;
    for (int n = first; n < first + count; n += kLinesPerRead) {
        QByteArray chunk;
        for (int i = n; i < std::min(first + count, n + kLinesPerRead); ++i)
            chunk += "line " + QByteArray::number(i) + '\n';
        store.appendLatin1(chunk);
        if (!catchUp(store))
            return false;
    }
    return true;
}

// The limit is 327680 bytes. Both callers have appended at least 480000 by then, so it can't be
// met just because too little has arrived.
bool spilled(ReceiveStore &store)
{
    store.takeWritten();
    return store.memoryBytes() < 2 * kBudget;
}

// Joins the pieces in the order they come. A failed read gives a marker instead of the part
// already gathered, so it can't pass for a short text; the piece count is set either way.
QString readAll(const TextSource &source, qint64 from, qint64 to, int *pieces = nullptr)
{
    QString out;
    int count = 0;
    const bool ok = source.read(from, to, [&](QStringView piece) {
        out += piece;
        ++count;
        return true;
    });
    if (pieces)
        *pieces = count;
    return ok ? out : QStringLiteral("(unreadable)");
}

// Where a needle taken around an edge between two blocks comes from.
enum Edge { NoEdge, SpillEdge, DiskEdge, MemoryEdge, HexEdge };

using Where = ReceiveStore::Where;

// Looks at block i and the one after it, so i + 1 must be below blockCount, as edgeAt's loop
// ensures. SpillEdge takes any second block that is not on disk, while MemoryEdge wants both to be
// in Memory itself.
bool isEdge(const ReceiveStore &store, int i, Edge edge)
{
    const ReceiveStore::BlockInfo a = store.blockInfo(i);
    const ReceiveStore::BlockInfo b = store.blockInfo(i + 1);
    const bool text = a.kind == ReceiveStore::Kind::Latin1 && b.kind == a.kind;
    switch (edge) {
    case SpillEdge:
        return text && a.where == Where::Disk && b.where != Where::Disk;
    case DiskEdge:
        return text && a.where == Where::Disk && b.where == Where::Disk;
    case MemoryEdge:
        return text && a.where == Where::Memory && b.where == Where::Memory;
    case HexEdge:
        return a.kind == ReceiveStore::Kind::Hex && b.kind == a.kind;
    case NoEdge:
        break;
    }
    return false;
}

// Gives the offset of the first unit after the first edge that fits, or -1 when no two neighbours
// do.
qint64 edgeAt(const ReceiveStore &store, Edge edge)
{
    for (int i = 0; i + 1 < store.blockCount(); ++i) {
        if (isEdge(store, i, edge))
            return store.blockInfo(i + 1).start;
    }
    return -1;
}

} // namespace

// Old ASCII lines spilled, Latin-1, UTF-16 with a surrogate pair and hex bytes on disk too,
// and the newest lines in memory.
void TestReceiveText::initTestCase()
{
    QVERIFY(m_directory.isValid());
    // Budget and directory are set before the first append, so they hold for the oldest lines too.
    m_store.setMemoryBudget(kBudget);
    m_store.setSpillDirectory(m_directory.path());
    QVERIFY(appendLines(m_store, 100000, 20000));
    m_store.appendText(u"Ümlaut é\n中文 😀x\n"_qs);
    // A fixed seed gives the same bytes on each run. One and a half blocks' worth can't fit in one
    // hex block, which makes the edge that HexEdge looks for.
    QRandomGenerator random(7);
    QByteArray bytes(int(ReceiveStore::kHexBlockBytes * 3 / 2), Qt::Uninitialized);
    for (char &c : bytes)
        c = char(random.bounded(256));
    // Four bytes replace four, so the size stays as it was. They show as 4F 4B 0D 0A, which the
    // hex rows search for.
    bytes.replace(1000, 4, "OK\r\n");
    for (qsizetype at = 0; at < bytes.size(); at += 4096) {
        m_store.appendHex(
            QByteArrayView(bytes).sliced(at, std::min<qsizetype>(4096, bytes.size() - at)));
        QVERIFY(catchUp(m_store));
    }
    QVERIFY(appendLines(m_store, 200000, 20000));
    QTRY_VERIFY_WITH_TIMEOUT(spilled(m_store), kWaitMs);
    QCOMPARE(m_store.spillError(), 0);
    // A missing edge would come back as -1 in a later row, and its needle would be cut from the
    // wrong place.
    for (const Edge edge : {SpillEdge, DiskEdge, MemoryEdge, HexEdge})
        QVERIFY2(edgeAt(m_store, edge) > 0, "the history lacks an edge the tests need");
    // Copied only after the last append, since expected offsets and texts are worked out from it.
    m_text = m_store.text();
}

void TestReceiveText::shouldHandOverTheTextAsShown()
{
    const ReceiveText source(m_store.snapshot());
    QCOMPARE(source.length(), qint64(m_text.size()));
    int pieces = 0;
    QVERIFY2(readAll(source, 0, source.length(), &pieces) == m_text,
             "the whole differs from the store's text");
    // More pieces than blocks means that at least one block came in several parts.
    QVERIFY2(pieces > m_store.blockCount(), "Latin-1 and hex blocks are not cut into pieces");
    QRandomGenerator random(11);
    // Ranges start anywhere and run for up to 199999 units, clipped at the end, so they can cross
    // blocks of different kinds. A length of 0 can come up too and must read as empty text.
    for (int i = 0; i < 300; ++i) {
        const qint64 from = random.bounded(qint64(m_text.size()));
        const qint64 to = std::min<qint64>(m_text.size(), from + random.bounded(200000));
        QVERIFY2(readAll(source, from, to) == m_text.mid(from, to - from),
                 qPrintable(QStringLiteral("units [%1, %2)").arg(from).arg(to)));
    }
}

void TestReceiveText::shouldFindAcrossTheHistory_data()
{
    QTest::addColumn<QString>("text"); // empty: the units around the edge
    QTest::addColumn<int>("edge");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<int>("from");  // -1: the end
    QTest::addColumn<int>("start"); // -1: none; -2: where the whole text has it
    QTest::addColumn<bool>("wrapped");

    QTest::newRow("forward from the start")
        << u"line 100500"_qs << int(NoEdge) << true << false << true << 0 << -2 << false;
    QTest::newRow("forward past a match")
        << u"line 1005"_qs << int(NoEdge) << true << false << true << 12 * 503 << -2 << false;
    QTest::newRow("backward from the end")
        << u"line 1005"_qs << int(NoEdge) << true << true << true << -1 << -2 << false;
    // The search starts at 120 and the only match is at 0. The start is written out because
    // indexOf from 120 would not go round to it.
    QTest::newRow("round the end forward")
        << u"line 100000\n"_qs << int(NoEdge) << true << false << true << 12 * 10 << 0 << true;
    // -2 works here although the position is 120, since a backward row's expected start is looked
    // up from the end of the whole text.
    QTest::newRow("round the end backward")
        << u"line 219999\n"_qs << int(NoEdge) << true << true << true << 12 * 10 << -2 << true;
    QTest::newRow("none after, not going round")
        << u"line 100000\n"_qs << int(NoEdge) << true << false << false << 12 * 10 << -1 << false;
    QTest::newRow("another case, matching case")
        << u"LINE 100007"_qs << int(NoEdge) << true << false << true << 0 << -1 << false;
    QTest::newRow("another case, ignoring case")
        << u"LINE 100007"_qs << int(NoEdge) << false << false << true << 0 << 12 * 7 << false;
    QTest::newRow("Latin-1 in another case")
        << u"üMLAUT É"_qs << int(NoEdge) << false << false << true << 0 << -2 << false;
    QTest::newRow("across a line break")
        << u"100007\nline 100008"_qs << int(NoEdge) << true << false << true << 0 << -2 << false;
    QTest::newRow("a surrogate pair")
        << u"😀x"_qs << int(NoEdge) << true << false << true << 0 << -2 << false;
    // The text holds D83D DE00 x, so a plain search by units would find this needle. The start is
    // -1 because a match must not begin inside a pair.
    QTest::newRow("half a surrogate pair") << QString(QChar(0xDE00)) + u"x"_qs << int(NoEdge)
                                           << true << false << true << 0 << -1 << false;
    QTest::newRow("hex as shown") << u"4F 4B 0D 0A "_qs << int(NoEdge) << true << false << true << 0
                                  << -2 << false;
    QTest::newRow("hex in lower case")
        << u"4f 4b 0d"_qs << int(NoEdge) << false << false << true << 0 << -2 << false;
    QTest::newRow("hex not matching case")
        << u"4f 4b 0d"_qs << int(NoEdge) << true << false << true << 0 << -1 << false;
    QTest::newRow("across the spill's edge")
        << QString() << int(SpillEdge) << true << false << true << 0 << -2 << false;
    QTest::newRow("across the spill's edge, backward")
        << QString() << int(SpillEdge) << true << true << true << -1 << -2 << false;
    QTest::newRow("across blocks on disk")
        << QString() << int(DiskEdge) << true << false << true << 0 << -2 << false;
    QTest::newRow("across blocks in memory")
        << QString() << int(MemoryEdge) << false << false << true << 0 << -2 << false;
    QTest::newRow("across hex blocks")
        << QString() << int(HexEdge) << true << true << true << -1 << -2 << false;
    QTest::newRow("nowhere") << u"line 300000"_qs << int(NoEdge) << false << false << true << 0
                             << -1 << false;
}

void TestReceiveText::shouldFindAcrossTheHistory()
{
    QFETCH(QString, text);
    QFETCH(int, edge);
    QFETCH(bool, matchCase);
    QFETCH(bool, backward);
    QFETCH(bool, wrap);
    QFETCH(int, from);
    QFETCH(int, start);
    QFETCH(bool, wrapped);
    if (edge != NoEdge) {
        // Takes 12 units from each side of the edge. The needle must occur just once, or the
        // search could stop at another copy that crosses no edge.
        const qint64 at = edgeAt(m_store, Edge(edge));
        text = m_text.mid(at - kWindowUnits / 2, kWindowUnits);
        QCOMPARE(m_text.count(text), 1);
    }
    // A needle that m_text lacks stops the row here, so a negative start further down can only
    // come from a row that expects no match.
    if (start == -2) {
        const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
        start = int(backward ? m_text.lastIndexOf(text, -1, cs) : m_text.indexOf(text, from, cs));
        QVERIFY(start >= 0);
    }

    SearchQuery query;
    query.text = text;
    query.matchCase = matchCase;
    query.backward = backward;
    query.wrap = wrap;
    query.from = from < 0 ? m_text.size() : from;
    const SearchResult result = findText(ReceiveText(m_store.snapshot()), query);
    QCOMPARE(result.status, start < 0 ? SearchResult::NotFound : SearchResult::Found);
    QCOMPARE(result.start, qint64(start));
    QCOMPARE(result.length, start < 0 ? 0 : qint64(text.size()));
    QCOMPARE(result.wrapped, wrapped);
}

void TestReceiveText::shouldSayWhenASpilledPartCannotBeRead()
{
    const QString path = m_directory.filePath(QStringLiteral("spill"));
    // Opening creates the file before the store gets its path, and the handle stays open for the
    // cut later on.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    ReceiveStore::Options options = ReceiveStore::defaultOptions();
    options.memoryBudgetBytes = kBudget;
    options.spillPath = path;
    ReceiveStore store(options);
    QVERIFY(appendLines(store, 100000, 40000));
    QTRY_VERIFY_WITH_TIMEOUT(spilled(store), kWaitMs);
    // The writer must be done with the file before it is cut: a write that comes after the cut
    // puts its bytes back past a hole, and the hole reads as zeros, not as a failure.
    QTRY_VERIFY_WITH_TIMEOUT((store.takeWritten(), store.spillQueueBytes() == 0), kWaitMs);
    QCOMPARE(store.spillError(), 0);
    // The snapshot comes before the cut, so it describes blocks whose bytes then vanish from under
    // it.
    const ReceiveText source(store.snapshot());
    QVERIFY(file.resize(0));

    QCOMPARE(readAll(source, 0, source.length()), QStringLiteral("(unreadable)"));
    SearchQuery query;
    // The needle is the newest line, yet the search has to end in ReadFailed: passing over the
    // lost part could hide an earlier match.
    query.text = u"line 139999"_qs;
    QCOMPARE(findText(source, query).status, SearchResult::ReadFailed);
    // What is still in memory reads as ever.
    const qint64 last = store.blockInfo(store.blockCount() - 1).start;
    QCOMPARE(readAll(source, last, source.length()), store.mid(last, source.length() - last));
}

QTEST_GUILESS_MAIN(TestReceiveText)
#include "tst_receivetext.moc"
