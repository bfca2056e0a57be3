#include "core/history/receivestore.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace ostrel;

// Where a drop ends: what stays after its notice begins a line, and the notice counts exactly
// what went.
class TestReceiveDrop : public QObject
{
    Q_OBJECT

private slots:
    void shouldEndADropAtALineEnd_data();
    void shouldEndADropAtALineEnd();
};

namespace {

constexpr qint64 kSmallBudget = 256 * 1024;
constexpr qint64 kLineEndReachBytes = 64 * 1024;

// Lines of varying length, so that no block ends where a line does, each append taken from a
// read of its own time.
struct Feed
{
    ReceiveStore &store;
    QString line; // %1 is the line's number
    QByteArray all;
    std::map<qint64, qint64> times; // offset in all -> the read time from there on
    qint64 next = 0;

    void append(int lines)
    {
        QString chunk;
        for (int i = 0; i < lines; ++i, ++next)
            chunk += line.arg(next).repeated(int(next % 3) + 1);
        const qint64 time = 1000 + next;
        times[all.size()] = time;
        store.setReadTime(time);
        store.appendText(chunk);
        all += chunk.toUtf8();
    }
    qint64 timeAt(qint64 offset) const { return std::prev(times.upper_bound(offset))->second; }
};

// A folder that can't be made, under a file: where /dev/full is missing.
QString unmakeableDirectory(const QTemporaryDir &directory)
{
    QFile blocker(directory.filePath(QStringLiteral("file")));
    if (!blocker.open(QIODevice::WriteOnly))
        return QString();
    return directory.filePath(QStringLiteral("file/cache"));
}

} // namespace

void TestReceiveDrop::shouldEndADropAtALineEnd_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("lineEndInReach");

    QTest::newRow("LF") << u"%1\n"_qs << true;
    QTest::newRow("CR LF") << u"%1 ok\r\n"_qs << true;
    QTest::newRow("lone CR") << u"%1\r"_qs << true;
    QTest::newRow("beyond Latin-1") << u"温度 %1 ℃\n"_qs << true;
    // A line longer than the reach: the drop ends where it cut, and still counts exactly.
    QTest::newRow("long lines") << QStringLiteral("%1 ") + QString(40 * 1024, QLatin1Char('x'))
                                       + QStringLiteral("\n")
                                << false;
}

void TestReceiveDrop::shouldEndADropAtALineEnd()
{
    QFETCH(QString, line);
    QFETCH(bool, lineEndInReach);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const bool full = QFile::exists(QStringLiteral("/dev/full"));
    ReceiveStore::Options options;
    options.memoryBudgetBytes = kSmallBudget;
    options.spillPath = full ? QStringLiteral("/dev/full") : QString();
    if (!full)
        options.spillDirectory = unmakeableDirectory(directory);
    ReceiveStore store(options);
    Feed feed{store, line, {}, {}};
    const int linesPerAppend = lineEndInReach ? 97 : 1;
    while (!store.blockInfo(0).notice || store.spillError() == 0) {
        feed.append(linesPerAppend);
        store.takeWritten();
    }
    for (int i = 0; i < 40; ++i)
        feed.append(linesPerAppend);

    const QString text = store.text();
    const QRegularExpression notice(u"^\\[已丢弃较早的 (\\d+) 字节：[^\\]]*\\]\\n"_qs);
    const QRegularExpressionMatch found = notice.match(text);
    QVERIFY2(found.hasMatch(), qPrintable(text.left(80)));
    const qint64 dropped = found.captured(1).toLongLong();
    QVERIFY2(feed.all.mid(dropped) == text.mid(found.capturedLength()).toUtf8(),
             "what stays after the notice is not exactly what came after the bytes it counts");
    if (lineEndInReach) {
        const char before = feed.all.at(dropped - 1);
        QVERIFY2(
            before == '\n' || (before == '\r' && feed.all.at(dropped) != '\n'),
            qPrintable(u"the drop ends inside a line: "_qs + text.mid(found.capturedLength(), 40)));
    }
    // The first line kept has the time of the read that brought it, not one of its own.
    QCOMPARE(store.readTimeAt(found.capturedLength()), feed.timeAt(dropped));
    QCOMPARE(store.length(), text.size());
}

QTEST_GUILESS_MAIN(TestReceiveDrop)
#include "tst_receivedrop.moc"
