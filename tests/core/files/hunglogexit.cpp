// A program that logs to the named pipe it is given and ends while its writer hangs there:
// tst_runninglog runs it and holds the pipe's reading end without reading.
#include "core/files/runninglog.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    ostrel::RunningLog log;
    if (!log.start(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "%s\n", qPrintable(log.errorString()));
        return 3;
    }
    log.append(QByteArray(8 * 1024 * 1024, 'x'));
    // Long enough for the writer to fill the pipe and hang in its write.
    QThread::msleep(3 * ostrel::RunningLog::kHungWriteMs);
    log.append("more");
    std::printf("ending\n");
    std::fflush(stdout);
    return 0;
}
