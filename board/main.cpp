/*
 * Runs the virtual board as a command-line program: reads the options, prepares the signals, opens
 * the port, prints its path and stays in the board's loop until a signal ends it. The exit status
 * is 2 for a bad command line, 1 when the board can't open or its loop fails, and 0 otherwise.
 */
#include "board/boardoptions.h"
#include "board/virtualboard.h"

#include <QStringList>

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;

void requestStop(int)
{
    g_stopRequested = 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    ostrel::board::BoardOptions options;
    QString error;
    if (!ostrel::board::parseBoardOptions(arguments, &options, &error)) {
        std::fprintf(stderr, "ostrel-board: %s\n\n%s", qPrintable(error),
                     ostrel::board::boardUsage().toLocal8Bit().constData());
        return 2;
    }
    if (options.help) {
        std::fputs(ostrel::board::boardUsage().toLocal8Bit().constData(), stdout);
        return 0;
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t waitMask;
    // Blocked from here on except while ppoll waits with waitMask. A signal that arrives between
    // the loop's test of the flag and the wait is held, then interrupts the wait at once.
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    struct sigaction onStop = {};
    onStop.sa_handler = requestStop;
    sigemptyset(&onStop.sa_mask);
    sigaction(SIGINT, &onStop, nullptr);
    sigaction(SIGTERM, &onStop, nullptr);
    // The reader of the device path may be gone by the time anything else reaches stdout.
    std::signal(SIGPIPE, SIG_IGN);

    ostrel::board::VirtualBoard virtualBoard(options);
    if (!virtualBoard.open(&error)) {
        std::fprintf(stderr, "ostrel-board: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", virtualBoard.devicePath().constData());
    // A piped stdout is fully buffered, so without this the reader would wait for the path while
    // the loop runs.
    std::fflush(stdout);

    if (!virtualBoard.run(g_stopRequested, waitMask, &error)) {
        std::fprintf(stderr, "ostrel-board: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
