// Searching a history: how fast a search that finds nothing goes through it, forward and
// backward, with and without case, and how long the first match at its far end takes. The
// history is a board's log lines, in blocks as the receive store keeps them, in memory, and in
// the receive store itself with all but its memory budget spilled to disk.

#include "core/history/receivestore.h"
#include "core/search/receivetext.h"
#include "core/search/textmatch.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <utility>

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

// Plain ASCII kept a byte a character, as the store keeps it, widened as it is searched.
class Latin1Pieces : public TextSource
{
public:
    explicit Latin1Pieces(QList<QByteArray> blocks)
        : m_blocks(std::move(blocks))
    {
        for (const QByteArray &block : std::as_const(m_blocks))
            m_length += block.size();
    }
    qint64 length() const override { return m_length; }
    bool read(qint64 from, qint64 to, const std::function<bool(QStringView)> &take) const override
    {
        qint64 offset = 0;
        for (const QByteArray &block : m_blocks) {
            const qint64 begin = std::max(from, offset);
            const qint64 end = std::min(to, offset + block.size());
            if (begin < end) {
                const QByteArrayView part =
                    QByteArrayView(block).sliced(qsizetype(begin - offset), qsizetype(end - begin));
                if (!take(QString::fromLatin1(part)))
                    return true;
            }
            offset += block.size();
            if (offset >= to)
                break;
        }
        return true;
    }

private:
    QList<QByteArray> m_blocks;
    qint64 m_length = 0;
};

// The needle lies at the very end: forward from the start is the first match in the whole
// history; backward from just before it is a search through all of it that finds nothing.
bool measure(const TextSource &history, const QString &needle, int repeat, int bytesPerCharacter)
{
    const Run runs[] = {{"forward, match case", true, false},
                        {"forward, any case", false, false},
                        {"backward, match case", true, true},
                        {"backward, any case", false, true}};
    const double characters = double(history.length());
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
        std::printf("  %-22s %7.3f s  %6.2f G characters/s  %6.2f GB/s  %s\n", run.what, best,
                    characters / 1e9 / best, characters * bytesPerCharacter / 1e9 / best,
                    right ? "ok" : "WRONG RESULT");
        if (!right)
            return false;
    }
    return true;
}

// The store fills as a flood would fill it: the writer is given the time that the data takes
// to arrive, so nothing is dropped for a disk too slow.
bool fillStore(ReceiveStore &store, const QStringList &blocks)
{
    for (const QString &block : blocks) {
        store.appendLatin1(block.toLatin1());
        for (int waited = 0; store.memoryBytes() > store.memoryBudget() * 3 / 2; ++waited) {
            if (waited > 60000)
                return false;
            QThread::msleep(1);
            store.takeWritten();
        }
    }
    while (store.memoryBytes() > store.memoryBudget() * 5 / 4) {
        QThread::msleep(1);
        store.takeWritten();
    }
    return store.spillError() == 0;
}

bool measureSpilled(const QStringList &blocks, const QString &needle, qint64 budgetMib, int repeat)
{
    QTemporaryDir directory;
    ReceiveStore store;
    store.setMemoryBudget(budgetMib * 1024 * 1024);
    store.setSpillDirectory(directory.path());
    if (!directory.isValid() || !fillStore(store, blocks)) {
        std::printf("  the store could not spill: error %d\n", store.spillError());
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    const ReceiveText history(store.snapshot());
    const double snapshotSeconds = seconds(timer);
    std::printf("\nThe receive store, %lld MiB of %lld on disk, a snapshot taken in %.3f ms, "
                "Latin-1 read back from the file and widened a piece at a time (1 byte a "
                "character):\n",
                qlonglong(store.diskBytes() >> 20), qlonglong(store.length() >> 20),
                snapshotSeconds * 1e3);
    return measure(history, needle, repeat, 1);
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
    const QCommandLineOption budgetOption(
        QStringLiteral("budget-mib"),
        QStringLiteral("The receive store's memory budget in MiB; 0 leaves the store out."),
        QStringLiteral("MiB"), QStringLiteral("64"));
    parser.addOption(mibOption);
    parser.addOption(repeatOption);
    parser.addOption(budgetOption);
    parser.process(app);
    bool ok = false;
    bool budgetOk = false;
    const qint64 mib = parser.value(mibOption).toLongLong(&ok);
    const int repeat = parser.value(repeatOption).toInt(&ok);
    const qint64 budgetMib = parser.value(budgetOption).toLongLong(&budgetOk);
    if (!parser.positionalArguments().isEmpty() || mib < 1 || !ok || repeat < 1 || !budgetOk
        || budgetMib < 0)
        parser.showHelp(1);

    QStringList blocks = boardLog(mib * 1024 * 1024 / 2);
    const QString needle = QStringLiteral("panic: watchdog");
    blocks.last() += needle;
    const TextPieces history(blocks);
    std::printf("history: %lld characters in %lld blocks\n", qlonglong(history.length()),
                qlonglong(blocks.size()));
    std::printf("\nUTF-16 blocks (2 bytes a character):\n");
    if (!measure(history, needle, repeat, 2))
        return 2;

    QList<QByteArray> latin1;
    for (const QString &block : std::as_const(blocks))
        latin1 << block.toLatin1();
    std::printf("\nLatin-1 blocks, widened a block at a time as searched (1 byte a character):\n");
    if (!measure(Latin1Pieces(std::move(latin1)), needle, repeat, 1))
        return 2;
    if (budgetMib > 0 && !measureSpilled(blocks, needle, budgetMib, repeat))
        return 2;
    return 0;
}
