/*
 * Tests the bar that starts, shows and cancels a file send, with no real send behind it. The tests
 * drive it by hand through showSending(), showProgress() and showIdle() and read its buttons,
 * labels and progress bar. The path chooser is replaced by a function, so no dialog opens.
 */
#include "core/texts.h"
#include "widgets/filesendbar.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

// The file send bar on its own: what it shows while idle and while a send runs.
class TestFileSendBar : public QObject
{
    Q_OBJECT

private slots:
    void shouldShowOnlySendButtonWhileIdle();
    void shouldShowProgress_data();
    void shouldShowProgress();
    void shouldAskThroughPathChooser();
};

void TestFileSendBar::shouldShowOnlySendButtonWhileIdle()
{
    FileSendBar bar;
    // isVisible() is true only when the parent is shown too, so without this each check for a
    // visible part would fail.
    bar.show();
    QCOMPARE(bar.sendButton()->text(), texts::kFileSendCaption);
    QVERIFY(bar.sendButton()->isVisible());
    QVERIFY(!bar.cancelButton()->isVisible());
    QVERIFY(!bar.progressBar()->isVisible());

    bar.showSending();
    QVERIFY(bar.isSending());
    QVERIFY(!bar.sendButton()->isVisible());
    QCOMPARE(bar.cancelButton()->text(), texts::kFileSendCancelCaption);
    // The casts give the list a single element type, which the range-based loop needs to deduce it
    // from widgets of different classes.
    for (QWidget *part :
         {static_cast<QWidget *>(bar.cancelButton()), static_cast<QWidget *>(bar.progressBar()),
          static_cast<QWidget *>(bar.bytesLabel()), static_cast<QWidget *>(bar.timeLabel())})
        QVERIFY(part->isVisible());
    // The click must come out as the bar's own signal, exactly once. The test itself then returns
    // the bar to idle with showIdle().
    QSignalSpy cancels(&bar, &FileSendBar::cancelClicked);
    bar.cancelButton()->click();
    QCOMPARE(cancels.size(), 1);

    bar.showIdle();
    QVERIFY(!bar.isSending());
    QVERIFY(bar.sendButton()->isVisible());
    QVERIFY(!bar.cancelButton()->isVisible());
}

void TestFileSendBar::shouldShowProgress_data()
{
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("msecsLeft");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<QString>("left");
    // Progress is counted in thousandths: 256 of 1024 is 250 of 1000. The time is rounded up to
    // whole seconds, so 41200 ms reads 0:42.
    QTest::newRow("a quarter, 42 s left")
        << qint64(256) << qint64(1024) << qint64(41200) << 1000 << 250
        << QStringLiteral("已发送 256 / 1024 字节") << QStringLiteral("剩余 0:42");
    // Even 1 ms left is rounded up and reads 0:01.
    QTest::newRow("all of it") << qint64(1) << qint64(1) << qint64(1) << 1000 << 1000
                               << QStringLiteral("已发送 1 / 1 字节")
                               << QStringLiteral("剩余 0:01");
    // 3662 seconds are one hour, one minute and two seconds. The minutes gain a leading zero once
    // hours are shown.
    QTest::newRow("over an hour left")
        << qint64(0) << qint64(1LL << 30) << qint64((3600 + 62) * 1000) << 1000 << 0
        << QStringLiteral("已发送 0 / 1073741824 字节") << QStringLiteral("剩余 1:01:02");
    // A total of -1 means the size is unknown. A maximum of 0 puts QProgressBar into its busy
    // state, and the value -1 tells the test to skip the value check.
    QTest::newRow("a pipe, no size")
        << qint64(5000) << qint64(-1) << qint64(-1) << 0 << -1 << QStringLiteral("已发送 5000 字节")
        << QStringLiteral("剩余时间未知");
}

void TestFileSendBar::shouldShowProgress()
{
    QFETCH(qint64, sent);
    QFETCH(qint64, total);
    QFETCH(qint64, msecsLeft);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(QString, bytes);
    QFETCH(QString, left);
    FileSendBar bar;
    bar.showSending();
    bar.showProgress(sent, total, msecsLeft);
    QCOMPARE(bar.progressBar()->maximum(), maximum);
    if (value >= 0)
        QCOMPARE(bar.progressBar()->value(), value);
    QCOMPARE(bar.bytesLabel()->text(), bytes);
    QCOMPARE(bar.timeLabel()->text(), left);
}

void TestFileSendBar::shouldAskThroughPathChooser()
{
    FileSendBar bar;
    QWidget *askedWith = nullptr;
    // The chooser writes to a local variable by reference, so it may run only while this function
    // does. It shows that the bar passes itself as the dialog's parent.
    bar.setPathChooser([&askedWith](QWidget *parent) {
        askedWith = parent;
        return QStringLiteral("firmware.bin");
    });
    QCOMPARE(bar.choosePath(), QStringLiteral("firmware.bin"));
    QCOMPARE(askedWith, &bar);
}

QTEST_MAIN(TestFileSendBar)
#include "tst_filesendbar.moc"
