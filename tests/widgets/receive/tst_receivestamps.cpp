#include "core/history/readtimes.h"
#include "messagerecorder.h"
#include "widgets/receive/receivebox.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>

#include <memory>

using namespace ostrel;

namespace {

// 2026-03-04 05:06:07.089 UTC, and times after it.
constexpr qint64 kT0 = 1772600767089;

ReceivedInput textRead(qint64 at, const QByteArray &ascii)
{
    ReceivedInput input;
    input.readAt = at;
    input.bytes = ascii;
    input.ascii = ascii;
    input.count = ascii.size();
    return input;
}

QString prefix(qint64 msecs)
{
    return StampFormat().prefix(msecs);
}

// A box at the size it has in the window, shown, with a few lines read at known times.
struct StampedBox
{
    ReceiveBox box;

    explicit StampedBox(qint64 t0 = kT0)
    {
        box.resize(329, 233);
        box.show();
        box.append(textRead(t0, "temp 21.5\r\nhumi"));
        box.append(textRead(t0 + 1, "d 40\r\n"));
        box.append(textRead(t0 + 1000,
                            QByteArray("a line long enough to be wrapped ").repeated(6) + "\r\n"));
    }
    QImage shot()
    {
        box.viewport()->repaint();
        return box.viewport()->grab().toImage();
    }
};

// The rightmost column in which two shots differ, -1 when they are the same.
int lastDifferentColumn(const QImage &a, const QImage &b)
{
    for (int x = a.width() - 1; x >= 0; --x) {
        for (int y = 0; y < a.height(); ++y) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return x;
        }
    }
    return -1;
}

} // namespace

class TestReceiveStamps : public QObject
{
    Q_OBJECT
private slots:
    void shouldStartHiddenAndToggleFromTheMenu();
    void shouldDrawStampsInAGutterBesideTheRows();
    void shouldCopyAndSaveStampsOnlyWhileShown_data();
    void shouldCopyAndSaveStampsOnlyWhileShown();
    void shouldCountStampsAgainstTheCopyLimit();
};

void TestReceiveStamps::shouldStartHiddenAndToggleFromTheMenu()
{
    StampedBox f;
    QVERIFY(!f.box.stampsShown());
    const qint64 rows = f.box.rowCount();
    std::unique_ptr<QMenu> menu(f.box.createStandardContextMenu());
    QAction *item = menu->findChild<QAction *>(QStringLiteral("showTimestamps"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("显示时间戳"));
    QVERIFY(item->isCheckable() && !item->isChecked());

    item->trigger();
    QVERIFY(f.box.stampsShown());
    // The gutter narrows the rows: the long line takes more of them, and the end stays in view.
    QVERIFY2(f.box.rowCount() > rows, qPrintable(QString::number(f.box.rowCount())));
    QVERIFY(f.box.firstVisibleRow() + f.box.visibleRowCount() >= f.box.rowCount());
    std::unique_ptr<QMenu> again(f.box.createStandardContextMenu());
    QAction *checked = again->findChild<QAction *>(QStringLiteral("showTimestamps"));
    QVERIFY(checked->isChecked());
    checked->trigger();
    QVERIFY(!f.box.stampsShown());
    QCOMPARE(f.box.rowCount(), rows);
}

// Two boxes with the same data read at other times look the same while stamps are hidden;
// shown, they differ only in a gutter left of the data, which is drawn as before, moved right.
void TestReceiveStamps::shouldDrawStampsInAGutterBesideTheRows()
{
    StampedBox early;
    StampedBox late(kT0 + 3 * 3600 * 1000 + 2222);
    const QImage hidden = early.shot();
    QCOMPARE(hidden, late.shot());

    early.box.setStampsShown(true);
    late.box.setStampsShown(true);
    const QImage a = early.shot();
    const QImage b = late.shot();
    QVERIFY(a != b);
    const int gutterEnd = lastDifferentColumn(a, b);
    QVERIFY(gutterEnd >= 0);
    // The first two rows, which don't wrap, are drawn as they were, moved right past the gutter.
    const int lineHeight = qCeil(QFontMetricsF(early.box.font()).lineSpacing());
    const QRect rows(0, 0, hidden.width() / 2, 3 + 2 * lineHeight);
    int shift = 1;
    while (shift < hidden.width() / 2 && a.copy(rows.translated(shift, 0)) != hidden.copy(rows))
        ++shift;
    QVERIFY2(shift < hidden.width() / 2, "the rows are drawn as before");
    QVERIFY2(gutterEnd < shift, qPrintable(QStringLiteral("%1 %2").arg(gutterEnd).arg(shift)));
}

void TestReceiveStamps::shouldCopyAndSaveStampsOnlyWhileShown_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("expected");
    const QString plain = QStringLiteral("temp 21.5\r\nhumid 40\r\n");
    QTest::newRow("hidden") << false << plain;
    // A line that came in two reads has the time of its first byte.
    QTest::newRow("shown") << true
                           << prefix(kT0) + QStringLiteral("temp 21.5\r\n") + prefix(kT0)
                                  + QStringLiteral("humid 40\r\n");
}

void TestReceiveStamps::shouldCopyAndSaveStampsOnlyWhileShown()
{
    QFETCH(bool, shown);
    QFETCH(QString, expected);
    StampedBox f;
    f.box.setStampsShown(shown);
    f.box.setSelection(0, QStringLiteral("temp 21.5\r\nhumid 40\r\n").size());
    QGuiApplication::clipboard()->clear();
    f.box.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);

    f.box.clear();
    f.box.append(textRead(kT0, "temp 21.5\r\nhumi"));
    f.box.append(textRead(kT0 + 1, "d 40\r\n"));
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("saved.txt"));
    f.box.setSavePathChooser([&](const QString &) { return path; });
    QSignalSpy finished(&f.box, &ReceiveBox::saveFinished);
    f.box.saveToFile();
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().first().toBool(), true);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), expected);
}

// Lines of a character each: 500 units of content, over 8,000 with their stamps.
void TestReceiveStamps::shouldCountStampsAgainstTheCopyLimit()
{
    ReceiveBox box;
    MessageRecorder messages;
    box.setMessenger(&messages);
    box.setCopyLimit(1000);
    for (int i = 0; i < 250; ++i)
        box.append(textRead(kT0 + i, "x\n"));
    box.setStampsShown(true);
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    box.selectAll();
    box.copy();
    QCOMPARE(clipboard->text(), QStringLiteral("before"));
    QCOMPARE(messages.texts(),
             QStringList{u"选中的内容太大，无法复制到剪贴板，请使用“保存到文件”"_qs});

    box.setSelection(0, 100); // 50 lines: 850 units with their stamps
    box.copy();
    QCOMPARE(clipboard->text().size(), 50 * (prefix(kT0).size() + 2));
    QCOMPARE(messages.messages.size(), 1);
}

QTEST_MAIN(TestReceiveStamps)
#include "tst_receivestamps.moc"
