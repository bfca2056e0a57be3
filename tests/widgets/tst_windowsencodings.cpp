#include "core/text/textdecoder.h"
#include "widgets/encodingmenu.h"

#include <QMenu>
#include <QTest>

#include <windows.h>

using namespace ostrel;

Q_DECLARE_METATYPE(ostrel::TextEncoding)

// Text mode on Windows: the encodings the menus offer, and the ANSI code page (CP936 on Chinese
// Windows) and GB18030 (code page 54936) decoded through the system, a read at a time.
class TestWindowsEncodings : public QObject
{
    Q_OBJECT

private slots:
    void shouldOfferWhatTheSystemConverts();
    void shouldDecodeSplitAtEveryByte_data();
    void shouldDecodeSplitAtEveryByte();
    void shouldReplaceInvalidByteAtOnce_data();
    void shouldReplaceInvalidByteAtOnce();
    void shouldHandOverHeldBytesOnSwitch_data();
    void shouldHandOverHeldBytesOnSwitch();
    void shouldEncodeInTheCodePage_data();
    void shouldEncodeInTheCodePage();
};

namespace {

constexpr UINT kGbkCodePage = 936;
constexpr UINT kGb18030CodePage = 54936;

// Skips a row whose encoding this system can't give: CP936 rows need a Chinese ANSI code page.
bool skipUnlessConverts(TextEncoding encoding)
{
    if (encoding == TextEncoding::System && ::GetACP() != kGbkCodePage)
        return true;
    return encoding == TextEncoding::Gb18030 && !::IsValidCodePage(kGb18030CodePage);
}

#define SKIP_UNLESS_CONVERTS(encoding)                                                             \
    if (skipUnlessConverts(encoding))                                                              \
    QSKIP("this system lacks the code page: 936 for the system rows, 54936 for GB18030")

} // namespace

void TestWindowsEncodings::shouldOfferWhatTheSystemConverts()
{
    QMenu menu;
    QMenu *encodings = addEncodingMenu(&menu, TextEncoding::System, [](TextEncoding) {});
    QStringList offered;
    for (const QAction *action : encodings->actions())
        offered << action->text();
    // GB18030 wherever the system has code page 54936 (every Windows since Vista), and only
    // there: Wine 8 has none, and Qt here has no converter of its own.
    QStringList expected{QStringLiteral("系统默认"), QStringLiteral("UTF-8")};
    if (::IsValidCodePage(kGb18030CodePage))
        expected << QStringLiteral("GB18030");
    QCOMPARE(offered, expected);
    QVERIFY(encodings->actions().first()->isChecked());
}

void TestWindowsEncodings::shouldDecodeSplitAtEveryByte_data()
{
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("split");
    const QByteArray gbk("hello\r\n\xC4\xE3\xBA\xC3");
    const QByteArray gb18030("a\xC4\xE3\x95\x32\x82\x36");
    for (int split = 0; split <= gbk.size(); ++split) {
        QTest::addRow("system, split at %d", split)
            << TextEncoding::System << gbk << u"hello\r\n你好"_qs << split;
    }
    for (int split = 0; split <= gb18030.size(); ++split) {
        QTest::addRow("GB18030, split at %d", split)
            << TextEncoding::Gb18030 << gb18030 << u"a你𠀀"_qs << split;
    }
}

void TestWindowsEncodings::shouldDecodeSplitAtEveryByte()
{
    QFETCH(TextEncoding, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, split);
    SKIP_UNLESS_CONVERTS(encoding);
    TextDecoder decoder(encoding);
    qsizetype first = -1;
    qsizetype second = -1;
    QString decoded = decoder.decode(bytes.left(split), &first);
    decoded += decoder.decode(bytes.mid(split), &second);
    QCOMPARE(decoded, text);
    // A pair of surrogates is one character.
    QCOMPARE(first + second, qsizetype(text.toUcs4().size()));
    QCOMPARE(decoder.takePending(), QByteArray());
}

void TestWindowsEncodings::shouldReplaceInvalidByteAtOnce_data()
{
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("held");
    const QString r(QChar(0xFFFD));
    for (const TextEncoding e : {TextEncoding::System, TextEncoding::Gb18030}) {
        const char *name = e == TextEncoding::System ? "system" : "GB18030";
        const auto row = [&](const char *what) -> QTestData & {
            return QTest::addRow("%s, %s", name, what);
        };
        // A lead byte whose next byte is no trail shows at once, and the next byte as itself.
        row("lead then LF") << e << QByteArray("\xC4\n") << r + u"\n"_qs << QByteArray();
        row("lead then 7F") << e << QByteArray("\xA1\x7F") << r + u"\x7F"_qs << QByteArray();
        // Only a real start of a character waits.
        row("lead waits") << e << QByteArray("ab\xC4") << u"ab"_qs << QByteArray("\xC4");
    }
    const TextEncoding g = TextEncoding::Gb18030;
    // CP936 maps every single byte; GB18030 no 80 or FF.
    QTest::newRow("GB18030, FF") << g << QByteArray("a\xFF") << u"a"_qs + r << QByteArray();
    QTest::newRow("GB18030, four-byte broken at the third")
        << g << QByteArray("\x81\x30 ") << r + u"0 "_qs << QByteArray();
    QTest::newRow("GB18030, three of four wait")
        << g << QByteArray("\x90\x30\x81") << QString() << QByteArray("\x90\x30\x81");
}

void TestWindowsEncodings::shouldReplaceInvalidByteAtOnce()
{
    QFETCH(TextEncoding, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QByteArray, held);
    SKIP_UNLESS_CONVERTS(encoding);
    TextDecoder decoder(encoding);
    qsizetype characters = -1;
    QCOMPARE(decoder.decode(bytes, &characters), text);
    QCOMPARE(characters, qsizetype(text.toUcs4().size()));
    QCOMPARE(decoder.takePending(), held);
}

void TestWindowsEncodings::shouldHandOverHeldBytesOnSwitch_data()
{
    QTest::addColumn<TextEncoding>("from");
    QTest::addColumn<TextEncoding>("to");
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<QByteArray>("later");
    QTest::addColumn<QString>("text");
    // C4 waits for its trail in CP936; in UTF-8, C4 80 is Ā.
    QTest::newRow("system to UTF-8") << TextEncoding::System << TextEncoding::Utf8
                                     << QByteArray("\xC4") << QByteArray("\x80") << u"Ā"_qs;
    // E4 BD waits for its last byte in UTF-8; in CP936 the two are 浣, whole at once.
    QTest::newRow("UTF-8 to system") << TextEncoding::Utf8 << TextEncoding::System
                                     << QByteArray("\xE4\xBD") << QByteArray() << u"浣"_qs;
    QTest::newRow("system to GB18030") << TextEncoding::System << TextEncoding::Gb18030
                                       << QByteArray("\xC4") << QByteArray("\xE3") << u"你"_qs;
}

void TestWindowsEncodings::shouldHandOverHeldBytesOnSwitch()
{
    QFETCH(TextEncoding, from);
    QFETCH(TextEncoding, to);
    QFETCH(QByteArray, held);
    QFETCH(QByteArray, later);
    QFETCH(QString, text);
    SKIP_UNLESS_CONVERTS(from);
    SKIP_UNLESS_CONVERTS(to);
    TextDecoder decoder(from);
    QCOMPARE(decoder.decode("x" + held), u"x"_qs);
    decoder.setEncoding(to);
    QCOMPARE(decoder.pendingDecodes(), later.isEmpty());
    QCOMPARE(decoder.decode(later), text);
    QCOMPARE(decoder.takePending(), QByteArray());
}

void TestWindowsEncodings::shouldEncodeInTheCodePage_data()
{
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("system, 你好：")
        << TextEncoding::System << u"你好："_qs << QByteArray("\xC4\xE3\xBA\xC3\xA3\xBA");
    QTest::newRow("GB18030, outside the BMP")
        << TextEncoding::Gb18030 << u"a𠀀"_qs << QByteArray("a\x95\x32\x82\x36");
    QTest::newRow("GB18030, lone high surrogate")
        << TextEncoding::Gb18030 << u"a"_qs + QChar(0xD83D) << QByteArray("a\x84\x31\xA4\x37");
}

void TestWindowsEncodings::shouldEncodeInTheCodePage()
{
    QFETCH(TextEncoding, encoding);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    SKIP_UNLESS_CONVERTS(encoding);
    QCOMPARE(encodeText(text, encoding), bytes);
    QCOMPARE(encodeText(u"z"_qs, encoding), QByteArray("z"));
}

QTEST_MAIN(TestWindowsEncodings)
#include "tst_windowsencodings.moc"
