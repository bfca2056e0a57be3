/*
 * findText is run over hand-made, random and large texts, each handed over in pieces, and its
 * result is compared with a known offset or with QString's own search. Offsets count UTF-16 units
 * over the joined pieces. Two rules run through the rows: a forward search accepts a match that
 * starts at the position, while a backward one wants it to start before; and a match may not begin
 * or end inside a surrogate pair. The last test runs the search through TextSearch, which reports
 * by a signal.
 */
#include "core/search/textsearch.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

// Finding text in a history handed over in pieces: forward and backward from a position, round
// the end, with or without case, across the pieces' edges, and never half a surrogate pair.
class TestTextSearch : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a _data slot with the slot of the same name and runs that one once for each
    // row.
    void shouldFindTheMatchAsItLies_data();
    void shouldFindTheMatchAsItLies();
    void shouldAgreeWithAWholeStringSearchHoweverTheTextIsCut_data();
    void shouldAgreeWithAWholeStringSearchHoweverTheTextIsCut();
    void shouldStopWhenCancelledAndCountWhatItLookedAt();
    void shouldReportAPieceThatCannotBeRead();
    void shouldSearchOnAThreadOfItsOwn();
};

namespace {

// An upper limit, not a delay: the waits end as soon as the expected signal is counted.
constexpr int kWaitMs = 10000;

// A source whose read fails after handing over the first piece, as a spilled part that has gone.
class FailingSource : public TextSource
{
public:
    // Twice the ten units that read hands over, so the second half is what is missing.
    qint64 length() const override { return 20; }
    // The range asked for is ignored. With the needle 3 the taker can stop inside the piece, and
    // its false becomes a successful read; with x it asks for more, and the read fails.
    bool read(qint64, qint64, const std::function<bool(QStringView)> &take) const override
    {
        // Stopped by the taker within the first piece, it never comes to the missing part.
        return !take(u"0123456789"_qs);
    }
};

} // namespace

void TestTextSearch::shouldFindTheMatchAsItLies_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("start"); // -1: none
    QTest::addColumn<bool>("wrapped");

    const QString pair = u"😀"_qs; // D83D DE00
    // The halves on their own let rows cut a pair between pieces or search for just one half.
    const QString high(QChar(0xD83D));
    const QString low(QChar(0xDE00));
    QTest::newRow("within a piece") << QStringList{u"hello world"_qs} << u"world"_qs << true
                                    << false << qint64(0) << qint64(6) << false;
    QTest::newRow("across a piece edge")
        << QStringList{u"hel"_qs, u"lo wo"_qs, u"rld"_qs} << u"lo world"_qs << true << false
        << qint64(0) << qint64(3) << false;
    // The needle's 4 units are spread over four pieces, with an empty one in between that must not
    // end the search.
    QTest::newRow("across pieces shorter than it")
        << QStringList{u"ab"_qs, u"c"_qs, u"d"_qs, u""_qs, u"ef"_qs} << u"bcde"_qs << true << false
        << qint64(0) << qint64(1) << false;
    QTest::newRow("after the position") << QStringList{u"abc abc"_qs} << u"abc"_qs << true << false
                                        << qint64(1) << qint64(4) << false;
    // Going forward, the position itself counts: the match at 4 is found from 4 without going
    // round.
    QTest::newRow("at the position") << QStringList{u"abc abc"_qs} << u"abc"_qs << true << false
                                     << qint64(4) << qint64(4) << false;
    QTest::newRow("round the end") << QStringList{u"abc xyz"_qs} << u"abc"_qs << true << false
                                   << qint64(2) << qint64(0) << true;
    // Seven letters a come before the b. After a mismatch the search must move on by one unit, not
    // past all it had matched, or it would miss the start at 5.
    QTest::newRow("a repeated start") << QStringList{u"aaaa"_qs, u"aaab"_qs} << u"aab"_qs << true
                                      << false << qint64(0) << qint64(5) << false;
    // Matches start at 0, 4 and 8. The one at 8 is not before the position, so 4 is the answer.
    QTest::newRow("backward: the last before the position")
        << QStringList{u"abc abc abc"_qs} << u"abc"_qs << true << true << qint64(8) << qint64(4)
        << false;
    QTest::newRow("backward across a piece edge")
        << QStringList{u"ab"_qs, u"c ab"_qs, u"c"_qs} << u"abc"_qs << true << true << qint64(7)
        << qint64(4) << false;
    QTest::newRow("backward round the start") << QStringList{u"abc xyz abc"_qs} << u"abc"_qs << true
                                              << true << qint64(0) << qint64(8) << true;
    // The match at 3 starts at the position, not before it, so it is reached only by going round
    // and wrapped is true.
    QTest::newRow("backward, only the one at the position")
        << QStringList{u"xx abc"_qs} << u"abc"_qs << true << true << qint64(3) << qint64(3) << true;
    QTest::newRow("any case") << QStringList{u"Hello WORLD"_qs} << u"world"_qs << false << false
                              << qint64(0) << qint64(6) << false;
    QTest::newRow("match case") << QStringList{u"Hello WORLD world"_qs} << u"world"_qs << true
                                << false << qint64(0) << qint64(12) << false;
    // The needle has both σ and the final ς where the text has Σ. Lower-casing alone leaves those
    // two different; case folding makes all three equal.
    QTest::newRow("any case beyond ASCII") << QStringList{u"ΟΔΥΣ"_qs, u"ΣΈΑΣ"_qs} << u"οδυσσέας"_qs
                                           << false << false << qint64(0) << qint64(0) << false;
    // U+212A folds to a plain k, so even an ASCII needle can match text outside Latin-1.
    QTest::newRow("any case: the Kelvin sign") << QStringList{u"at 5\u212A now"_qs} << u"5k"_qs
                                               << false << false << qint64(0) << qint64(3) << false;
    // Each of these letters takes two units, so folding has to work on the whole code point, not
    // on its halves.
    QTest::newRow("any case beyond the first plane")
        << QStringList{u"x\U00010428y"_qs} << u"\U00010400Y"_qs << false << false << qint64(0)
        << qint64(1) << false;
    QTest::newRow("across a line break")
        << QStringList{u"first line\r"_qs, u"\nsecond"_qs} << u"line\r\nsec"_qs << true << false
        << qint64(0) << qint64(6) << false;
    QTest::newRow("no match") << QStringList{u"abcdef"_qs} << u"xyz"_qs << false << false
                              << qint64(3) << qint64(-1) << false;
    QTest::newRow("longer than the text")
        << QStringList{u"ab"_qs} << u"abc"_qs << true << false << qint64(0) << qint64(-1) << false;
    QTest::newRow("a pair whole") << QStringList{u"x"_qs + pair + u"y"_qs} << pair + u"y"_qs << true
                                  << false << qint64(0) << qint64(1) << false;
    QTest::newRow("a pair cut between pieces")
        << QStringList{u"x"_qs + high, low + u"y"_qs} << pair + u"y"_qs << false << false
        << qint64(0) << qint64(1) << false;
    // Units 0 and 1 equal the needle, but the next unit is the pair's other half, so the match
    // would end inside the pair.
    QTest::newRow("not the first half of a pair")
        << QStringList{u"a"_qs + pair + u"b"_qs} << u"a"_qs + high << true << false << qint64(0)
        << qint64(-1) << false;
    QTest::newRow("not the second half of a pair")
        << QStringList{u"a"_qs + pair + u"b"_qs} << low + u"b"_qs << false << false << qint64(0)
        << qint64(-1) << false;
    // The would-be match ends exactly with the first piece; only the first unit of the next one
    // shows that it splits a pair.
    QTest::newRow("not half a pair cut between pieces")
        << QStringList{u"a"_qs + high, low + u"b"_qs} << u"a"_qs + high << true << false
        << qint64(0) << qint64(-1) << false;
    // Here the deciding unit is the last one of the piece before. The position 5 also lies past
    // the text's 4 units, and the answer is still a plain NotFound.
    QTest::newRow("not the second half after a piece edge")
        << QStringList{u"a"_qs + high, low + u"b"_qs} << low + u"b"_qs << true << true << qint64(5)
        << qint64(-1) << false;
    // The high half is followed by b, not by a low half, so it belongs to no pair and may be
    // matched.
    QTest::newRow("a lone surrogate as a lone one")
        << QStringList{u"a"_qs + high + u"b"_qs + pair} << high + u"b"_qs << true << false
        << qint64(0) << qint64(1) << false;
    // No unit follows the last one, so the end of the text has to settle that this half stands
    // alone.
    QTest::newRow("a lone surrogate at the very end")
        << QStringList{u"a"_qs, high} << u"a"_qs + high << true << false << qint64(0) << qint64(0)
        << false;
}

void TestTextSearch::shouldFindTheMatchAsItLies()
{
    QFETCH(QStringList, pieces);
    QFETCH(QString, text);
    QFETCH(bool, matchCase);
    QFETCH(bool, backward);
    QFETCH(qint64, from);
    QFETCH(qint64, start);
    QFETCH(bool, wrapped);
    const TextPieces source(pieces);
    // wrap is left at its default, and the rows that expect wrapped need that default to go round.
    SearchQuery query;
    query.text = text;
    query.matchCase = matchCase;
    query.backward = backward;
    query.from = from;
    const SearchResult result = findText(source, query);
    QCOMPARE(result.start, start);
    QCOMPARE(result.status, start < 0 ? SearchResult::NotFound : SearchResult::Found);
    QCOMPARE(result.length, start < 0 ? 0 : text.size());
    QCOMPARE(result.wrapped, wrapped);
    // The same query without going round must find nothing; otherwise the match was within direct
    // reach and wrapped was wrong.
    if (wrapped) {
        query.wrap = false;
        QCOMPARE(findText(source, query).status, SearchResult::NotFound);
    }
}

void TestTextSearch::shouldAgreeWithAWholeStringSearchHoweverTheTextIsCut_data()
{
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("backward");
    QTest::newRow("forward, match case") << true << false;
    QTest::newRow("forward, any case") << false << false;
    QTest::newRow("backward, match case") << true << true;
    QTest::newRow("backward, any case") << false << true;
}

// A few letters in random runs, so that near misses and overlapping matches abound, cut at
// random, against Qt's search of the whole string.
void TestTextSearch::shouldAgreeWithAWholeStringSearchHoweverTheTextIsCut()
{
    QFETCH(bool, matchCase);
    QFETCH(bool, backward);
    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    QRandomGenerator random(22);
    for (int round = 0; round < 300; ++round) {
        QString whole;
        const int length = int(random.bounded(1, 400));
        for (int i = 0; i < length; ++i)
            whole += QChar(u"aAbB\n"[random.bounded(5)]);
        QStringList pieces;
        // A size of 0 adds an empty piece and leaves the offset where it was; mid clips the last
        // piece at the end of the text.
        for (qsizetype at = 0; at < whole.size();) {
            const qsizetype size = random.bounded(0, 40);
            pieces << whole.mid(at, size);
            at += size;
        }
        SearchQuery query;
        // Cut from the text itself, 1 to 4 units long or fewer at its very end, so the needle does
        // occur, though perhaps not on the searched side of the position.
        query.text = whole.mid(random.bounded(length), random.bounded(1, 5));
        if (random.bounded(4) == 0)
            query.text = u"abab"_qs;
        query.matchCase = matchCase;
        query.backward = backward;
        // indexOf and lastIndexOf don't go round, so the search they are compared with must not
        // either.
        query.wrap = false;
        query.from = random.bounded(length + 1);
        // lastIndexOf takes the highest start allowed, so a backward search from 8 compares with
        // 7. From 0 nothing can qualify, and passing -1 would make Qt begin at the end, so
        // expected then stays -1.
        qsizetype expected = -1;
        if (!backward)
            expected = whole.indexOf(query.text, query.from, cs);
        else if (query.from > 0)
            expected = whole.lastIndexOf(query.text, query.from - 1, cs);
        const SearchResult result = findText(TextPieces(pieces), query);
        QVERIFY2(result.start == expected,
                 qPrintable(u"%1 in %2 from %3: %4, not %5"_qs.arg(query.text, pieces.join(u'|'))
                                .arg(query.from)
                                .arg(result.start)
                                .arg(expected)));
    }
}

void TestTextSearch::shouldStopWhenCancelledAndCountWhatItLookedAt()
{
    // 64 pieces of 65536 units make 4194304 units without a single b, so the first search has to
    // go through all of them.
    QStringList pieces(64, QString(64 * 1024, u'a'));
    const TextPieces source(pieces);
    SearchQuery query;
    query.text = u"b"_qs;
    SearchProgress progress;
    QCOMPARE(findText(source, query, &progress).status, SearchResult::NotFound);
    QVERIFY(progress.done >= source.length());
    QVERIFY(progress.total >= progress.done);

    // A separate progress, because the first one already counts the whole text. With the flag set
    // before the start, the search must give up before it has looked at everything.
    SearchProgress cancelled;
    cancelled.cancelled = true;
    QCOMPARE(findText(source, query, &cancelled).status, SearchResult::Cancelled);
    QVERIFY(cancelled.done < source.length());
}

void TestTextSearch::shouldReportAPieceThatCannotBeRead()
{
    SearchQuery query;
    query.text = u"x"_qs;
    QCOMPARE(findText(FailingSource(), query).status, SearchResult::ReadFailed);
    // This match lies within the ten units that do arrive, so the missing part behind it must not
    // turn Found into a failure.
    query.text = u"3"_qs;
    QCOMPARE(findText(FailingSource(), query).status, SearchResult::Found);
}

void TestTextSearch::shouldSearchOnAThreadOfItsOwn()
{
    QStringList pieces(16, QString(1024 * 1024, u'a'));
    // The match starts at 16 * 1048576 = 16777216, behind all the filler, so the search has to
    // cover the whole text.
    pieces.last().append(u"needle"_qs);
    auto source = std::make_shared<TextPieces>(pieces);
    TextSearch search;
    QSignalSpy finished(&search, &TextSearch::finished);
    QVERIFY(finished.isValid());
    SearchQuery query;
    query.text = u"NEEDLE"_qs;
    search.start(source, query);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
    QVERIFY(!search.isRunning());
    const auto result = finished.at(0).at(0).value<SearchResult>();
    QCOMPARE(result.status, SearchResult::Found);
    QCOMPARE(result.start, source->length() - 6);

    // A search cancelled, or replaced by the next, never reports.
    search.start(source, query);
    // isRunning must be false as soon as cancel returns, with no turn of the event loop in
    // between.
    search.cancel();
    QVERIFY(!search.isRunning());
    // The new needle first fits at 5, which tells this result from the earlier query's 16777216.
    // Of the two starts, the second replaces the first at once.
    query.text = u"aaaa"_qs;
    query.from = 5;
    search.start(source, query);
    search.start(source, query);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kWaitMs);
    // A late report from the cancelled or the replaced search could come after the awaited one, so
    // the count is checked again after a pause.
    QTest::qWait(50);
    QCOMPARE(finished.size(), 2);
    QCOMPARE(finished.at(1).at(0).value<SearchResult>().start, 5);
}

QTEST_MAIN(TestTextSearch)
#include "tst_textsearch.moc"
