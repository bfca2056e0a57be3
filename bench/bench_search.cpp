// Searching a history held in memory: how fast a search that finds nothing goes through it,
// forward and backward, with and without case, and how long the first match at its far end
// takes. The history is a board's log lines, in blocks as the receive store keeps them.

#include "core/textsearch.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace ostrel;

namespace {

constexpr qsizetype kBlockUnits = 64 * 1024;

// Lines such as boards print, numbers changing from line to line, cut into blocks.
QStringList boardLog(qint64 units)
{
    QStringList blocks;
    QString block;
    block.reserve(kBlockUnits + 128);
    qint64 made = 0;
    for (qint64 line = 0; made < units; ++line) {
        block += QStringLiteral("[%1] temp=%2.%3 C, uptime %4 s, adc0=%5 OK\r\n")
                     .arg(line % 100000, 5, 10, QLatin1Char('0'))
                     .arg(20 + line % 13)
                     .arg(line % 10)
                     .arg(line)
                     .arg((line * 7919) % 4096);
        if (block.size() >= kBlockUnits) {
            made += block.size();
            blocks << block;
            block.clear();
        }
    }
    return blocks;
}

struct Run
{
    const char *what;
    bool matchCase;
    bool backward;
};

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Search speed over a history in memory."));
    parser.addHelpOption();
    const QCommandLineOption mibOption(QStringLiteral("mib"),
                                       QStringLiteral("History size in MiB of UTF-16 text."),
                                       QStringLiteral("MiB"), QStringLiteral("1024"));
    const QCommandLineOption repeatOption(QStringLiteral("repeat"),
                                          QStringLiteral("Runs of each search; the best counts."),
                                          QStringLiteral("n"), QStringLiteral("3"));
    parser.addOption(mibOption);
    parser.addOption(repeatOption);
    parser.process(app);
    bool ok = false;
    const qint64 mib = parser.value(mibOption).toLongLong(&ok);
    const int repeat = parser.value(repeatOption).toInt(&ok);
    if (!parser.positionalArguments().isEmpty() || mib < 1 || !ok || repeat < 1)
        parser.showHelp(1);

    QStringList blocks = boardLog(mib * 1024 * 1024 / 2);
    const QString needle = QStringLiteral("panic: watchdog");
    blocks.last() += needle;
    const TextPieces history(blocks);
    const double megabytes = double(history.length()) * 2 / 1e6;
    std::printf("history: %.0f MB of UTF-16 (%lld units) in %lld blocks\n", megabytes,
                qlonglong(history.length()), qlonglong(blocks.size()));

    // The needle lies at the very end: forward from the start is the first match in the whole
    // history; backward from just before it is a search through all of it that finds nothing.
    const Run runs[] = {{"forward, match case", true, false},
                        {"forward, any case", false, false},
                        {"backward, match case", true, true},
                        {"backward, any case", false, true}};
    for (const Run &run : runs) {
        SearchQuery query;
        query.text = needle;
        query.matchCase = run.matchCase;
        query.backward = run.backward;
        query.wrap = false;
        query.from = run.backward ? history.length() - needle.size() : 0;
        double best = 1e9;
        SearchResult result;
        for (int i = 0; i < repeat; ++i) {
            QElapsedTimer timer;
            timer.start();
            result = findText(history, query);
            best = std::min(best, seconds(timer));
        }
        const bool right = run.backward ? result.status == SearchResult::NotFound
                                        : result.start == history.length() - needle.size();
        std::printf("%-22s %7.3f s  %6.2f GB/s  %s\n", run.what, best, megabytes / 1e3 / best,
                    right ? "ok" : "WRONG RESULT");
        if (!right)
            return 2;
    }
    return 0;
}
