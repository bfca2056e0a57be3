/*
 * Drives the saved commands' panel through its buttons, function keys and files, then checks the
 * list it holds, the bytes and counts it asks to send, and the messages it shows. In most tests a
 * Fixture stands in for the user: the test queues entries or sets a path first, then clicks, and
 * the panel takes its answer from there. Imports and exports end with a signal from the event
 * loop, so the helpers wait for it and return its result. The last two tests work with the entry
 * dialog itself instead of the queue.
 */
#include "widgets/quicksendpanel.h"

#include "core/texts.h"
#include "messagerecorder.h"
#include "widgets/findbar.h"
#include "widgets/quicksenddialog.h"
#include "widgets/receive/receivebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <deque>

using namespace ostrel;

// Lets a whole list be a column of test data, as addColumn() and QFETCH need a known metatype.
Q_DECLARE_METATYPE(QList<QuickSendEntry>)

namespace {

// An upper limit only: a wait ends as soon as the signal comes, so just a failing test takes this
// long.
constexpr int kFileWaitMs = 30000;

// Makes a text entry: the false is the hex flag, so a hex entry has to be written out in braces,
// as in threeEntries().
QuickSendEntry entry(const QString &name, const QString &text, LineEnd lineEnd = LineEnd::None)
{
    return {name, text, false, lineEnd};
}

// One entry of each kind: text with a line end, hex without one, and a name beyond Latin-1. The
// tests rely on the order and on the bytes these give: "AT\r\n", 01 02 and "reset\n".
QList<QuickSendEntry> threeEntries()
{
    return {entry("a", "AT", LineEnd::CrLf),
            {"b", "01 02", true, LineEnd::None},
            entry(u"复位"_qs, "reset", LineEnd::Lf)};
}

// Gives the order as one string, so a test can check a move in one comparison. It works as long as
// no name has a comma in it.
QString namesOf(const QuickSendPanel &panel)
{
    QStringList names;
    for (const QuickSendEntry &e : panel.list().entries())
        names << e.name;
    return names.join(u',');
}

// A panel in a window of its own, with every question answered from queues the test fills.
struct Fixture
{
    // Stays first: the panel is built as its child, and goes when the window does.
    QWidget window;
    QuickSendPanel *panel = new QuickSendPanel(&window);
    MessageRecorder messages;
    // Each question takes one answer from the front. An empty queue answers nullopt, the same as a
    // user who declines.
    std::deque<std::optional<QuickSendEntry>> answers;
    QString exportPath;
    QString importPath;
    // Needs the panel to exist, so it has to be declared below it.
    QSignalSpy requests{panel, &QuickSendPanel::sendRequested};

    // The lambdas read the queue and the paths when the panel calls them, not here, so a test may
    // set them at any time before the click.
    Fixture()
    {
        panel->setEncoding([] { return TextEncoding::Utf8; });
        panel->setMessenger(&messages);
        panel->setEntryEditor([this](const QuickSendEntry &, bool) {
            std::optional<QuickSendEntry> answer;
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            return answer;
        });
        panel->setExportPathChooser([this](const QString &) { return exportPath; });
        panel->setImportPathChooser([this](const QString &) { return importPath; });
    }

    // The spy has to exist before the click. wait() counts only signals that come after it is
    // called, so this relies on the panel reporting from the event loop and not from within
    // click(). False means either a failed import or a timeout; the && keeps first() from being
    // read on an empty spy.
    [[nodiscard]] bool importFrom(const QString &path)
    {
        QSignalSpy finished(panel, &QuickSendPanel::importFinished);
        importPath = path;
        panel->importButton()->click();
        return finished.wait(kFileWaitMs) && finished.first().first().toBool();
    }

    // Works as importFrom() does, with the same two meanings of false.
    [[nodiscard]] bool exportTo(const QString &path)
    {
        QSignalSpy finished(panel, &QuickSendPanel::exportFinished);
        exportPath = path;
        panel->exportButton()->click();
        return finished.wait(kFileWaitMs) && finished.first().first().toBool();
    }
};

} // namespace

// The saved commands' panel: its sends, its edits and its files, and the entry dialog.
class TestQuickSendPanel : public QObject
{
    Q_OBJECT

private slots:
    void shouldSendAnEntryOnOneClickOrItsFunctionKey();
    void shouldLeaveF3ToTheHistorysViewAndItsFindBar();
    void shouldAddEditRemoveAndReorderThroughItsButtons();
    void shouldGiveBackTheSameListThroughExportAndImport_data();
    void shouldGiveBackTheSameListThroughExportAndImport();
    void shouldRefuseADamagedFileWhole_data();
    void shouldRefuseADamagedFileWhole();
    void shouldSayWhyAnExportFailed();
    void shouldStayResponsiveWhileAnImportWaitsOnAFifo();
    void shouldKeepTheDialogOpenUntilTheEntryCanBeKept();
    void shouldAddAndEditThroughTheEntryDialog();
};

void TestQuickSendPanel::shouldSendAnEntryOnOneClickOrItsFunctionKey()
{
    Fixture f;
    QVERIFY(f.panel->setEntries(threeEntries()));
    f.window.show();
    f.window.activateWindow();
    // Shortcuts of a window fire only while it is active, so the key clicks below would be lost
    // without this.
    QVERIFY(QTest::qWaitForWindowActive(&f.window));

    f.panel->entryButton(1)->click();
    QCOMPARE(f.requests.size(), 1);
    QCOMPARE(f.requests.at(0).at(0).toByteArray(), QByteArray("\x01\x02"));
    // The second argument is the count: the hex text "01 02" makes two bytes, and no line end is
    // added.
    QCOMPARE(f.requests.at(0).at(1).toLongLong(), 2);
    // A click on an entry's button also makes it the current one.
    QCOMPARE(f.panel->currentIndex(), 1);

    QTest::keyClick(&f.window, Qt::Key_F1);
    QCOMPARE(f.requests.size(), 2);
    QCOMPARE(f.requests.at(1).at(0).toByteArray(), QByteArray("AT\r\n"));
    // The line end counts too: two characters of "AT" and two of CR LF make 4.
    QCOMPARE(f.requests.at(1).at(1).toLongLong(), 4);
    // Sent to the table, not the window: the key has to work with the focus inside the panel as
    // well.
    QTest::keyClick(f.panel->table(), Qt::Key_F3);
    QCOMPARE(f.requests.size(), 3);
    QCOMPARE(f.requests.at(2).at(0).toByteArray(), QByteArray("reset\n"));
    // A key beyond the list sends nothing.
    QTest::keyClick(&f.window, Qt::Key_F4);
    // F4 would be the entry at index 3, and the list ends at index 2.
    QCOMPARE(f.requests.size(), 3);
}

void TestQuickSendPanel::shouldLeaveF3ToTheHistorysViewAndItsFindBar()
{
    Fixture f;
    auto *box = new ReceiveBox(&f.window);
    auto *layout = new QVBoxLayout(&f.window);
    layout->addWidget(box);
    layout->addWidget(f.panel);
    QVERIFY(f.panel->setEntries(threeEntries()));
    f.window.show();
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));

    // The view finds the next match with F3, and so does its find bar.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_F3);
    QVERIFY(box->findBar()->isVisible());
    box->findBar()->field()->setFocus();
    QTest::keyClick(box->findBar()->field(), Qt::Key_F3);
    // The list has a third entry, so either F3 press would have shown up here had it reached the
    // panel.
    QCOMPARE(f.requests.size(), 0);
    // Everywhere else in the window F3 sends the third entry, and F1 sends from the view too.
    QTest::keyClick(box, Qt::Key_F1);
    QCOMPARE(f.requests.size(), 1);
    QTest::keyClick(f.panel->table(), Qt::Key_F3);
    QCOMPARE(f.requests.size(), 2);
    QCOMPARE(f.requests.at(1).at(0).toByteArray(), QByteArray("reset\n"));
}

void TestQuickSendPanel::shouldAddEditRemoveAndReorderThroughItsButtons()
{
    Fixture f;
    QVERIFY(!f.panel->editButton()->isEnabled());
    for (const QuickSendEntry &e : threeEntries()) {
        // Queued before the click, because the panel asks its question while it handles the click.
        f.answers.push_back(e);
        f.panel->addButton()->click();
    }
    QCOMPARE(f.panel->list().entries(), threeEntries());
    // An added entry becomes the current one, so the index ends at the last of the three.
    QCOMPARE(f.panel->currentIndex(), 2);
    QCOMPARE(f.panel->entryButton(2)->text(), u"F3  复位"_qs);
    // A declined question and an entry that can't be kept change nothing.
    f.answers.push_back(std::nullopt);
    f.answers.push_back(entry("", "x"));
    f.panel->addButton()->click();
    f.panel->addButton()->click();
    // Both answers were used up, nullopt by the first click and the nameless entry by the second,
    // and the list is still three long.
    QCOMPARE(f.panel->list().size(), 3);

    f.panel->setCurrentIndex(0);
    f.answers.push_back(entry("a&b", "ATZ", LineEnd::Cr));
    f.panel->editButton()->click();
    QCOMPARE(f.panel->list().entries().at(0), entry("a&b", "ATZ", LineEnd::Cr));
    // A button takes a single & as the mark of a shortcut letter, so the name's own & has to be
    // doubled to be seen.
    QCOMPARE(f.panel->entryButton(0)->text(), "F1  a&&b");

    QVERIFY(!f.panel->upButton()->isEnabled());
    f.panel->downButton()->click();
    QCOMPARE(namesOf(*f.panel), u"b,a&b,复位"_qs);
    // The current index goes with the moved entry: "a&b" went from 0 to 1, so the next click moves
    // it again and not its neighbour.
    QCOMPARE(f.panel->currentIndex(), 1);
    f.panel->downButton()->click();
    QCOMPARE(namesOf(*f.panel), u"b,复位,a&b"_qs);
    QVERIFY(!f.panel->downButton()->isEnabled());
    f.panel->upButton()->click();
    QCOMPARE(namesOf(*f.panel), u"b,a&b,复位"_qs);
    // The keys follow the order: F2 now sends what was moved there.
    f.panel->entryButton(1)->click();
    QCOMPARE(f.requests.last().at(0).toByteArray(), QByteArray("ATZ\r"));

    f.panel->removeButton()->click();
    QCOMPARE(namesOf(*f.panel), u"b,复位"_qs);
    // With "a&b" gone from index 1, the entry that followed it moves up into that place and is
    // current.
    QCOMPARE(f.panel->currentIndex(), 1);
    // This removes the last entry in the list, so the selection has to fall back to "b" for the
    // next click to have something to remove.
    f.panel->removeButton()->click();
    f.panel->removeButton()->click();
    QCOMPARE(f.panel->list().size(), 0);
    QVERIFY(!f.panel->removeButton()->isEnabled());
}

void TestQuickSendPanel::shouldGiveBackTheSameListThroughExportAndImport_data()
{
    QTest::addColumn<QList<QuickSendEntry>>("entries");
    QTest::newRow("empty") << QList<QuickSendEntry>{};
    QTest::newRow("text, hex, chinese") << threeEntries();
    QList<QuickSendEntry> full;
    // Fills the list to its limit, with i % 4 going round the values 0 to 3 so that each line end
    // is saved and read back.
    for (int i = 0; i < QuickSendList::kMaxEntries; ++i)
        full.append(entry(u"命令%1"_qs.arg(i), u"AT+%1"_qs.arg(i), LineEnd(i % 4)));
    QTest::newRow("thirty-two") << full;
}

void TestQuickSendPanel::shouldGiveBackTheSameListThroughExportAndImport()
{
    QFETCH(QList<QuickSendEntry>, entries);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A file name beyond Latin-1, so the path is tried along with the content.
    const QString path = dir.filePath(u"快捷发送.json"_qs);
    Fixture from;
    QVERIFY(from.panel->setEntries(entries));
    QVERIFY(from.exportTo(path));
    QVERIFY(!from.panel->isExporting());

    // A second panel, so the list can only have come through the file.
    Fixture to;
    // An entry that has to be gone afterwards: an import replaces the list and doesn't add to it.
    // The "empty" row depends on this to show anything.
    QVERIFY(to.panel->setEntries({entry("old", "x")}));
    QVERIFY(to.importFrom(path));
    QCOMPARE(to.panel->list().entries(), entries);
    QCOMPARE(to.panel->table()->model()->rowCount(), entries.size());
    QVERIFY(to.messages.messages.isEmpty());
}

void TestQuickSendPanel::shouldRefuseADamagedFileWhole_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    const QByteArray head = R"({"format": "ostrel-quick-send", "version": 1, "entries": )";
    const QByteArray good = R"({"name": "a", "text": "b"})";
    // The first 30 bytes end right after the format's value, so the object is left open. The
    // reason names position 31, one past the last byte.
    QTest::newRow("damaged") << head.left(30) << texts::quickSendNotJsonReason(31);
    QTest::newRow("future version")
        << QByteArray(R"({"format": "ostrel-quick-send", "version": 7, "entries": []})")
        << texts::quickSendFutureVersionReason("7", 1);
    QTest::newRow("other format") << QByteArray(R"({"format": "x", "version": 1, "entries": []})")
                                  << texts::kQuickSendOtherFormatReason;
    // One entry here and kMaxEntries more from the loop make 32 + 1 = 33, one over the limit.
    QByteArray many = head + "[" + good;
    for (int i = 0; i < QuickSendList::kMaxEntries; ++i)
        many += "," + good;
    QTest::newRow("too many") << many + "]}" << texts::quickSendTooManyReason(33, 32);
    // Entries are counted from 1 in the reason, so the bad one is number 3, and its first
    // character, Z, is at position 1. The two good ones before it must not be taken over.
    QTest::newRow("a bad entry after good ones")
        << head + "[" + good + "," + good + R"(, {"name": "c", "text": "ZZ", "hex": true}]})"
        << texts::quickSendEntryReason(3, texts::kHexListNotDigitReason.arg(1).arg("Z"));
}

void TestQuickSendPanel::shouldRefuseADamagedFileWhole()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("list.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    file.close();

    Fixture f;
    QVERIFY(f.panel->setEntries(threeEntries()));
    // A timeout would give false as well; the one message checked below shows that the file was
    // really refused.
    QVERIFY(!f.importFrom(path));
    QCOMPARE(f.panel->list().entries(), threeEntries());
    QCOMPARE(f.messages.messages.size(), 1);
    const Message &message = f.messages.messages.first();
    QCOMPARE(message.text, texts::kQuickSendImportFailedText);
    QCOMPARE(message.informativeText, QDir::toNativeSeparators(path) + u"："_qs + reason);
    QCOMPARE(message.title, texts::programTitle());
}

void TestQuickSendPanel::shouldSayWhyAnExportFailed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Fixture f;
    QVERIFY(f.panel->setEntries(threeEntries()));
    // A folder is no file to replace.
    QVERIFY(!f.exportTo(dir.path()));
    QCOMPARE(f.messages.messages.size(), 1);
    QCOMPARE(f.messages.messages.first().text, texts::kQuickSendExportFailedText);
    QCOMPARE(f.messages.messages.first().informativeText,
             QDir::toNativeSeparators(dir.path()) + u"："_qs + texts::kNotRegularFileReason);
}

void TestQuickSendPanel::shouldStayResponsiveWhileAnImportWaitsOnAFifo()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // mkfifo() and open() take the name as bytes in the file system's encoding, while the panel
    // takes a QString, so it is decoded again below.
    const QByteArray fifo = QFile::encodeName(dir.filePath("fifo"));
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    Fixture f;
    QSignalSpy finished(f.panel, &QuickSendPanel::importFinished);
    f.importPath = QFile::decodeName(fifo);
    // Nobody writes to the FIFO yet, so its reader waits in open().
    f.panel->importButton()->click();
    // click() has returned although nothing can be read yet, so the wait isn't on this thread.
    QVERIFY(f.panel->isImporting());

    // Meanwhile the window goes on: the panel takes edits and sends.
    f.answers.push_back(entry("meanwhile", "x"));
    f.panel->addButton()->click();
    QCOMPARE(namesOf(*f.panel), "meanwhile");
    f.panel->entryButton(0)->click();
    QCOMPARE(f.requests.size(), 1);
    // Runs the event loop for a while, so an import that ended too early would have its signal
    // counted in the next check.
    QTest::qWait(200);
    QVERIFY(finished.isEmpty());

    // Once a writer comes, the import ends with what it wrote.
    // Opened once: a writer left open would keep the reader from the file's end.
    int writer = -1;
    QDeadlineTimer deadline(kFileWaitMs);
    // Opening a FIFO to write with O_NONBLOCK fails with ENXIO as long as nobody has it open to
    // read. The panel's reader may not have got that far, so this tries again until it has;
    // another error ends the loop at once and fails the check below.
    while ((writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO
           && !deadline.hasExpired())
        QTest::qWait(10);
    QVERIFY(writer >= 0);
    const QByteArray document = quickSendDocument(threeEntries());
    QCOMPARE(::write(writer, document.constData(), size_t(document.size())),
             ssize_t(document.size()));
    ::close(writer);
    QVERIFY(finished.wait(kFileWaitMs));
    QVERIFY(finished.first().first().toBool());
    // The entry added during the wait is gone too: the import replaces the list as it stands when
    // it ends.
    QCOMPARE(f.panel->list().entries(), threeEntries());
#else
    QSKIP("FIFOs are a Unix thing");
#endif
}

void TestQuickSendPanel::shouldKeepTheDialogOpenUntilTheEntryCanBeKept()
{
    QuickSendDialog dialog({"a", "AT", false, LineEnd::CrLf}, false);
    dialog.show();
    dialog.nameEdit()->clear();
    dialog.accept();
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.reason(), texts::kQuickSendNoNameReason);

    dialog.nameEdit()->setText(u"复位"_qs);
    dialog.hexToggle()->setChecked(true);
    // Changing the entry takes away the reason given for the one before.
    QVERIFY(dialog.reason().isEmpty());
    // A hex entry gets no line end when sent, so there is none to choose.
    QVERIFY(!dialog.lineEndSelector()->isEnabled());
    dialog.accept();
    QVERIFY(dialog.isVisible());
    // In "AT" the A is a hex digit and the T is not, so the reason names position 2.
    QCOMPARE(dialog.reason(), texts::kHexListNotDigitReason.arg(2).arg("T"));

    dialog.textEdit()->setText("0xA5 5A");
    dialog.accept();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The text is kept as typed, prefix and space included, and the line end chosen earlier
    // outlasts the switch to hex.
    QCOMPARE(dialog.entry(), (QuickSendEntry{u"复位"_qs, "0xA5 5A", true, LineEnd::CrLf}));
}

void TestQuickSendPanel::shouldAddAndEditThroughTheEntryDialog()
{
    // No entry editor is set here, so the panel opens its own dialog.
    QuickSendPanel panel;
    panel.show();
    // Answers the dialog once it is up, from the event loop its exec() runs.
    const auto answer = [](const QString &name, const QString &text, bool accept) {
        // Copies name and text, as the timer fires after answer() has returned and its arguments
        // are gone.
        QTimer::singleShot(0, qApp, [=] {
            auto *dialog = qobject_cast<QuickSendDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->nameEdit()->setText(name);
            dialog->textEdit()->setText(text);
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        });
    };
    // Has to come before the click, which doesn't return until the dialog is closed.
    answer(u"复位"_qs, "AT+RST", true);
    panel.addButton()->click();
    QCOMPARE(panel.list().entries(), (QList<QuickSendEntry>{entry(u"复位"_qs, "AT+RST")}));
    answer("x", "y", false);
    panel.editButton()->click();
    // The rejected dialog had "x" typed in, and the entry still has its old name.
    QCOMPARE(panel.list().entries().first().name, u"复位"_qs);
    answer(u"重启"_qs, "AT+RST", true);
    panel.editButton()->click();
    QCOMPARE(panel.list().entries().first().name, u"重启"_qs);
}

QTEST_MAIN(TestQuickSendPanel)
#include "tst_quicksendpanel.moc"
