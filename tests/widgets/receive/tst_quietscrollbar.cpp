#include "receiveboxfixture.h"

#include <QScrollBar>
#include <QTest>

using namespace ostrel;

// The receive box's scroll bar, which repaints only when what it draws changes.
class TestQuietScrollBar : public QObject
{
    Q_OBJECT
private slots:
    void shouldRepaintNothingWhenArrivalsAreOutOfView();
};

void TestQuietScrollBar::shouldRepaintNothingWhenArrivalsAreOutOfView()
{
    FramedBox f;
    f.box->appendText(lines(5000));
    QVERIFY(QTest::qWaitForWindowExposed(&f.frame));
    QScrollBar *bar = f.box->verticalScrollBar();
    QTRY_COMPARE(qint64(bar->maximum()), f.box->rowCount() - f.box->visibleRowCount());
    QTest::qWait(100);
    f.count();
    // Read from the top while more arrives below: the bar's slider keeps its pixels.
    for (int i = 0; i < 100; ++i) {
        f.box->appendText(QStringLiteral("more %1\r\n").arg(i));
        QTest::qWait(1);
    }
    QTRY_COMPARE(qint64(bar->maximum()), f.box->rowCount() - f.box->visibleRowCount());
    QTest::qWait(100);
    QCOMPARE(f.paints(f.box->viewport()), 0);
    QCOMPARE(f.paints(bar), 0);
    QCOMPARE(f.paints(&f.frame), 0);
    QCOMPARE(f.box->firstVisibleRow(), 0);
}

QTEST_MAIN(TestQuietScrollBar)
#include "tst_quietscrollbar.moc"
