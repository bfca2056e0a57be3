/*
 * Sends files through a FileSendBar joined by FileSendControls to the form, port and messages of a
 * TerminalFixture. A test sets a path chooser in place of the file dialog, clicks send and reads
 * the bytes at the pty while the event loop carries the transfer on. Bytes received, the sender's
 * own total and the form's send counter are then held against each other after completion,
 * cancelling or failure. The counter may lag behind the transfer, so it is polled.
 */
#include "core/send/filesender.h"
#include "core/texts.h"
#include "handlers/filesendcontrols.h"
#include "terminalfixture.h"
#include "widgets/filesendbar.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ostrel;

// The file send bar wired to the port and the send counter, with a pty as the board.
class TestFileSendControls : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void shouldAskForOpenPortBeforeFile();
    void shouldCountBytesSentAsTheyGo();
    void shouldGoBackToIdleOnCancel();
    void shouldTellWhyAndHowManyBytesWent_data();
    void shouldTellWhyAndHowManyBytesWent();

private:
    // Writes a file of the given size into the temporary folder and returns its path, or an empty
    // string when opening or writing fails.
    QString writeFile(qsizetype size);
    FileSendBar &bar() { return *m_bar; }
    void chooseFile(const QString &path);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TerminalFixture> m_fixture;
    std::unique_ptr<FileSendBar> m_bar;
    std::unique_ptr<FileSendControls> m_controls;
    // How often the path chooser was called, which shows whether the user would have seen a file
    // dialog.
    int m_asked = 0;
};

void TestFileSendControls::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_fixture = std::make_unique<TerminalFixture>();
    QVERIFY(m_fixture->pty.isValid());
    m_bar = std::make_unique<FileSendBar>();
    // Built last, from the bar and from the fixture's form, port and messages, all of which have
    // to exist by now.
    m_controls = std::make_unique<FileSendControls>(*m_bar, m_fixture->form(), m_fixture->comm(),
                                                    m_fixture->messages);
    // A child widget counts as visible only while its parent is shown, so the button checks need
    // the bar on screen.
    m_bar->show();
    m_asked = 0;
}

void TestFileSendControls::cleanup()
{
    // Taken down in the reverse order of init, so the controls go while the objects they were
    // built from still exist.
    m_controls.reset();
    m_bar.reset();
    m_fixture.reset();
    m_dir.reset();
}

QString TestFileSendControls::writeFile(qsizetype size)
{
    QByteArray content(size, Qt::Uninitialized);
    // Seven times the index alone would repeat every 256 bytes; the second term shifts the pattern
    // by one at each further thousand.
    for (qsizetype i = 0; i < size; ++i)
        content[i] = char(i * 7 + i / 1000);
    const QString path = m_dir->filePath(QStringLiteral("firmware.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != size)
        return {};
    return path;
}

void TestFileSendControls::chooseFile(const QString &path)
{
    // The path is captured by value because the chooser runs at the click, after this function has
    // returned.
    bar().setPathChooser([this, path](QWidget *) {
        ++m_asked;
        return path;
    });
}

void TestFileSendControls::shouldAskForOpenPortBeforeFile()
{
    chooseFile(writeFile(100));
    bar().sendButton()->click();
    QCOMPARE(m_fixture->messages.texts(), QStringList{texts::kOpenPortFirstText});
    // The port is checked before the chooser is called, so the user isn't made to pick a file that
    // can't be sent.
    QCOMPARE(m_asked, 0);
    QVERIFY(!bar().isSending());
    QCOMPARE(m_fixture->sendCounter(), 0);
}

void TestFileSendControls::shouldCountBytesSentAsTheyGo()
{
    const qsizetype size = 1024 * 1024;
    QVERIFY(m_fixture->openPort());
    chooseFile(writeFile(size));
    bar().sendButton()->click();
    QCOMPARE(m_asked, 1);
    QVERIFY(bar().isSending());
    QVERIFY(bar().cancelButton()->isVisible());
    QVERIFY(!bar().sendButton()->isVisible());

    // Half of the file is read first, so that the counter is looked at while the transfer is still
    // under way.
    QByteArray got = m_fixture->collect(size / 2, 30000);
    // Counted as the bytes go, before the end.
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture->sendCounter() > 0, 30000);
    // Asks for what is missing: after 600000 of 1048576 bytes, another 448576.
    got += m_fixture->collect(size - got.size(), 30000);
    QCOMPARE(got.size(), size);
    QTRY_VERIFY_WITH_TIMEOUT(!bar().isSending(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->sendCounter(), qint64(size), 10000);
    QVERIFY(bar().sendButton()->isVisible());
    QVERIFY(!bar().cancelButton()->isVisible());
    QVERIFY(m_fixture->messages.messages.isEmpty());
}

void TestFileSendControls::shouldGoBackToIdleOnCancel()
{
    // 16 MiB against the 32 KiB read below leaves most of the file unsent when cancel is clicked.
    const qsizetype size = 16 * 1024 * 1024;
    QVERIFY(m_fixture->openPort());
    chooseFile(writeFile(size));
    bar().sendButton()->click();
    QByteArray got = m_fixture->collect(32 * 1024, 30000);
    // Waits until the bar no longer shows zero bytes, so the cancel falls into a transfer that has
    // visibly begun.
    QTRY_VERIFY_WITH_TIMEOUT(bar().bytesLabel()->text() != texts::fileSendProgressText(0, size),
                             30000);

    bar().cancelButton()->click();
    QVERIFY(!bar().isSending());
    QVERIFY(bar().sendButton()->isVisible());
    // The total is read after cancelling. Bytes already sent can't be called back and still reach
    // the board, so they are gathered before the comparison, and settle would reveal bytes beyond
    // them.
    const qint64 sent = m_controls->sender().bytesSent();
    QVERIFY(sent < size);
    got += m_fixture->collect(sent - got.size(), 30000);
    got += m_fixture->settle(300);
    QCOMPARE(qint64(got.size()), sent);
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->sendCounter(), sent, 10000);
    QVERIFY(m_fixture->messages.messages.isEmpty());
}

void TestFileSendControls::shouldTellWhyAndHowManyBytesWent_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason");
    QTest::newRow("the board went away") << "lost" << texts::kFileSendDeviceLostReason;
    QTest::newRow("a folder") << "folder"
                              << texts::fileSendReadFailedReason(texts::kReasonIsAFolder);
}

void TestFileSendControls::shouldTellWhyAndHowManyBytesWent()
{
    QFETCH(QString, what);
    QFETCH(QString, reason);
    QVERIFY(m_fixture->openPort());
    // A folder's path fails when it is read as a file, whereas the other row needs a file long
    // enough to be interrupted.
    chooseFile(what == "folder" ? m_dir->path() : writeFile(16 * 1024 * 1024));
    bar().sendButton()->click();
    if (what == "lost") {
        // Bytes must have gone through before the board's end closes, or the loss wouldn't fall
        // inside the transfer.
        QVERIFY(m_fixture->collect(32 * 1024, 30000).size() >= 32 * 1024);
        m_fixture->pty.closeMaster();
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->messages.messages.size(), 1, 30000);
    const Message message = m_fixture->messages.messages.first();
    // The sender's total is the common measure: the message must name it and the counter must
    // reach it.
    const qint64 sent = m_controls->sender().bytesSent();
    QCOMPARE(message.text, texts::fileSendStoppedText(sent));
    QCOMPARE(message.informativeText, reason);
    QVERIFY(!bar().isSending());
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->sendCounter(), sent, 10000);
    // The folder row sets no lower bound, as there the send may stop without a single byte sent.
    if (what == "lost")
        QVERIFY(sent > 0);
}

QTEST_MAIN(TestFileSendControls)
#include "tst_filesendcontrols.moc"
