#include "widgets/sendline.h"

#include "core/send/hexlist.h"
#include "core/texts.h"
#include "widgets/sendbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

Q_DECLARE_METATYPE(ostrel::LineEnd)

// The send line: what Enter asks to send and count, what it refuses, and the recall and line
// end it shares with the send box.
class TestSendLine : public QObject
{
    Q_OBJECT

private slots:
    void shouldRequestTheBytesAndCount_data();
    void shouldRequestTheBytesAndCount();
    void shouldRefuseAHexListBesideTheLine_data();
    void shouldRefuseAHexListBesideTheLine();
    void shouldEmptyOnEnterAndBringTheTextBackOnUp();
    void shouldKeepTheTextWhenThePortIsClosed();
    void shouldShowALineEndChangedOnEitherSide();
};

namespace {

// A send line beside a send box, sharing its line end and recall as a window would.
struct Fixture
{
    SendBox box{QString()};
    SendLine line{box.lineEndSetting(), box.recall()};
    QSignalSpy requests{&line, &SendLine::sendRequested};

    Fixture()
    {
        line.setEncoding([] { return TextEncoding::Utf8; });
    }

    void type(const QString &text, int key = Qt::Key_Return)
    {
        // Typed as an input method would give it: key clicks carry only Latin-1.
        line.edit()->insert(text);
        QTest::keyClick(line.edit(), Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    }
};

} // namespace

void TestSendLine::shouldRequestTheBytesAndCount_data()
{
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("key");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("counted");
    const int enter = Qt::Key_Return;
    QTest::newRow("text, none") << LineEnd::None << false << "help" << enter << QByteArray("help")
                                << qint64(4);
    QTest::newRow("text, CR") << LineEnd::Cr << false << "help" << enter << QByteArray("help\r")
                              << qint64(5);
    QTest::newRow("text, LF") << LineEnd::Lf << false << "ls -l" << enter << QByteArray("ls -l\n")
                              << qint64(6);
    QTest::newRow("text, CR LF, keypad Enter")
        << LineEnd::CrLf << false << "help" << int(Qt::Key_Enter) << QByteArray("help\r\n")
        << qint64(6);
    QTest::newRow("text, CR LF, empty line")
        << LineEnd::CrLf << false << "" << enter << QByteArray("\r\n") << qint64(2);
    // Two characters, six bytes in UTF-8: the counter counts characters.
    QTest::newRow("text, CR LF, Chinese")
        << LineEnd::CrLf << false << u"你好"_qs << enter
        << QByteArray("\xE4\xBD\xA0\xE5\xA5\xBD\r\n") << qint64(4);
    QTest::newRow("hex, none") << LineEnd::None << true << "01 02 AB" << enter
                               << QByteArray("\x01\x02\xAB", 3) << qint64(3);
    QTest::newRow("hex, CR LF adds no line end")
        << LineEnd::CrLf << true << "0x01,0x02,0xAB" << enter << QByteArray("\x01\x02\xAB", 3)
        << qint64(3);
    QTest::newRow("hex, LF, run together")
        << LineEnd::Lf << true << "0102AB" << enter << QByteArray("\x01\x02\xAB", 3) << qint64(3);
}

void TestSendLine::shouldRequestTheBytesAndCount()
{
    QFETCH(LineEnd, lineEnd);
    QFETCH(bool, hex);
    QFETCH(QString, input);
    QFETCH(int, key);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, counted);
    Fixture f;
    f.box.setLineEnd(lineEnd);
    f.line.setHexMode(hex);
    f.type(input, key);
    QCOMPARE(f.requests.size(), 1);
    QCOMPARE(f.requests.at(0).at(0).toByteArray(), bytes);
    QCOMPARE(f.requests.at(0).at(1).toLongLong(), counted);
    QVERIFY(f.line.edit()->text().isEmpty());
}

void TestSendLine::shouldRefuseAHexListBesideTheLine_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("odd digits") << "01 2";
    QTest::newRow("no hex digit") << "01 GG";
    QTest::newRow("empty") << "";
    QTest::newRow("bare prefix") << "0x";
}

void TestSendLine::shouldRefuseAHexListBesideTheLine()
{
    QFETCH(QString, input);
    Fixture f;
    f.line.setHexMode(true);
    f.type(input);
    QCOMPARE(f.requests.size(), 0);
    QCOMPARE(f.line.edit()->text(), input);
    QCOMPARE(f.line.reason(), parseHexList(input).refusal);
    // An edit takes the reason away, as it speaks of the text before it.
    QTest::keyClicks(f.line.edit(), "1");
    QVERIFY(f.line.reason().isEmpty());
}

void TestSendLine::shouldEmptyOnEnterAndBringTheTextBackOnUp()
{
    Fixture f;
    f.type("help");
    f.type("ls -l");
    QVERIFY(f.line.edit()->text().isEmpty());
    QTest::keyClick(f.line.edit(), Qt::Key_Up);
    QCOMPARE(f.line.edit()->text(), QStringLiteral("ls -l"));
    QTest::keyClick(f.line.edit(), Qt::Key_Up);
    QCOMPARE(f.line.edit()->text(), QStringLiteral("help"));
    QTest::keyClick(f.line.edit(), Qt::Key_Down);
    QCOMPARE(f.line.edit()->text(), QStringLiteral("ls -l"));
    // The recall is the send box's, each stepping on its own: the box starts from the newest,
    // and gives back its own edited text, not the line's.
    f.box.setText(QStringLiteral("AT"));
    QTest::keyClick(&f.box, Qt::Key_Up);
    QCOMPARE(f.box.text(), QStringLiteral("ls -l"));
    QTest::keyClick(&f.box, Qt::Key_Down);
    QCOMPARE(f.box.text(), QStringLiteral("AT"));
    // A send from the line is the newest for the box too.
    f.line.edit()->clear();
    f.type("uname");
    QTest::keyClick(&f.box, Qt::Key_Up);
    QCOMPARE(f.box.text(), QStringLiteral("uname"));
}

void TestSendLine::shouldKeepTheTextWhenThePortIsClosed()
{
    Fixture f;
    connect(&f.line, &SendLine::sendRequested, &f.line, [&f] { f.line.refusePortClosed(); });
    f.type("help");
    QCOMPARE(f.requests.size(), 1);
    QCOMPARE(f.line.edit()->text(), QStringLiteral("help"));
    QCOMPARE(f.line.reason(), texts::kOpenPortFirstText);
    // Not sent, so not kept for recall.
    QCOMPARE(f.box.recall().size(), 0);
}

void TestSendLine::shouldShowALineEndChangedOnEitherSide()
{
    Fixture f;
    QCOMPARE(f.line.lineEndSelector()->currentText(), QStringLiteral("无"));
    f.box.setLineEnd(LineEnd::CrLf);
    QCOMPARE(f.line.lineEndSelector()->currentText(), QStringLiteral("CR LF"));
    f.line.lineEndSelector()->setCurrentIndex(2);
    QCOMPARE(f.line.lineEndSelector()->currentText(), QStringLiteral("LF"));
    QCOMPARE(f.box.lineEnd(), LineEnd::Lf);
}

QTEST_MAIN(TestSendLine)
#include "tst_sendline.moc"
