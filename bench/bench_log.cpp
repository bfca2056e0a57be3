// The running log under a flood: what handing a read's bytes to the log costs the thread that
// receives them, the longest single hand-over, and how fast the bytes reach the file.

#include "core/files/runninglog.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

using namespace ostrel;

// Hands the same chunk to one RunningLog over and over at a capped pace, timing each append on its
// own and the whole run on a second clock. The log is then stopped, and the size of its file is
// compared with the bytes handed over. The exit code is 0 when they agree, 1 for bad options or a
// failed setup, and 2 when the run itself went wrong.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The running log under a flood."));
    parser.addHelpOption();
    const QCommandLineOption mibOption(QStringLiteral("mib"), QStringLiteral("Bytes to log, MiB."),
                                       QStringLiteral("MiB"), QStringLiteral("1024"));
    const QCommandLineOption chunkOption(QStringLiteral("chunk"),
                                         QStringLiteral("Bytes a read, as handed over."),
                                         QStringLiteral("bytes"), QStringLiteral("4096"));
    const QCommandLineOption rateOption(
        QStringLiteral("rate"), QStringLiteral("Pace of the flood, MiB/s (above a pty flood's)."),
        QStringLiteral("MiB/s"), QStringLiteral("256"));
    parser.addOption(mibOption);
    parser.addOption(chunkOption);
    parser.addOption(rateOption);
    parser.process(app);
    bool mibOk = false;
    bool chunkOk = false;
    const qint64 mib = parser.value(mibOption).toLongLong(&mibOk);
    const int chunkBytes = parser.value(chunkOption).toInt(&chunkOk);
    bool rateOk = false;
    // Bytes per nanosecond, so that the pacing loop can compare directly with nsecsElapsed(): 256
    // MiB/s becomes about 0.268.
    const double rate = parser.value(rateOption).toDouble(&rateOk) * 1024 * 1024 / 1e9; // B/ns
    if (!parser.positionalArguments().isEmpty() || !mibOk || !chunkOk || !rateOk || mib < 1
        || chunkBytes < 1 || rate <= 0)
        parser.showHelp(1);

    // Declared before the log, so it is destroyed after it; its destructor removes the folder with
    // the logged file.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString path = dir.filePath(QStringLiteral("log.bin"));
    QByteArray chunk(chunkBytes, Qt::Uninitialized);
    for (int i = 0; i < chunkBytes; ++i)
        chunk[i] = char(i * 31 + 7);
    // Rounded down to whole chunks, as the loop hands over nothing smaller: 1 MiB in 1000-byte
    // chunks gives 1048 reads, 1048000 bytes.
    const qint64 total = mib * 1024 * 1024 / chunkBytes * chunkBytes;

    RunningLog log;
    if (!log.start(path)) {
        std::fprintf(stderr, "%s\n", qPrintable(log.errorString()));
        return 1;
    }
    QElapsedTimer wall;
    wall.start();
    qint64 handing = 0;
    qint64 longest = 0;
    // At the defaults a chunk falls due about every 15 us, but a wait sleeps at least 200 us, so
    // some 13 or more chunks then follow back to back.
    for (qint64 given = 0; given < total; given += chunkBytes) {
        // A board's line can't go faster than the rate: wait when ahead of it.
        while (double(given) / rate > double(wall.nsecsElapsed()))
            QThread::usleep(200);
        // Started after the pacing wait, so that sleeping never counts as hand-over time.
        QElapsedTimer one;
        one.start();
        log.append(chunk);
        const qint64 ns = one.nsecsElapsed();
        handing += ns;
        longest = std::max(longest, ns);
    }
    // Taken before stop(), so doneAt minus handedAt is the time stop() took.
    const qint64 handedAt = wall.nsecsElapsed();
    const bool stopped = log.stop();
    const qint64 doneAt = wall.nsecsElapsed();
    const qint64 written = QFileInfo(path).size();

    const double reads = double(total / chunkBytes);
    std::printf("logged %lld MiB in %d-byte reads at up to %s MiB/s to a file in the temporary "
                "folder\n",
                qlonglong(total >> 20), chunkBytes, qPrintable(parser.value(rateOption)));
    // Bytes per nanosecond are GB/s, so the last figure needs no scaling.
    std::printf("hand-over: %.2f us a read on average, %.1f us the longest; %.2f GB/s\n",
                double(handing) / reads / 1e3, double(longest) / 1e3,
                double(total) / double(handing));
    // This time includes the pacing waits, so the rate option caps the GB/s: about 0.27 at the
    // default.
    std::printf("to the file, start to stop: %.2f s, %.2f GB/s (all handed over after %.2f s)\n",
                double(doneAt) / 1e9, double(total) / double(doneAt), double(handedAt) / 1e9);
    if (!stopped || written != total || log.isRunning()) {
        std::printf("WRONG: %lld bytes in the file, %s\n", qlonglong(written),
                    stopped ? "stopped" : qPrintable(log.errorString()));
        return 2;
    }
    return 0;
}
