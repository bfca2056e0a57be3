/*
 * Checks saved commands along three paths: a list written to JSON and parsed back, one entry
 * turned into the bytes to send, and edits to a QuickSendList. Bad documents are built by splicing
 * raw JSON into a frame that is otherwise right, so each row has one cause of refusal. An import
 * yields either entries or a refusal, and one bad entry refuses the whole file. Only the
 * file-reading test touches the disk, in a temporary folder of its own for each row.
 */
#include "core/send/quicksend.h"

#include "core/texts.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;

// Lets entries travel through the QVariant-based columns of the test tables.
Q_DECLARE_METATYPE(QuickSendEntry)
Q_DECLARE_METATYPE(QList<QuickSendEntry>)

namespace {

QuickSendEntry textEntry(const QString &name, const QString &text, LineEnd lineEnd)
{
    return {name, text, false, lineEnd};
}

// Leaves the line end at None; a row that needs a hex entry with another line end builds it with
// braces instead.
QuickSendEntry hexEntry(const QString &name, const QString &text)
{
    return {name, text, true, LineEnd::None};
}

// A file with the head right and the entries as given, in the file's own words.
QByteArray withEntries(const QByteArray &entries)
{
    // The entries go in as they are, unescaped, so a row can also pass something that is no list,
    // or a list with blanks after it.
    return R"({"format": "ostrel-quick-send", "version": 1, "entries": )" + entries + "}";
}

// The head must hold at least one member and no comma at its end, because a comma follows it here.
// The empty list after it is valid, which leaves the head as the only ground for refusal.
QByteArray withHead(const QByteArray &head)
{
    return "{" + head + R"(, "entries": []})";
}

} // namespace

// The saved commands: what each sends, the list's edits, and its file read back or refused.
class TestQuickSend : public QObject
{
    Q_OBJECT

private slots:
    void shouldGiveBackTheSameListThroughItsFile_data();
    void shouldGiveBackTheSameListThroughItsFile();
    void shouldRefuseTheFileWhole_data();
    void shouldRefuseTheFileWhole();
    void shouldReadTheFileOrSayWhyNot_data();
    void shouldReadTheFileOrSayWhyNot();
    void shouldSendWhatTheEntrySays_data();
    void shouldSendWhatTheEntrySays();
    void shouldKeepAtMostThirtyTwoEntriesInOrder();
    void shouldMoveAndReplaceOnlyEntriesThatExist();
};

void TestQuickSend::shouldGiveBackTheSameListThroughItsFile_data()
{
    QTest::addColumn<QList<QuickSendEntry>>("entries");
    QTest::newRow("empty") << QList<QuickSendEntry>{};
    QTest::newRow("each line end") << QList<QuickSendEntry>{
        textEntry("none", "AT", LineEnd::None), textEntry("cr", "AT", LineEnd::Cr),
        textEntry("lf", "AT", LineEnd::Lf), textEntry("crlf", "AT", LineEnd::CrLf)};
    // The second entry keeps CrLf although a hex entry sends no line end: the file must preserve
    // the field even where sending ignores it.
    QTest::newRow("hex") << QList<QuickSendEntry>{hexEntry("reset", "0x01, 0xFF 7e"),
                                                  {"kept line end", "AA55", true, LineEnd::CrLf}};
    QTest::newRow("chinese names") << QList<QuickSendEntry>{
        textEntry(u"复位"_qs, u"重启 板子"_qs, LineEnd::CrLf), hexEntry(u"读取😀"_qs, "A0")};
    // Covers a quote, a backslash, a tab, a newline and a control character. The second entry
    // shows that an empty text is allowed, unlike an empty name.
    QTest::newRow("characters JSON escapes")
        << QList<QuickSendEntry>{textEntry("q\"uote", "back\\slash\t\"x\"\n\x01", LineEnd::Lf),
                                 textEntry("empty text", "", LineEnd::CrLf)};
    // A list filled to the limit must still pass. Odd entries are hex and take 10 + i as their
    // text, which gives two digits and so one whole byte: 11 for the second entry, 41 for the
    // last. Even ones are text, so i % 4 is 0 or 2 there.
    QList<QuickSendEntry> full;
    for (int i = 0; i < QuickSendList::kMaxEntries; ++i)
        full.append(i % 2 ? hexEntry(QString::number(i), QString::number(10 + i))
                          : textEntry(u"命令%1"_qs.arg(i), u"AT+%1"_qs.arg(i), LineEnd(i % 4)));
    QTest::newRow("thirty-two") << full;
}

void TestQuickSend::shouldGiveBackTheSameListThroughItsFile()
{
    QFETCH(QList<QuickSendEntry>, entries);
    // Writer and parser are checked against each other here, not against a fixed text, so a change
    // of layout made in both still passes.
    const QuickSendImport back = parseQuickSendDocument(quickSendDocument(entries));
    QVERIFY2(back.entries, qPrintable(back.refusal));
    QCOMPARE(*back.entries, entries);
}

void TestQuickSend::shouldRefuseTheFileWhole_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("refusal");
    const QByteArray good = R"({"name": "a", "text": "b"})";
    // The text is 32 bytes long and breaks off where a member should follow, so the error is
    // placed at 33, one past the end. By the same count an empty file fails at 1.
    QTest::newRow("damaged") << QByteArray(R"({"format": "ostrel-quick-send", )")
                             << texts::quickSendNotJsonReason(33);
    QTest::newRow("empty file") << QByteArray() << texts::quickSendNotJsonReason(1);
    // Valid JSON that isn't an object is refused for its format, not as damaged.
    QTest::newRow("an array") << QByteArray("[]") << texts::kQuickSendOtherFormatReason;
    QTest::newRow("other format") << withHead(R"("format": "other", "version": 1)")
                                  << texts::kQuickSendOtherFormatReason;
    QTest::newRow("no format") << withHead(R"("version": 1)") << texts::kQuickSendOtherFormatReason;
    // Only a whole number above the known version counts as a future one, and the message names
    // both. Zero, a fraction, text or no version at all get the bad-version reason in the rows
    // below.
    QTest::newRow("future version") << withHead(R"("format": "ostrel-quick-send", "version": 2)")
                                    << texts::quickSendFutureVersionReason("2", 1);
    QTest::newRow("no version") << withHead(R"("format": "ostrel-quick-send")")
                                << texts::kQuickSendBadVersionReason;
    QTest::newRow("version zero") << withHead(R"("format": "ostrel-quick-send", "version": 0)")
                                  << texts::kQuickSendBadVersionReason;
    QTest::newRow("fractional version")
        << withHead(R"("format": "ostrel-quick-send", "version": 1.5)")
        << texts::kQuickSendBadVersionReason;
    QTest::newRow("version as text") << withHead(R"("format": "ostrel-quick-send", "version": "1")")
                                     << texts::kQuickSendBadVersionReason;
    QTest::newRow("no entries") << QByteArray(R"({"format": "ostrel-quick-send", "version": 1})")
                                << texts::kQuickSendNoEntriesReason;
    QTest::newRow("entries not a list") << withEntries("{}") << texts::kQuickSendNoEntriesReason;
    // One good entry, then 32 more from a loop that starts at 1, makes 33: the smallest list that
    // is too long.
    QByteArray many = "[" + good;
    for (int i = 1; i <= QuickSendList::kMaxEntries; ++i)
        many += "," + good;
    QTest::newRow("too many") << withEntries(many + "]") << texts::quickSendTooManyReason(33, 32);
    // Entries are numbered from 1 in the messages, so the bad one after a good one is entry 2.
    QTest::newRow("entry not an object")
        << withEntries("[" + good + R"(, "x"])") << texts::quickSendNotEntryReason(2);
    QTest::newRow("name a number") << withEntries(R"([{"name": 1, "text": "b"}])")
                                   << texts::quickSendFieldTypeReason(1, "name");
    // A missing name or text is refused with the same reason as one of the wrong type. The hex
    // flag and the line end may be left out, as the good entry above does.
    QTest::newRow("no text") << withEntries(R"([{"name": "a"}])")
                             << texts::quickSendFieldTypeReason(1, "text");
    QTest::newRow("hex as text") << withEntries(R"([{"name": "a", "text": "b", "hex": "yes"}])")
                                 << texts::quickSendFieldTypeReason(1, "hex");
    QTest::newRow("line end a number")
        << withEntries(R"([{"name": "a", "text": "b", "lineEnd": 2}])")
        << texts::quickSendFieldTypeReason(1, "lineEnd");
    QTest::newRow("unknown line end")
        << withEntries("[" + good + R"(, {"name": "a", "text": "b", "lineEnd": "CRCR"}])")
        << texts::quickSendLineEndReason(2, "CRCR");
    QTest::newRow("empty name") << withEntries(R"([{"name": "", "text": "b"}])")
                                << texts::quickSendEntryReason(1, texts::kQuickSendNoNameReason);
    QTest::newRow("blank name") << withEntries(R"([{"name": "  ", "text": "b"}])")
                                << texts::quickSendEntryReason(1, texts::kQuickSendNoNameReason);
    // Two positions meet here: 1 is the entry's number in the file, 2 is the place of G within
    // that entry's text.
    QTest::newRow("hex no list") << withEntries(R"([{"name": "a", "text": "0G", "hex": true}])")
                                 << texts::quickSendEntryReason(
                                        1, texts::kHexListNotDigitReason.arg(2).arg("G"));
    // One character past the limit. The text is ASCII, so bytes and characters agree in number.
    const QByteArray longText(kSendBoxMaxCharacters + 1, 'x');
    QTest::newRow("text longer than the send box")
        << withEntries(R"([{"name": "a", "text": ")" + longText + "\"}]")
        << texts::quickSendEntryReason(1, texts::quickSendTextTooLongReason(kSendBoxMaxCharacters));
    // Blanks after a value are valid JSON, so size is the only ground for refusal. The padding
    // alone equals the bound, and the head and the entry push the document past it.
    QTest::newRow("past the size bound")
        << withEntries("[" + good + "]" + QByteArray(kMaxQuickSendFileBytes, ' '))
        << texts::quickSendTooLargeReason(kMaxQuickSendFileBytes);
}

void TestQuickSend::shouldRefuseTheFileWhole()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, refusal);
    // The refusal must match in full and no entries may come back, not even the good ones that
    // stood before a bad one.
    const QuickSendImport result = parseQuickSendDocument(document);
    QVERIFY(!result.entries);
    QCOMPARE(result.refusal, refusal);
}

void TestQuickSend::shouldReadTheFileOrSayWhyNot_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("refusal");
    // An empty refusal means that the file must be read.
    QTest::newRow("a list") << quickSendDocument({textEntry("a", "b", LineEnd::Cr)}) << QString();
    QTest::newRow("no such file") << QByteArray() << texts::kReasonNotFound;
    // The content is no JSON either, yet the size is what must be reported, so the size check has
    // to come before parsing.
    QTest::newRow("far past the bound") << QByteArray(16 * kMaxQuickSendFileBytes, '{')
                                        << texts::quickSendTooLargeReason(kMaxQuickSendFileBytes);
}

void TestQuickSend::shouldReadTheFileOrSayWhyNot()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("list.json");
    // The block also closes the file at its end, which flushes what was written before
    // readQuickSendFile opens the same path.
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }
    const QuickSendImport result = readQuickSendFile(path);
    QCOMPARE(result.refusal, refusal);
    // Ties the two results together: entries are present exactly when there is no refusal.
    QCOMPARE(bool(result.entries), refusal.isEmpty());
}

void TestQuickSend::shouldSendWhatTheEntrySays_data()
{
    QTest::addColumn<QuickSendEntry>("entry");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("counted");
    const TextEncoding utf8 = TextEncoding::Utf8;
    QTest::newRow("text alone") << textEntry("a", "AT", LineEnd::None) << utf8 << QByteArray("AT")
                                << qint64(2);
    QTest::newRow("CR") << textEntry("a", "AT", LineEnd::Cr) << utf8 << QByteArray("AT\r")
                        << qint64(3);
    QTest::newRow("LF") << textEntry("a", "AT", LineEnd::Lf) << utf8 << QByteArray("AT\n")
                        << qint64(3);
    QTest::newRow("CR LF") << textEntry("a", "AT", LineEnd::CrLf) << utf8 << QByteArray("AT\r\n")
                           << qint64(4);
    QTest::newRow("the line end alone")
        << textEntry("a", "", LineEnd::CrLf) << utf8 << QByteArray("\r\n") << qint64(2);
    // The count is in characters, not bytes: two Chinese characters and the LF count 3, though 7
    // bytes go out.
    QTest::newRow("chinese in UTF-8") << textEntry("a", u"中文"_qs, LineEnd::Lf) << utf8
                                      << QByteArray("\xE4\xB8\xAD\xE6\x96\x87\n") << qint64(3);
    // Not every Qt build can encode GB18030, so the row exists only where the encoding is on
    // offer.
    if (availableTextEncodings().contains(TextEncoding::Gb18030))
        QTest::newRow("chinese in GB18030")
            << textEntry("a", u"中文"_qs, LineEnd::None) << TextEncoding::Gb18030
            << QByteArray("\xD6\xD0\xCE\xC4") << qint64(2);
    // One character, though it takes two UTF-16 units and four bytes in UTF-8.
    QTest::newRow("an emoji is one") << textEntry("a", u"😀"_qs, LineEnd::None) << utf8
                                     << QByteArray("\xF0\x9F\x98\x80") << qint64(1);
    // The entry asks for CrLf, but hex sends just the listed bytes, and the count is of those
    // bytes.
    QTest::newRow("hex, no line end") << QuickSendEntry{"a", "01 0xFF", true, LineEnd::CrLf} << utf8
                                      << QByteArray("\x01\xFF") << qint64(2);
}

void TestQuickSend::shouldSendWhatTheEntrySays()
{
    QFETCH(QuickSendEntry, entry);
    QFETCH(TextEncoding, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, counted);
    const std::optional<QuickSendOutput> output = quickSendOutput(entry, encoding);
    // Stops the test here when there is no output, before the optional is dereferenced below.
    QVERIFY(output);
    QCOMPARE(output->bytes, bytes);
    QCOMPARE(output->counted, counted);
}

void TestQuickSend::shouldKeepAtMostThirtyTwoEntriesInOrder()
{
    QuickSendList list;
    // Names run from 0 to 31, so a name tells where its entry was first put.
    for (int i = 0; i < QuickSendList::kMaxEntries; ++i)
        QVERIFY(list.add(textEntry(QString::number(i), "x", LineEnd::None)));
    QVERIFY(list.isFull());
    QVERIFY(!list.add(textEntry("one too many", "x", LineEnd::None)));
    QCOMPARE(list.size(), QuickSendList::kMaxEntries);
    QCOMPARE(list.entries().last().name, "31");

    // A copy of the full list grown to 33. Assigning it must fail and leave the old entries in
    // place, not cut the new ones to fit.
    QList<QuickSendEntry> tooMany = list.entries();
    tooMany.append(textEntry("33", "x", LineEnd::None));
    QVERIFY(!list.assign(tooMany));
    QCOMPARE(list.entries().last().name, "31");

    // Removing the first entry moves the others up by one and frees one place, which the next add
    // fills at the end.
    QVERIFY(list.remove(0));
    QCOMPARE(list.entries().first().name, "1");
    QVERIFY(list.add(textEntry("back", "x", LineEnd::None)));
    QCOMPARE(list.entries().last().name, "back");
}

void TestQuickSend::shouldMoveAndReplaceOnlyEntriesThatExist()
{
    QuickSendList list;
    QVERIFY(list.assign({textEntry("a", "1", LineEnd::None), textEntry("b", "2", LineEnd::None),
                         textEntry("c", "3", LineEnd::None)}));
    // Reads the list anew at each call, so one short string shows the order after every edit.
    const auto names = [&list] {
        QString all;
        for (const QuickSendEntry &entry : list.entries())
            all += entry.name;
        return all;
    };
    // Calls at and past both ends: the first can't go up, the last can't go down, and 3 and -1 are
    // no entries. Each must return false and leave abc as it was.
    QVERIFY(!list.moveUp(0));
    QVERIFY(!list.moveDown(2));
    QVERIFY(!list.moveUp(3));
    QVERIFY(!list.moveDown(-1));
    QVERIFY(!list.remove(3));
    QVERIFY(!list.replace(-1, textEntry("x", "", LineEnd::None)));
    QCOMPARE(names(), "abc");
    // Each move swaps an entry with its neighbour: abc becomes bac, then moving index 2 up gives
    // bca. Replacing index 1 then changes c to z in place.
    QVERIFY(list.moveDown(0));
    QCOMPARE(names(), "bac");
    QVERIFY(list.moveUp(2));
    QCOMPARE(names(), "bca");
    QVERIFY(list.replace(1, textEntry("z", "9", LineEnd::Lf)));
    QCOMPARE(names(), "bza");
    // The name alone wouldn't show that the other fields were replaced as well.
    QCOMPARE(list.entries().at(1).lineEnd, LineEnd::Lf);
}

QTEST_GUILESS_MAIN(TestQuickSend)
#include "tst_quicksend.moc"
