#include "widgets/sendbox.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTest>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace ostrel;

namespace {

#ifdef __GLIBC__
// What the heap holds in use, in its arenas and in blocks mapped on their own: the same count
// on every run of the same steps.
qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// The resident size the system reports, for the record.
QByteArray residentSize()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return "?";
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed();
    return "?";
}
#endif

} // namespace

// The send box's memory under pastes of everything it holds.
class TestSendBox : public QObject
{
    Q_OBJECT

private slots:
    void shouldKeepItsMemoryBoundedUnderRepeatedPastes_data();
    void shouldKeepItsMemoryBoundedUnderRepeatedPastes();
    void shouldUndoASmallPaste();
};

void TestSendBox::shouldKeepItsMemoryBoundedUnderRepeatedPastes_data()
{
    QTest::addColumn<int>("rounds");
    QTest::addColumn<bool>("send");
    QTest::addColumn<bool>("deleteAfter"); // Ctrl+A and Delete after each paste
    QTest::newRow("Ctrl+A, Ctrl+V and a send") << 30 << true << false;
    QTest::newRow("Ctrl+A and Ctrl+V") << 60 << false << false;
    QTest::newRow("Ctrl+A, Ctrl+V, Ctrl+A and Delete") << 30 << false << true;
}

void TestSendBox::shouldKeepItsMemoryBoundedUnderRepeatedPastes()
{
#ifndef __GLIBC__
    QSKIP("counts the heap through glibc");
#else
    QFETCH(int, rounds);
    QFETCH(bool, send);
    QFETCH(bool, deleteAfter);
    constexpr qint64 kBoundBytes = qint64(64) << 20;
    SendBox box{QString()};
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setFocus();
    // The first round sets up what every later one reuses: the clipboard's text, the box's.
    const auto round = [&](int n) {
        QGuiApplication::clipboard()->setText(
            QString(kSendBoxMaxCharacters, QLatin1Char(char('a' + n % 26))));
        QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(box.text().size(), kSendBoxMaxCharacters);
        if (send)
            box.remember(box.text()); // as a send by hand does
        if (deleteAfter) {
            QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(&box, Qt::Key_Delete);
            QVERIFY(box.text().isEmpty());
        }
        QCoreApplication::sendPostedEvents(&box, QEvent::MetaCall);
    };
    round(0);
    const qint64 before = heapInUse();
    const QByteArray rssBefore = residentSize();
    for (int n = 1; n <= rounds && !QTest::currentTestFailed(); ++n)
        round(n);
    const qint64 grown = heapInUse() - before;
    qInfo("%d pastes of %lld characters: the heap grew by %lld KiB; VmRSS %s -> %s", rounds,
          qint64(kSendBoxMaxCharacters), grown / 1024, rssBefore.constData(),
          residentSize().constData());
    QVERIFY2(grown <= kBoundBytes, qPrintable(QStringLiteral("%1 MiB").arg(grown >> 20)));
#endif
}

// A paste of an everyday size stays one step of the box's own undo.
void TestSendBox::shouldUndoASmallPaste()
{
    SendBox box(QStringLiteral("AT"));
    box.end(false);
    QGuiApplication::clipboard()->setText(QStringLiteral("+RST"));
    box.pasteWithin();
    QCOMPARE(box.text(), QStringLiteral("AT+RST"));
    box.undo();
    QCOMPARE(box.text(), QStringLiteral("AT"));
}

QTEST_MAIN(TestSendBox)
#include "tst_sendbox.moc"
