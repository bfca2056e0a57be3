/*
 * Copies from a receive box and checks the clipboard and the recorded messages. Where a copy must
 * be refused, a known text is put on the clipboard first, to show that it is left alone. The last
 * test moves history to disk, makes reading it back fail through a hook, then tries both a copy
 * and a save.
 */
#include "messagerecorder.h"
#include "receiveboxfixture.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <memory>

using namespace ostrel;

// What a copy from the receive box takes to the clipboard, and what it refuses.
class TestReceiveClipboard : public QObject
{
    Q_OBJECT
private slots:
    void shouldCopyExactSelection();
    void shouldOfferSavingForACopyOverTheLimit();
    void shouldNeitherCopyNorSaveWhatCannotBeReadBack();
};

void TestReceiveClipboard::shouldCopyExactSelection()
{
    ShownBox shown;
    ReceiveBox &box = shown.box;
    box.appendText(QStringLiteral("x\r"));
    box.appendText(QStringLiteral("\n\x01y"));
    box.appendHex(QByteArray("\xAB\xCD", 2));
    // Units: x is 0, CR 1, LF 2, the control character 3, y 4, and "AB " 5 to 7, so the end at 8
    // falls just before "CD ". The control character must be copied as itself, not as its drawn
    // symbol.
    box.setSelection(1, 8);
    QCOMPARE(box.selectedText(), QStringLiteral("\r\n\x01yAB "));
    QGuiApplication::clipboard()->clear();
    QTest::keySequence(&box, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("\r\n\x01yAB "));
}

void TestReceiveClipboard::shouldOfferSavingForACopyOverTheLimit()
{
    ReceiveBox box;
    MessageRecorder messages;
    box.setMessenger(&messages);
    box.setCopyLimit(1000);
    box.appendText(lines(200));
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));

    // One unit over the limit is refused; exactly 1000, further down, is copied and adds no
    // message.
    box.setSelection(0, 1001);
    box.copy();
    QCOMPARE(clipboard->text(), QStringLiteral("before"));
    QCOMPARE(messages.texts(),
             QStringList{u"选中的内容太大，无法复制到剪贴板，请使用“保存到文件”"_qs});

    box.setSelection(0, 1000);
    box.copy();
    QCOMPARE(clipboard->text(), box.text().left(1000));
    QCOMPARE(messages.messages.size(), 1);
}

// The oldest content is on disk and can no longer be read: a copy or a save across it gives
// nothing in its place and says why.
void TestReceiveClipboard::shouldNeitherCopyNorSaveWhatCannotBeReadBack()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    // Shared with the hook, which holds its own reference, and atomic so that reads on another
    // thread may test it.
    auto failing = std::make_shared<std::atomic<bool>>(false);
    ReceiveStore::Options options;
    options.memoryBudgetBytes = kSmallBudget;
    options.spillDirectory = directory.path();
    options.spillHooks.beforeRead = [failing] {
        return *failing ? EIO : 0;
    };
    ReceiveBox box(nullptr, options);
    box.resize(329, 233);
    box.show();
    MessageRecorder messages;
    box.setMessenger(&messages);
    // Holds once the text is over eight times the budget in length while memory use is under half
    // a byte a unit, which needs most of it to be out of memory.
    const auto spilled = [&box] {
        return box.length() > 8 * kSmallBudget && box.memoryUsage() < box.length() / 2;
    };
    // The wait lets events run between appends, and the bound ends the loop if nothing ever
    // spills.
    for (int i = 0; i < 2000 && !spilled(); ++i) {
        box.appendText(lines(2000));
        QTest::qWait(1);
    }
    QVERIFY2(spilled(), qPrintable(QStringLiteral("%1 bytes in memory for %2 units")
                                       .arg(box.memoryUsage())
                                       .arg(box.length())));
    *failing = true;

    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    box.selectAll();
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("before"));
    QCOMPARE(messages.texts(), QStringList{u"选中的内容有一部分无法读取，没有复制"_qs});
    const QString reason = messages.messages.first().informativeText;
    QVERIFY2(reason.startsWith(u"无法读取较早的 "_qs) && reason.endsWith(u"读写设备时出错"_qs),
             qPrintable(reason));

    // The save aims at a file that already has content, to show that a failed save leaves it as it
    // was.
    const QString path = directory.filePath(QStringLiteral("saved.txt"));
    QFile existing(path);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    QVERIFY(existing.write("kept\n") == 5);
    existing.close();
    box.setSavePathChooser([&](const QString &) { return path; });
    // The spy must exist before the save starts, or it could miss the signal that reports the
    // result.
    QSignalSpy finished(&box, &ReceiveBox::saveFinished);
    box.saveToFile();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(messages.texts().last(), u"无法保存到文件"_qs);
    QVERIFY2(messages.messages.last().informativeText.contains(u"读写设备时出错"_qs),
             qPrintable(messages.messages.last().informativeText));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("kept\n"));
}

QTEST_MAIN(TestReceiveClipboard)
#include "tst_receiveclipboard.moc"
