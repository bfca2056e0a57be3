/*
 * Saves are started from a receive box by call, key or menu, with a chooser callback supplying the
 * path, and the resulting file is compared byte for byte with the UTF-8 of the box's text. The
 * outcome comes later through saveFinished, so the chooser and the signal spy are set up before
 * each save starts. Failed saves are judged by the signal's false, the one recorded message and
 * what is left on disk.
 */
#include "messagerecorder.h"
#include "receiveboxfixture.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include "filesizelimit.h"
#include <sys/stat.h>
#endif

using namespace ostrel;

// A save of the receive history: what it writes, while data arrives, and why a failed one failed.
class TestReceiveSaver : public QObject
{
    Q_OBJECT
private slots:
    void shouldSaveExactlyWhatCopyingAllGives();
    void shouldSaveTheContentAsAtTheClickWhileDataArrives();
    void shouldSaveWithCtrlSAndFromTheContextMenu();
    void shouldReportAFailedSave();
    void shouldSaveOnlyOverARegularFileAndSayWhyNot_data();
    void shouldSaveOnlyOverARegularFileAndSayWhyNot();
};

namespace {

// Text and hex of every kind, well beyond a small memory budget.
void fillAcrossBudget(ReceiveBox &box, quint32 seed)
{
    // A fixed seed gives the same content on every run, so a failure can be repeated.
    QRandomGenerator random(seed);
    // The cap on rounds ends the loop even if the length stops short of twelve budgets.
    for (int round = 0; box.length() < 12 * kSmallBudget && round < 100000; ++round) {
        if (random.bounded(3) == 0) {
            QByteArray bytes(int(random.bounded(1, 9000)), Qt::Uninitialized);
            // All 256 byte values can occur, control characters and line ends among them.
            for (char &c : bytes)
                c = char(random.bounded(256));
            box.appendHex(bytes);
        } else {
            QString text = lines(int(random.bounded(1, 400)));
            text += QString(int(random.bounded(0, 300)), QChar(0x4E2D));
            // These are three UTF-16 units but six bytes of UTF-8: two for the accented letter,
            // four for the surrogate pair. A pair split between two pieces of the history would
            // spoil the file if each piece were encoded alone.
            text += QStringLiteral("\u00e9\U0001F600");
            box.appendText(text);
        }
        QTest::qWait(0); // the writer gets the time that data takes to arrive
    }
}

QByteArray fileContent(const QString &path)
{
    // A file that can't be opened gives a marker instead of empty bytes, so it can't pass for an
    // empty file.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

void TestReceiveSaver::shouldSaveExactlyWhatCopyingAllGives()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ReceiveBox box;
    box.setMemoryBudget(kSmallBudget);
    box.setSpillDirectory(directory.filePath(QStringLiteral("cache")));
    fillAcrossBudget(box, 3);
    // Without this check the test could pass on a history held wholly in memory, and the reading
    // back from disk would go untested.
    QVERIFY2(box.memoryUsage() < box.length() / 2, "the history stayed in memory");
    QString suggested;
    const QString path = directory.filePath(QStringLiteral("saved.txt"));
    box.setSavePathChooser([&](const QString &name) {
        suggested = name;
        return path;
    });
    QSignalSpy finished(&box, &ReceiveBox::saveFinished);
    QVERIFY(finished.isValid());
    box.saveToFile();
    // wait() counts only signals emitted after it is called, so saveFinished has to come from the
    // event loop and not from within saveToFile().
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY2(QRegularExpression(QStringLiteral("^接收-\\d{8}-\\d{6}\\.txt$"))
                 .match(suggested)
                 .hasMatch(),
             qPrintable(suggested));

    box.selectAll();
    box.copy();
    const QString copied = QGuiApplication::clipboard()->text();
    // The sizes are compared first because a copy that was cut short or refused would make the
    // clipboard a wrong measure for the file.
    QCOMPARE(copied.size(), box.length());
    QVERIFY2(fileContent(path) == copied.toUtf8(), "the file differs from select-all and copy");
}

void TestReceiveSaver::shouldSaveTheContentAsAtTheClickWhileDataArrives()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ReceiveBox box;
    box.setMemoryBudget(kSmallBudget);
    box.setSpillDirectory(directory.filePath(QStringLiteral("cache")));
    fillAcrossBudget(box, 4);
    // Taken before saveToFile(), this is the content the file must hold, whatever is appended
    // later.
    const QString atClick = box.text();
    const QString path = directory.filePath(QStringLiteral("saved.txt"));
    // Data arrives while the user picks the file, and while the file is written.
    box.setSavePathChooser([&](const QString &) {
        // These lines arrive after the click but before the path is known, so the save must fix
        // its end before it calls the chooser.
        box.appendText(lines(5000));
        return path;
    });
    QSignalSpy finished(&box, &ReceiveBox::saveFinished);
    box.saveToFile();
    QVERIFY(box.isSaving());
    int appended = 0;
    // The spy fills while qWait() runs the event loop; without that call the loop would starve the
    // delivery it waits for.
    while (finished.isEmpty()) {
        box.appendHex(QByteArray(4096, '\x55'));
        box.appendText(lines(50));
        ++appended;
        QTest::qWait(1);
    }
    QCOMPARE(finished.first().first().toBool(), true);
    // Zero here would mean the save was over before the loop began, with nothing appended during
    // the writing.
    QVERIFY(appended > 0);
    QVERIFY(box.length() > atClick.size());
    QVERIFY2(fileContent(path) == atClick.toUtf8(), "the file is not the content at the click");
    QVERIFY(box.text().startsWith(atClick));
}

void TestReceiveSaver::shouldSaveWithCtrlSAndFromTheContextMenu()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ShownBox shown;
    ReceiveBox &box = shown.box;
    int asked = 0;
    box.setSavePathChooser([&](const QString &) {
        // The count gives each save its own file, saved-1.txt and then saved-2.txt, and shows that
        // one request asks for a path once.
        ++asked;
        return directory.filePath(QStringLiteral("saved-%1.txt").arg(asked));
    });
    std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    QAction *save = menu->findChild<QAction *>(QStringLiteral("saveToFile"));
    QVERIFY(save);
    QCOMPARE(save->text(), u"保存到文件…"_qs);
    // The box is still empty, so there is nothing to save.
    QVERIFY(!save->isEnabled());

    box.appendText(u"温度 23.5\r\n"_qs);
    QSignalSpy finished(&box, &ReceiveBox::saveFinished);
    box.setFocus();
    QTest::keyClick(&box, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(finished.wait(20000));
    QCOMPARE(asked, 1);
    QCOMPARE(fileContent(directory.filePath(QStringLiteral("saved-1.txt"))),
             u"温度 23.5\r\n"_qs.toUtf8());

    // The first menu was made for an empty box, so a new one is needed to see the action enabled.
    // reset() deletes the old menu and its actions, which is why save is looked up again before
    // use.
    menu.reset(box.createStandardContextMenu());
    save = menu->findChild<QAction *>(QStringLiteral("saveToFile"));
    QVERIFY(save->isEnabled());
    save->trigger();
    QVERIFY(finished.wait(20000));
    QCOMPARE(asked, 2);
}

void TestReceiveSaver::shouldReportAFailedSave()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ReceiveBox box;
    MessageRecorder messages;
    box.setMessenger(&messages);
    box.appendText(lines(100));
    // The folder "missing" is never created, so the file can't be opened there.
    const QString path = directory.filePath(QStringLiteral("missing/saved.txt"));
    box.setSavePathChooser([&](const QString &) { return path; });
    QSignalSpy finished(&box, &ReceiveBox::saveFinished);
    box.saveToFile();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(messages.texts(), QStringList{u"无法保存到文件"_qs});
    QVERIFY2(messages.messages.first().informativeText.contains(QStringLiteral("saved.txt")),
             qPrintable(messages.messages.first().informativeText));
    QVERIFY(!QFile::exists(path));

    // The box goes on.
    box.appendText(QStringLiteral("more"));
    QVERIFY(box.text().endsWith(QStringLiteral("more")));
}

void TestReceiveSaver::shouldSaveOnlyOverARegularFileAndSayWhyNot_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason"); // empty: the save succeeds
    QTest::newRow("a FIFO") << "fifo" << u"不是普通文件"_qs;
    QTest::newRow("a folder") << "folder" << u"不是普通文件"_qs;
    QTest::newRow("a link to a file") << "link" << QString();
    QTest::newRow("a file over the size limit") << "limited" << u"文件太大"_qs;
}

void TestReceiveSaver::shouldSaveOnlyOverARegularFileAndSayWhyNot()
{
#ifndef Q_OS_UNIX
    QSKIP("FIFOs and the file size limit are Unix's");
#else
    QFETCH(QString, target);
    QFETCH(QString, reason);

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ReceiveBox box;
    MessageRecorder messages;
    box.setMessenger(&messages);
    // At eight bytes or more a line this is at least 160,000 bytes, well over the 100000 set for
    // the "limited" row.
    box.appendText(lines(20000));
    const QByteArray old = "kept\n";
    const QString file = directory.filePath(QStringLiteral("file.txt"));
    QString path = file;
    {
        QFile existing(file);
        QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write(old) == old.size());
    }
    if (target == "fifo") {
        path = directory.filePath(QStringLiteral("fifo"));
        // A plain open of a FIFO for writing blocks until a reader comes, and none does here; the
        // save has to turn it down without getting stuck.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (target == "folder") {
        path = directory.path();
    } else if (target == "link") {
        path = directory.filePath(QStringLiteral("link"));
        // The relative target is resolved from the link's own folder, so it leads to file.txt.
        QVERIFY(QFile::link(QStringLiteral("file.txt"), path));
    }
    // The limit is set only after file.txt has its old content, and the object lives to the end of
    // the test, so it covers the whole save.
    std::optional<FileSizeLimit> sizeLimit;
    if (target == "limited")
        QVERIFY(sizeLimit.emplace(100000).isValid());

    box.setSavePathChooser([&](const QString &) { return path; });
    QSignalSpy finished(&box, &ReceiveBox::saveFinished);
    box.saveToFile();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().first().toBool(), reason.isEmpty());
    if (reason.isEmpty()) {
        QCOMPARE(messages.texts(), QStringList{});
        // The data must go through the link into file.txt, and the link must remain a link, not be
        // replaced by a regular file.
        QCOMPARE(fileContent(file), box.text().toUtf8());
        QVERIFY(QFileInfo(path).isSymLink());
        return;
    }
    QCOMPARE(messages.texts(), QStringList{u"无法保存到文件"_qs});
    QCOMPARE(messages.messages.first().informativeText,
             QDir::toNativeSeparators(path) + u"："_qs + reason);
    // In the "limited" row the target is file.txt itself, so a save that fails partway must still
    // leave the old bytes whole.
    QCOMPARE(fileContent(file), old);
    if (target == "fifo")
        QVERIFY(QFileInfo(path).isSymLink() == false && !QFileInfo(path).isFile());
    // Nothing left behind beside it.
    QCOMPARE(QDir(directory.path())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden)
                 .size(),
             target == "fifo" ? 2 : 1);
#endif
}

QTEST_MAIN(TestReceiveSaver)
#include "tst_receivesaver.moc"
