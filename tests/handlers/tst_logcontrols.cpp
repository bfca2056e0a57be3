#include "terminalfixture.h"

#include "core/files/systemreason.h"
#include "core/text/hexrender.h"
#include "handlers/logcontrols.h"
#include "widgets/combobox.h"
#include "widgets/receive/receivebox.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

using namespace ostrel;

// The running log from the receive box's menu: the bytes the board sent, byte for byte, in a
// file that grows while data arrives, until the user, the port or the program ends it.
class TestLogControls : public QObject
{
    Q_OBJECT
private slots:
    void shouldLogTheBytesAsTheyCameInEitherMode_data();
    void shouldLogTheBytesAsTheyCameInEitherMode();
    void shouldStopWhenUncheckedAndAppendWhenStartedAgain();
    void shouldStopWhenThePortCloses_data();
    void shouldStopWhenThePortCloses();
    void shouldWriteEverythingWhenTheProgramEnds();
    void shouldStopWithOneMessageAndKeepTheBoxWhenTheFileFails();
    void shouldStartNothingWithoutAUsableFile_data();
    void shouldStartNothingWithoutAUsableFile();
};

namespace {

constexpr int kWaitMs = 10000;

// The receive box's menu, opened as a right click would, with its log entry. The menu goes with
// the guard.
struct LogEntry
{
    std::unique_ptr<QMenu> menu;
    QAction *action = nullptr;

    explicit LogEntry(ReceiveBox &box)
    {
        const QPoint at(4, 4);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, box.viewport()->mapToGlobal(at));
        QApplication::sendEvent(box.viewport(), &event);
        action = box.findChild<QAction *>(QStringLiteral("logToFile"));
        if (action)
            menu.reset(qobject_cast<QMenu *>(action->parent()));
    }
};

struct Logging : TerminalFixture
{
    QTemporaryDir dir;
    QString chosen; // what the file question answers
    QStringList suggestions;

    Logging()
    {
        controls().setPathChooser([this](const QString &suggested) {
            suggestions << suggested;
            return chosen;
        });
    }

    LogControls &controls() const { return *form().findChild<LogControls *>(); }
    ReceiveBox &box() const { return *form().text1(); }
    QString path() const { return dir.filePath(u"接收日志.txt"_qs); }

    // Checks or unchecks the menu entry, as a click on it would; false if it is missing or
    // already so.
    [[nodiscard]] bool setEntry(bool on) const
    {
        const LogEntry entry(box());
        if (!entry.action || entry.action->isChecked() == on)
            return false;
        entry.action->trigger();
        // What the entry does runs once its menu has closed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return true;
    }
    [[nodiscard]] bool startLog(const QString &file)
    {
        chosen = file;
        return setEntry(true) && controls().isLogging();
    }
};

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a board may send that no display keeps as it was: invalid UTF-8, NUL, line ends of
// every kind, and a character split between two reads.
const QByteArray kAwkward = QByteArray("ok\r\n\x00\x01 bad \xC3\x28 \xFF\xFE\r", 17)
                            + QByteArray("\xE4\xBD\xA0\xE5") + QByteArray("\xA5\xBD\n\x7F\x80");

} // namespace

void TestLogControls::shouldLogTheBytesAsTheyCameInEitherMode_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("switchMidCharacter");
    QTest::newRow("text mode") << false << false;
    QTest::newRow("hex mode") << true << false;
    // The start of 你 is held for text mode, then shown as hex after the switch: once on the
    // line, once in the log.
    QTest::newRow("switched to hex inside a character") << false << true;
}

void TestLogControls::shouldLogTheBytesAsTheyCameInEitherMode()
{
    QFETCH(bool, hex);
    QFETCH(bool, switchMidCharacter);
    Logging t;
    QVERIFY(t.openPort());
    if (hex)
        t.form().option1()->click();
    QVERIFY(t.startLog(t.path()));
    QCOMPARE(t.suggestions.size(), 1);
    QVERIFY2(QRegularExpression(u"^接收日志-\\d{8}-\\d{6}\\.txt$"_qs)
                 .match(t.suggestions.first())
                 .hasMatch(),
             qPrintable(t.suggestions.first()));
    {
        const LogEntry entry(t.box());
        QVERIFY(entry.action->isChecked());
        QCOMPARE(entry.action->text(),
                 u"记录到文件：%1"_qs.arg(QDir::toNativeSeparators(t.path())));
    }
    // In pieces, each its own read, split inside characters.
    QByteArray sent;
    for (const int cut : {3, 9, 14, 21, 22, int(kAwkward.size())}) {
        QVERIFY(t.pty.write(kAwkward.mid(sent.size(), cut - sent.size())));
        sent = kAwkward.left(cut);
        QTRY_COMPARE_WITH_TIMEOUT(contents(t.path()), sent, kWaitMs);
        if (switchMidCharacter && cut == 22) // inside 你好's second character
            t.form().option1()->click();
    }
    if (hex)
        QCOMPARE(t.box().text(), renderHex(kAwkward));
    QVERIFY(t.controls().isLogging());
    QVERIFY(t.messages.messages.isEmpty());
}

void TestLogControls::shouldStopWhenUncheckedAndAppendWhenStartedAgain()
{
    Logging t;
    {
        QFile earlier(t.path());
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier\n");
    }
    QVERIFY(t.openPort());
    QVERIFY(t.startLog(t.path()));
    QVERIFY(t.pty.write("one\n"));
    QTRY_COMPARE_WITH_TIMEOUT(t.box().text(), u"one\n"_qs, kWaitMs);
    QVERIFY(t.setEntry(false));
    QVERIFY(!t.controls().isLogging());
    // The writer writes what waited on its own, after the stop has returned.
    QTRY_COMPARE_WITH_TIMEOUT(contents(t.path()), QByteArray("earlier\none\n"), kWaitMs);
    QCOMPARE(LogEntry(t.box()).action->text(), u"记录到文件…"_qs);

    QVERIFY(t.pty.write("unlogged\n"));
    QTRY_COMPARE_WITH_TIMEOUT(t.box().text(), u"one\nunlogged\n"_qs, kWaitMs);
    QVERIFY(t.startLog(t.path()));
    QVERIFY(t.pty.write("three\n"));
    QTRY_COMPARE_WITH_TIMEOUT(contents(t.path()), QByteArray("earlier\none\nthree\n"), kWaitMs);
    QVERIFY(t.messages.messages.isEmpty());
}

void TestLogControls::shouldStopWhenThePortCloses_data()
{
    QTest::addColumn<bool>("byButton"); // otherwise by choosing another port
    QTest::newRow("closed by its button") << true;
    QTest::newRow("another port chosen") << false;
}

void TestLogControls::shouldStopWhenThePortCloses()
{
    QFETCH(bool, byButton);
    Logging t;
    QVERIFY(t.openPort());
    QVERIFY(t.startLog(t.path()));
    QVERIFY(t.pty.write("before"));
    QTRY_COMPARE_WITH_TIMEOUT(contents(t.path()), QByteArray("before"), kWaitMs);
    if (byButton) {
        t.form().command5()->click();
    } else {
        t.form().combo1()->setCurrentIndex(1);
        emit t.form().combo1()->activated(1);
        t.form().combo1()->setCurrentIndex(0);
        emit t.form().combo1()->activated(0);
    }
    QVERIFY(!t.comm().portOpen());
    QVERIFY(!t.controls().isLogging());
    QVERIFY(!LogEntry(t.box()).action->isChecked());

    QVERIFY(t.openPort());
    QVERIFY(t.pty.write("after"));
    QTRY_COMPARE_WITH_TIMEOUT(t.box().text(), u"beforeafter"_qs, kWaitMs);
    QTest::qWait(100);
    QCOMPARE(contents(t.path()), QByteArray("before"));
}

void TestLogControls::shouldWriteEverythingWhenTheProgramEnds()
{
    Logging t;
    QVERIFY(t.openPort());
    t.form().option1()->click();
    QVERIFY(t.startLog(t.path()));
    QByteArray sent(4 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < sent.size(); ++i)
        sent[i] = char((i * 7919) >> 3);
    QVERIFY(t.pty.write(sent));
    QTRY_COMPARE_WITH_TIMEOUT(t.box().length(), 3 * sent.size(), kWaitMs);
    t.terminal.reset();
    // The writer goes on to the end without the log; the program's end gives it a moment.
    QTRY_COMPARE_WITH_TIMEOUT(contents(t.path()), sent, kWaitMs);
}

void TestLogControls::shouldStopWithOneMessageAndKeepTheBoxWhenTheFileFails()
{
#ifndef Q_OS_LINUX
    QSKIP("Needs a device that is always full.");
#endif
    Logging t;
    QVERIFY(t.openPort());
    QVERIFY(t.startLog(u"/dev/full"_qs));
    QString shown;
    for (int i = 0; i < 20; ++i) {
        const QByteArray line = QByteArray::number(i) + " \xE4\xBD\xA0\n";
        QVERIFY(t.pty.write(line));
        shown += QString::fromUtf8(line);
        QTRY_COMPARE_WITH_TIMEOUT(t.box().text(), shown, kWaitMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!t.controls().isLogging(), kWaitMs);
    QTest::qWait(100);
    QCOMPARE(t.messages.texts(), QStringList(u"写入记录文件失败，记录已停止"_qs));
    const Message &message = t.messages.messages.first();
    QCOMPARE(message.informativeText, u"/dev/full："_qs + systemReason(ENOSPC));
    QCOMPARE(message.icon, QMessageBox::Warning);
    QVERIFY(!LogEntry(t.box()).action->isChecked());
    QCOMPARE(t.box().text(), shown);
}

void TestLogControls::shouldStartNothingWithoutAUsableFile_data()
{
    QTest::addColumn<bool>("declined"); // otherwise the file is in a folder that isn't there
    QTest::newRow("question declined") << true;
    QTest::newRow("file that can't be opened") << false;
}

void TestLogControls::shouldStartNothingWithoutAUsableFile()
{
    QFETCH(bool, declined);
    Logging t;
    QVERIFY(t.openPort());
    const QString path = t.dir.filePath(u"missing/log.txt"_qs);
    t.chosen = declined ? QString() : path;
    QVERIFY(t.setEntry(true));
    QVERIFY(!t.controls().isLogging());
    QVERIFY(!LogEntry(t.box()).action->isChecked());
    if (declined) {
        QVERIFY(t.messages.messages.isEmpty());
    } else {
        QCOMPARE(t.messages.texts(), QStringList(u"无法记录到文件"_qs));
        QCOMPARE(t.messages.messages.first().informativeText,
                 QDir::toNativeSeparators(path) + u"："_qs + systemReason(ENOENT));
    }
    QVERIFY(t.pty.write("still shown"));
    QTRY_COMPARE_WITH_TIMEOUT(t.box().text(), u"still shown"_qs, kWaitMs);
}

QTEST_MAIN(TestLogControls)
#include "tst_logcontrols.moc"
