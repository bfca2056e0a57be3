/*
 * Sends a generated file through a pseudo-terminal with FileSender and reports whether it arrived
 * intact, how fast, and how much memory the process held. main writes the file, opens the port on
 * the slave side and starts Drain, whose thread reads and hashes the master side while sendFile
 * runs an event loop on the main thread. While both run they share an atomic count and stop flag;
 * the hash is read after the thread is joined. A failed comparison gives exit status 1.
 */
#include "benchoptions.h"
#include "core/port/comm1.h"
#include "core/send/filesender.h"
#include "ptypair.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace ostrel;

namespace {

constexpr qint64 kBlockBytes = 1024 * 1024;
constexpr int kSampleMs = 100;

// Takes the first number after the field name, so a line "VmRSS: 5120 kB" gives 5120. A status
// file that can't be opened, or a field that isn't there, gives -1.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A file of every byte value in a pattern that no chunk lines up with; its hash.
QByteArray writeFile(const QString &path, qint64 mib)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray block(kBlockBytes, Qt::Uninitialized);
    for (qint64 b = 0; b < mib; ++b) {
        // 257 * 131 has the same low byte as 131, so the i / 257 term is what separates byte 257
        // (132 in block 0) from byte 1 (131). The b term starts block 1 at 7, and the blocks
        // repeat after 256.
        for (qint64 i = 0; i < kBlockBytes; ++i)
            block[i] = char((i * 131 + b * 7 + i / 257) & 0xff);
        hash.addData(block);
        if (file.write(block) != block.size())
            return {};
    }
    return hash.result();
}

// The board: drains the pty as fast as it can, hashing what comes.
struct Drain
{
    std::atomic<qint64> bytes{0};
    std::atomic<bool> stop{false};
    QCryptographicHash hash{QCryptographicHash::Sha1};
    // Declared last because the thread starts in the constructor and uses the members above, which
    // must be built by then.
    std::thread thread;

    explicit Drain(int fd)
        : thread([this, fd] { run(fd); })
    {}
    void run(int fd)
    {
        QByteArray buffer(256 * 1024, Qt::Uninitialized);
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            // The 50 ms limit lets the loop see stop even when no data arrives.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t got = ::read(fd, buffer.data(), size_t(buffer.size()));
            if (got <= 0)
                continue;
            hash.addData(QByteArrayView(buffer.constData(), got));
            bytes += got;
        }
    }
    QByteArray finish()
    {
        // Bytes still in the pty when the reader sees stop are not hashed, so the caller waits for
        // the full count first. Joining before result() leaves the hash to one thread.
        stop = true;
        thread.join();
        return hash.result();
    }
};

// One send of the file, and what it took.
struct SendResult
{
    FileSender::Outcome outcome = FileSender::Outcome::Failed;
    qint64 sent = 0;
    qint64 ms = 0;
    qint64 rssBefore = 0;
    qint64 peakBefore = 0;
    qint64 peakDuring = 0;
};

SendResult sendFile(Comm1 &comm, const QString &path)
{
    SendResult result;
    result.rssBefore = statusKiB("VmRSS:");
    result.peakBefore = statusKiB("VmHWM:");
    // A send shorter than one sample interval still has a figure to report.
    result.peakDuring = result.rssBefore;
    FileSender sender(comm);
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&result] {
        result.peakDuring = qMax(result.peakDuring, statusKiB("VmRSS:"));
    });
    // The sampler fires only while the event loop runs; a peak between two samples shows up in
    // VmHWM, not here.
    sampler.start(kSampleMs);
    QEventLoop loop;
    QObject::connect(&sender, &FileSender::finished,
                     [&](FileSender::Outcome outcome, qint64 sent, const QString &) {
                         result.outcome = outcome;
                         result.sent = sent;
                         loop.quit();
                     });
    QElapsedTimer clock;
    clock.start();
    if (!sender.start(path))
        return result;
    loop.exec();
    result.ms = clock.elapsed();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchOptions options("bench_filesend",
                         QStringLiteral("Sends a large file through a pty a reader drains, and "
                                        "prints the peak resident memory before and after."));
    const auto mibOption = options.add(QStringLiteral("mib"), QStringLiteral("File size (1024)."),
                                       QStringLiteral("MiB"), QStringLiteral("1024"));
    const auto baudOption = options.add(
        QStringLiteral("baud"), QStringLiteral("Baud rate, for the pending bound (921600)."),
        QStringLiteral("rate"), QStringLiteral("921600"));
    options.process(app);
    const qint64 mib = options.whole(mibOption, 1, 64 * 1024, "MiB");
    const qint64 baud = options.whole(baudOption, 50, 4000000, "baud");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.bin"));
    const QByteArray fileHash = writeFile(path, mib);
    if (fileHash.isEmpty())
        options.refuse(QStringLiteral("could not write %1 MiB into %2").arg(mib).arg(dir.path()));
    PtyPair pty;
    Comm1Options commOptions;
    // The port number is ignored: each one leads to the pty's slave side.
    commOptions.portResolver = [device = pty.slavePath()](int) {
        return PortDevice{device, device};
    };
    Comm1 comm(commOptions);
    if (!comm.setSettings(QStringLiteral("%1,n,8,1").arg(baud)) || !comm.setPortOpen(true)) {
        std::fprintf(stderr, "bench_filesend: %s\n", qPrintable(comm.errorString()));
        return 1;
    }

    Drain drain(pty.masterFd());
    const SendResult result = sendFile(comm, path);
    QElapsedTimer grace;
    grace.start();
    // Bytes the sender has counted may still be in the pty; the reader gets up to 10 seconds to
    // take them.
    while (drain.bytes < result.sent && grace.elapsed() < 10000)
        QThread::msleep(10);
    const bool whole = result.outcome == FileSender::Outcome::Done
                       && drain.bytes == mib * kBlockBytes && drain.finish() == fileHash;
    std::printf("file %lld MiB, settings %s, pending bound %lld KiB\n", mib,
                qPrintable(comm.settings()), comm.maxPendingOutputBytes() / 1024);
    // 1073741824 bytes in 8000 ms print as 128 MiB/s; a time of 0, as after a refused start,
    // prints 0 and avoids the division.
    std::printf("sent %lld bytes in %.1f s (%.0f MiB/s), received %lld, %s\n", result.sent,
                result.ms / 1000.0,
                result.ms > 0 ? double(result.sent) / kBlockBytes * 1000.0 / result.ms : 0.0,
                qint64(drain.bytes), whole ? "byte for byte" : "NOT WHOLE");
    std::printf("resident before %lld KiB (peak so far %lld KiB), highest while sending %lld "
                "KiB, peak after %lld KiB\n",
                result.rssBefore, result.peakBefore, result.peakDuring, statusKiB("VmHWM:"));
    return whole ? 0 : 1;
}
