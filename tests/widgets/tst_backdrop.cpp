#include "paintcounter.h"
#include "widgets/backdrop.h"

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWindow>

using namespace ostrel;

namespace {

// A counter as the window has it: a label in a group box.
struct Counter
{
    QGroupBox frame{QStringLiteral("打开/关闭串口")};
    QLabel *label = new QLabel(QStringLiteral("0"), &frame);

    explicit Counter(bool opaque)
    {
        frame.resize(97, 177);
        label->setGeometry(40, 112, 49, 17);
        if (opaque)
            paintOverBackdrop(*label);
        frame.show();
    }
    // What the screen shows of the window.
    QImage shown() const
    {
        return frame.windowHandle()
            ->screen()
            ->grabWindow(frame.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
};

} // namespace

class TestBackdrop : public QObject
{
    Q_OBJECT
private slots:
    void shouldLookAsItDoesOverItsParents();
    void shouldNotRepaintItsParents();
};

// However often it repaints, an opaque label shows exactly what a transparent one shows.
void TestBackdrop::shouldLookAsItDoesOverItsParents()
{
    Counter opaque(true);
    Counter transparent(false);
    QVERIFY(QTest::qWaitForWindowExposed(&opaque.frame));
    QVERIFY(QTest::qWaitForWindowExposed(&transparent.frame));
    for (int i = 0; i < 30; ++i) {
        const QString text = QString::number(qint64(i) * 7919);
        opaque.label->setText(text);
        transparent.label->setText(text);
        QTest::qWait(5);
    }
    QTest::qWait(50);
    QCOMPARE(opaque.shown(), transparent.shown());
}

void TestBackdrop::shouldNotRepaintItsParents()
{
    Counter counter(true);
    QVERIFY(QTest::qWaitForWindowActive(&counter.frame)); // no repaint for activation to come
    QTest::qWait(50);
    PaintCounter frame;
    PaintCounter label;
    counter.frame.installEventFilter(&frame);
    counter.label->installEventFilter(&label);
    for (int i = 1; i <= 20; ++i) {
        counter.label->setText(QString::number(i));
        QTest::qWait(5);
    }
    QTRY_VERIFY(label.total() > 0);
    QCOMPARE(frame.total(), 0);
}

QTEST_MAIN(TestBackdrop)
#include "tst_backdrop.moc"
