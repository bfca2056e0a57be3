/*
 * Pushes a large flood through a pseudo-terminal into the complete window and checks that every
 * byte arrives unchanged, while automatic send keeps writing the other way. The window runs on the
 * test's thread, inside the waiting macros, and two more threads play the board. At the end the
 * receive box, both counters and the bytes the board took have to agree.
 */
#include "app/terminal.h"
#include "core/port/comm1.h"
#include "form/counters.h"
#include "form/form1.h"
#include "messagerecorder.h"
#include "ptypair.h"
#include "widgets/receive/receivebox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace ostrel;

// The whole window under a flood from the board, while automatic send and the settings poll run.
class TestFlood : public QObject
{
    Q_OBJECT

private slots:
    void shouldKeepEveryByteUnderFlood_data();
    void shouldKeepEveryByteUnderFlood();
};

namespace {

// Megabytes to send; the sanitizer run asks for less, since it is many times slower.
int floodMiB()
{
    bool ok = false;
    const int mib = qEnvironmentVariableIntValue("OSTREL_FLOOD_MIB", &ok);
    // Unset, not a number, zero or negative all give 64.
    return ok && mib > 0 ? mib : 64;
}

QByteArray textFlood(qsizetype size)
{
    QByteArray out;
    // The last line may run past the size before it is cut. A line is 27 characters plus its
    // number, so 64 spare bytes hold it without growing the buffer.
    out.reserve(size + 64);
    for (qint64 line = 0; out.size() < size; ++line)
        out += "line " + QByteArray::number(line) + " the quick brown fox\r\n";
    out.truncate(size);
    return out;
}

QByteArray binaryFlood(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator random(20261222);
    // Fills whole 32-bit words, so the size has to be a multiple of 4; whole mebibytes are.
    random.fillRange(reinterpret_cast<quint32 *>(out.data()), size / 4);
    return out;
}

QString hexOf(const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    // Three characters for each byte, the last one included: 0A FF becomes "0A FF " with the space
    // at its end.
    QString out(bytes.size() * 3, Qt::Uninitialized);
    QChar *p = out.data();
    for (char c : bytes) {
        *p++ = QLatin1Char(digits[uchar(c) >> 4]);
        *p++ = QLatin1Char(digits[uchar(c) & 0xF]);
        *p++ = QLatin1Char(' ');
    }
    return out;
}

} // namespace

void TestFlood::shouldKeepEveryByteUnderFlood_data()
{
    QTest::addColumn<bool>("hex");
    QTest::newRow("text lines") << false;
    QTest::newRow("random bytes in hex") << true;
}

void TestFlood::shouldKeepEveryByteUnderFlood()
{
    QFETCH(bool, hex);
    const qsizetype size = qsizetype(floodMiB()) * 1024 * 1024;
    const QByteArray flood = hex ? binaryFlood(size) : textFlood(size);

    // Declared before the terminal, like the recorder, so both outlive it.
    PtyPair pty;
    MessageRecorder messages;
    TerminalSeams seams;
    seams.messenger = &messages;
    seams.portResolver = [&](int) {
        return PortDevice{pty.slavePath(), {}};
    };
    Terminal terminal(seams);
    Form1 &form = terminal.form();
    terminal.show();

    if (hex)
        form.option1()->click();
    form.command5()->click();
    QVERIFY(terminal.comm().portOpen());
    form.text2()->setText(QStringLiteral("ping"));
    form.text3()->setText(QStringLiteral("1"));
    form.command7()->click();
    QCOMPARE(form.command7()->text(), QStringLiteral("关闭自动发送"));

    // The board: one thread floods, another takes what the program sends.
    std::atomic<bool> stop{false};
    std::atomic<qint64> received{0};
    std::atomic<bool> feederFailed{false};
    std::thread feeder([&] { feederFailed = !pty.write(flood); });
    // Not guarded: only the reader thread touches it until that thread is joined.
    QByteArray sent;
    std::thread reader([&] {
        char buffer[65536];
        while (!stop) {
            pollfd p{pty.masterFd(), POLLIN, 0};
            // Wakes at least every 20 ms, so the thread notices the stop flag even when nothing
            // arrives.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::read(pty.masterFd(), buffer, sizeof buffer);
            if (n > 0) {
                sent.append(buffer, n);
                received += n;
            }
        }
    });

    const qint64 expectedLength = hex ? qint64(size) * 3 : qint64(size);
    // At least, not exactly: surplus text then fails the exact comparison below at once instead of
    // using up the time limit.
    QTRY_VERIFY_WITH_TIMEOUT(form.text1()->length() >= expectedLength, 600000);
    feeder.join();
    QVERIFY(!feederFailed);

    // Automatic send is stopped first, so the counter stands still while the board takes what is
    // still under way.
    form.command7()->click();
    QCOMPARE(form.command7()->text(), QStringLiteral("自动发送"));
    const qint64 counted = counterValue(*form.label11());
    QVERIFY(counted > 0);
    QTRY_COMPARE_WITH_TIMEOUT(received.load(), counted, 30000);
    stop = true;
    reader.join();

    // Counts bytes, not characters: in hex it is a third of the length of the text.
    QCOMPARE(counterValue(*form.label10()), qint64(size));
    QCOMPARE(form.text1()->length(), expectedLength);
    if (hex)
        QVERIFY(form.text1()->text() == hexOf(flood));
    else
        QVERIFY(form.text1()->text() == QString::fromLatin1(flood));
    // Each send is the 4 bytes of "ping", so 40 counted bytes have to be exactly 10 of them, none
    // torn or lost.
    QCOMPARE(sent, QByteArray("ping").repeated(int(counted / 4)));
    // The settings poll goes on ticking: a short flood may end before its first tick.
    QTRY_COMPARE_WITH_TIMEOUT(terminal.comm().settings(), QStringLiteral("9600,N,8,1"), 30000);
    QVERIFY(messages.messages.isEmpty());
    qInfo("flood: %d MiB %s, %lld bytes sent back meanwhile", floodMiB(),
          hex ? "in hex" : "as text", counted);
}

QTEST_MAIN(TestFlood)
#include "tst_flood.moc"
