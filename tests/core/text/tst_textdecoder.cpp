#include "core/text/textdecoder.h"

#include <QStringEncoder>
#include <QTest>

using namespace ostrel;

Q_DECLARE_METATYPE(ostrel::TextEncoding)

// Decoding received bytes a read at a time, and encoding what is sent, in every encoding.
class TestTextDecoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void shouldDecodeCharacterSplitAtEveryByte_data();
    void shouldDecodeCharacterSplitAtEveryByte();
    void shouldKeepByteOrderMarkAtStartOfRead();
    void shouldReplaceInvalidSequenceAtOnce_data();
    void shouldReplaceInvalidSequenceAtOnce();
    void shouldHandOverHeldBytesOnEncodingSwitch_data();
    void shouldHandOverHeldBytesOnEncodingSwitch();
    void shouldEncodeEachTextOnItsOwn_data();
    void shouldEncodeEachTextOnItsOwn();
};

namespace {

// 你好 and ： as each encoding writes them.
QByteArray nihao(TextEncoding encoding)
{
    return encoding == TextEncoding::Gb18030 ? QByteArray("\xC4\xE3\xBA\xC3")
                                             : QByteArray("\xE4\xBD\xA0\xE5\xA5\xBD");
}

void addEncodingColumn()
{
    QTest::addColumn<TextEncoding>("encoding");
}

bool systemIsUtf8()
{
    return QByteArray(QStringEncoder(QStringConverter::System).encode(u"你"_qs)) == "\xE4\xBD\xA0";
}

// The three encodings, each as a row, with the name as its tag prefix.
const QList<QPair<const char *, TextEncoding>> kEncodings = {
    {"system", TextEncoding::System},
    {"UTF-8", TextEncoding::Utf8},
    {"GB18030", TextEncoding::Gb18030},
};

} // namespace

void TestTextDecoder::initTestCase()
{
#ifdef Q_OS_LINUX
    // Debian's Qt converts GB18030 through ICU, so its rows run here; a Qt without ICU (as the
    // Windows build's) leaves GB18030 out of the menus, and its rows are skipped there.
    QVERIFY(availableTextEncodings().contains(TextEncoding::Gb18030));
#endif
}

void TestTextDecoder::init()
{
    const QByteArray tag = QTest::currentDataTag();
    if (tag.contains("GB18030") && !availableTextEncodings().contains(TextEncoding::Gb18030))
        QSKIP("this Qt has no GB18030 converter, so the encoding menus leave it out");
    // The system rows take the system's encoding to be UTF-8, as it is on Linux; a Windows code
    // page such as CP936 keeps its own state, which the other rows test.
    if (tag.contains("system") && !systemIsUtf8())
        QSKIP("the system's encoding here is not UTF-8");
}

void TestTextDecoder::shouldDecodeCharacterSplitAtEveryByte_data()
{
    addEncodingColumn();
    QTest::addColumn<int>("split");
    for (const auto &[name, encoding] : kEncodings) {
        for (int split = 0; split <= nihao(encoding).size(); ++split)
            QTest::addRow("%s, split at %d", name, split) << encoding << split;
    }
}

void TestTextDecoder::shouldDecodeCharacterSplitAtEveryByte()
{
    QFETCH(TextEncoding, encoding);
    QFETCH(int, split);
    const QByteArray bytes = nihao(encoding);
    TextDecoder decoder(encoding);
    qsizetype first = -1;
    qsizetype second = -1;
    QString text = decoder.decode(bytes.left(split), &first);
    text += decoder.decode(bytes.mid(split), &second);
    QCOMPARE(text, u"你好"_qs);
    QCOMPARE(first + second, 2);
    QCOMPARE(decoder.takePending(), QByteArray());
}

void TestTextDecoder::shouldKeepByteOrderMarkAtStartOfRead()
{
    // On a serial line a byte-order mark is data like any other, wherever a read begins.
    for (const TextEncoding encoding : {TextEncoding::System, TextEncoding::Utf8}) {
        if (encoding == TextEncoding::System && !systemIsUtf8())
            continue; // a Windows code page reads those bytes as its own characters
        TextDecoder decoder(encoding);
        qsizetype characters = 0;
        QCOMPARE(decoder.decode("A", &characters), QStringLiteral("A"));
        QCOMPARE(characters, 1);
        QCOMPARE(decoder.decode("\xEF\xBB\xBF"
                                "B",
                                &characters),
                 QStringLiteral("\uFEFFB"));
        QCOMPARE(characters, 2);
        QCOMPARE(decoder.decode("\xEF\xBB\xBF", &characters), QStringLiteral("\uFEFF"));
    }
}

void TestTextDecoder::shouldReplaceInvalidSequenceAtOnce_data()
{
    addEncodingColumn();
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("held");

    const QString r(QChar(0xFFFD));
    for (const auto &[name, encoding] : kEncodings) {
        if (encoding == TextEncoding::Gb18030)
            continue;
        const auto row = [&](const char *what) -> QTestData & {
            return QTest::addRow("%s, %s", name, what);
        };
        // Bytes that no continuation can make valid show at once.
        row("F5") << encoding << QByteArray("ab\xF5") << u"ab"_qs + r << QByteArray();
        row("FF") << encoding << QByteArray("\xFF") << r << QByteArray();
        row("C0") << encoding << QByteArray("\xC0") << r << QByteArray();
        row("C1") << encoding << QByteArray("\xC1") << r << QByteArray();
        row("stray continuation") << encoding << QByteArray("\x80") << r << QByteArray();
        row("overlong E0 80") << encoding << QByteArray("\xE0\x80") << r + r << QByteArray();
        row("surrogate ED A0") << encoding << QByteArray("\xED\xA0") << r + r << QByteArray();
        row("overlong F0 80") << encoding << QByteArray("\xF0\x80") << r + r << QByteArray();
        row("past U+10FFFF F4 90") << encoding << QByteArray("\xF4\x90") << r + r << QByteArray();
        row("lead then ASCII") << encoding << QByteArray("\xE4\xB8x") << r + u"x"_qs
                               << QByteArray();
        // Only a real prefix of a character waits.
        row("E0 waits") << encoding << QByteArray("a\xE0") << u"a"_qs << QByteArray("\xE0");
        row("E0 A0 waits") << encoding << QByteArray("a\xE0\xA0") << u"a"_qs
                           << QByteArray("\xE0\xA0");
        row("F4 8F BF waits") << encoding << QByteArray("\xF4\x8F\xBF") << QString()
                              << QByteArray("\xF4\x8F\xBF");
    }
    const auto gb = [](const char *what) -> QTestData & {
        return QTest::addRow("GB18030, %s", what);
    };
    const TextEncoding g = TextEncoding::Gb18030;
    gb("80") << g << QByteArray("a\x80") << u"a"_qs + r << QByteArray();
    gb("FF") << g << QByteArray("\xFF") << r << QByteArray();
    gb("lead then blank") << g << QByteArray("\x81 ") << r + u" "_qs << QByteArray();
    gb("lead then 7F") << g << QByteArray("\xA1\x7F") << r + u"\x7F"_qs << QByteArray();
    gb("four-byte broken at the third")
        << g << QByteArray("\x81\x30 ") << r + u"0 "_qs << QByteArray();
    gb("four-byte broken at the fourth")
        << g << QByteArray("\x81\x30\x81 ") << r + u"0"_qs + r + u" "_qs << QByteArray();
    gb("lead waits") << g << QByteArray("a\xC4") << u"a"_qs << QByteArray("\xC4");
    gb("three of four wait") << g << QByteArray("\x90\x30\x81") << QString()
                             << QByteArray("\x90\x30\x81");
    gb("four-byte outside the BMP")
        << g << QByteArray("\x90\x30\x81\x30") << u"𐀀"_qs << QByteArray();
}

void TestTextDecoder::shouldReplaceInvalidSequenceAtOnce()
{
    QFETCH(TextEncoding, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QByteArray, held);
    TextDecoder decoder(encoding);
    qsizetype characters = -1;
    QCOMPARE(decoder.decode(bytes, &characters), text);
    // Each replacement is one character, and a pair is one too.
    qsizetype expected = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++expected)
        i += text[i].isHighSurrogate() ? 1 : 0;
    QCOMPARE(characters, expected);
    QCOMPARE(decoder.takePending(), held);
}

void TestTextDecoder::shouldHandOverHeldBytesOnEncodingSwitch_data()
{
    QTest::addColumn<TextEncoding>("from");
    QTest::addColumn<TextEncoding>("to");
    for (const auto &[fromName, from] : kEncodings) {
        for (const auto &[toName, to] : kEncodings)
            QTest::addRow("%s to %s", fromName, toName) << from << to;
    }
}

void TestTextDecoder::shouldHandOverHeldBytesOnEncodingSwitch()
{
    QFETCH(TextEncoding, from);
    QFETCH(TextEncoding, to);
    // The first byte of 你 in the old encoding is held when the switch comes.
    const QByteArray first = nihao(from).left(1);
    const QByteArray later = nihao(to);
    TextDecoder decoder(from);
    QCOMPARE(decoder.decode("x" + first), QStringLiteral("x"));
    decoder.setEncoding(to);
    QCOMPARE(decoder.encoding(), to);

    // The held byte is read in the new encoding, ahead of what comes next: nothing is lost.
    TextDecoder whole(to);
    QCOMPARE(decoder.decode(later), whole.decode(first + later));
    QCOMPARE(decoder.takePending(), whole.takePending());

    // And a switch to binary hands it over raw.
    TextDecoder again(from);
    (void)again.decode(first);
    again.setEncoding(to);
    QCOMPARE(again.takePending(), first);
}

void TestTextDecoder::shouldEncodeEachTextOnItsOwn_data()
{
    addEncodingColumn();
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    const QString high(QChar(0xD83D));
    const QString low(QChar(0xDE00));
    const QByteArray utf8Replacement("\xEF\xBF\xBD");
    const QByteArray gbReplacement("\x84\x31\xA4\x37");
    for (const auto &[name, encoding] : kEncodings) {
        const bool gb = encoding == TextEncoding::Gb18030;
        const QByteArray replacement = gb ? gbReplacement : utf8Replacement;
        QTest::addRow("%s, full-width colon", name)
            << encoding << u"："_qs << (gb ? QByteArray("\xA3\xBA") : QByteArray("\xEF\xBC\x9A"));
        QTest::addRow("%s, 你好", name) << encoding << u"你好"_qs << nihao(encoding);
        QTest::addRow("%s, lone high surrogate at the end", name)
            << encoding << u"a"_qs + high << "a" + replacement;
        QTest::addRow("%s, lone low surrogate at the start", name)
            << encoding << low + u"b"_qs << replacement + "b";
        QTest::addRow("%s, a whole pair", name)
            << encoding << high + low
            << (gb ? QByteArray("\x94\x39\xFC\x36") : QByteArray("\xF0\x9F\x98\x80"));
    }
}

void TestTextDecoder::shouldEncodeEachTextOnItsOwn()
{
    QFETCH(TextEncoding, encoding);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(encodeText(text, encoding), bytes);
    // Nothing of one text is left to go out with the next.
    QCOMPARE(encodeText(u"z"_qs, encoding), QByteArray("z"));
}

QTEST_APPLESS_MAIN(TestTextDecoder)
#include "tst_textdecoder.moc"
