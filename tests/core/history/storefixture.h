#pragma once

// What the tests of the receive history share: a store that spills early, appends of every
// kind, the notices' check, and reads with their times.

#include "core/history/readtimes.h"
#include "core/history/receivestore.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace storefixture {

using namespace ostrel;

constexpr qint64 kSmallBudget = 256 * 1024;

inline ReceiveStore::Options spillingTo(const QString &directory)
{
    ReceiveStore::Options options;
    options.memoryBudgetBytes = kSmallBudget;
    options.spillDirectory = directory;
    return options;
}

// Appends of every kind in random sizes: ASCII with line ends, Latin-1, CJK, surrogate pairs
// (some split between appends) and hex, or only text, only hex, or only ASCII as bytes.
inline void appendRandomly(QRandomGenerator &random, ReceiveStore &a, ReceiveStore &b, qint64 units,
                           int kinds)
{
    QElapsedTimer waiting;
    waiting.start();
    while (a.length() < units) {
        const int kind = kinds == 2 ? 4 : kinds == 3 ? 0 : int(random.bounded(kinds == 1 ? 4 : 5));
        if (kind == 4) {
            QByteArray bytes(int(random.bounded(1, 20000)), Qt::Uninitialized);
            for (char &c : bytes)
                c = char(random.bounded(256));
            a.appendHex(bytes);
            b.appendHex(bytes);
        } else {
            QString text;
            const int size = int(random.bounded(1, 40000));
            text.reserve(size);
            for (int i = 0; i < size; ++i) {
                switch (kind) {
                case 0:
                    text += i % 61 == 60 ? QChar('\n') : QChar(char16_t(u'a' + i % 26));
                    break;
                case 1:
                    text += QChar(char16_t(0xE0 + i % 20));
                    break;
                case 2:
                    text += QChar(char16_t(0x4E2D + i % 50));
                    break;
                default:
                    text += i % 2 ? QChar(0xDE00) : QChar(0xD83D);
                    break;
                }
            }
            // ASCII and Latin-1 also come the way plain text arrives from the port, as bytes.
            if (kinds == 3 || (kind <= 1 && random.bounded(2) == 0))
                a.appendLatin1(text.toLatin1());
            else
                a.appendText(text);
            b.appendText(text);
        }
        // The writer gets the time that data takes to arrive from a board; should it never
        // catch up, the checks after this say so.
        while (a.memoryBytes() > a.memoryBudget() * 3 / 2) {
            if (waiting.elapsed() > 20000)
                return;
            QTest::qWait(1);
            a.takeWritten();
        }
    }
}

inline int blocksOnDisk(const ReceiveStore &store)
{
    int count = 0;
    for (int i = 0; i < store.blockCount(); ++i)
        count += store.blockInfo(i).where == ReceiveStore::Where::Disk;
    return count;
}

#ifdef Q_OS_LINUX
// Files this process holds open in directory, by name or unnamed.
inline int openFilesIn(const QString &directory)
{
    int count = 0;
    const QByteArray prefix = QFile::encodeName(QDir(directory).canonicalPath()) + '/';
    for (int fd = 0; fd < 1024; ++fd) {
        char target[4096];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t size = ::readlink(link.constData(), target, sizeof target);
        if (size > 0 && QByteArray(target, size).startsWith(prefix))
            ++count;
    }
    return count;
}
#else
// Where an open file can't be unlinked, the spill file keeps a name while open: count names.
inline int openFilesIn(const QString &directory)
{
    return int(QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System).size());
}
#endif

// A folder that can't be made, under a file.
inline QString unmakeableDirectory(const QTemporaryDir &directory)
{
    QFile blocker(directory.filePath(QStringLiteral("file")));
    if (!blocker.open(QIODevice::WriteOnly))
        return QString();
    return directory.filePath(QStringLiteral("file/cache"));
}

// Numbered lines, kept to compare with what the store holds.
struct LineFeed
{
    ReceiveStore &store;
    QByteArray all;
    qint64 line = 0;

    void append(qint64 bytes)
    {
        QByteArray chunk;
        while (chunk.size() < bytes)
            chunk += "line " + QByteArray::number(line++) + '\n';
        store.appendText(QString::fromLatin1(chunk));
        all += chunk;
    }
};

// Whether text is what was appended (as UTF-8, all) with runs given up for notices: all else
// intact, and each notice counting exactly the bytes it stands for. An empty reason is any.
inline QString checkedNotices(const QString &text, const QByteArray &all, const QString &reason,
                              const QString &lead = u"已丢弃较早的"_qs)
{
    const QRegularExpression notice(
        QStringLiteral("(\\n?)\\[%1 (\\d+) 字节：([^\\]]*)\\]\\n").arg(lead));
    qsizetype from = 0;
    qsizetype taken = 0; // of all
    for (;;) {
        const QRegularExpressionMatch found = notice.match(text, from);
        const qsizetype end = found.hasMatch() ? found.capturedStart() : text.size();
        const QByteArray part = text.mid(from, end - from).toUtf8();
        if (all.mid(taken, part.size()) != part)
            return QStringLiteral("the content at %1 is not intact").arg(from);
        taken += part.size();
        if (!found.hasMatch())
            break;
        if (!reason.isEmpty() && found.captured(3) != reason)
            return QStringLiteral("the reason is ") + found.captured(3);
        from = found.capturedEnd();
        // The line end before a notice is the notice's own, unless it was received: which one
        // it was shows in what follows.
        const qint64 dropped = found.captured(2).toLongLong();
        const QByteArray next = text.mid(from, 64).toUtf8();
        const bool received = !found.captured(1).isEmpty()
                              && all.mid(taken + 1 + dropped).startsWith(next)
                              && all.mid(taken, 1) == "\n";
        taken += dropped + (received ? 1 : 0);
    }
    if (taken != all.size())
        return QStringLiteral("the notices count %1 bytes too few").arg(all.size() - taken);
    return from == 0 ? QStringLiteral("no drop notice") : QString();
}

// A moment of a fake clock, so that no stamp depends on when the test runs.
constexpr qint64 kBase = 1'767'225'600'123;

// One read as the handler hands it to the store: its kind ('t' text, 'l' Latin-1 bytes, 'h' hex
// bytes), its clock in ms after kBase (-1: no read), and what it brought.
struct Read
{
    char kind = 't';
    int ms = 0;
    QByteArray data;
};

inline qint64 timeOf(int ms)
{
    return ms < 0 ? ReadTimes::kNone : kBase + ms;
}

inline void append(ReceiveStore &store, const Read &read)
{
    store.setReadTime(timeOf(read.ms));
    if (read.kind == 'h')
        store.appendHex(read.data);
    else if (read.kind == 'l')
        store.appendLatin1(read.data);
    else
        store.appendText(QString::fromUtf8(read.data));
}

// The pattern with each {n} replaced by the stamp prefix of kBase + n.
inline QString stamped(const QString &pattern)
{
    static const QRegularExpression token(QStringLiteral("\\{(\\d+)\\}"));
    StampFormat format;
    QString out;
    qsizetype from = 0;
    for (const QRegularExpressionMatch &m : token.globalMatch(pattern)) {
        out += pattern.mid(from, m.capturedStart() - from);
        out += format.prefix(kBase + m.captured(1).toLongLong());
        from = m.capturedEnd();
    }
    return out + pattern.mid(from);
}

inline QByteArray saved(const ReceiveStore &store, bool stamps)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    QString error;
    if (!out.open(QIODevice::WriteOnly) || !store.snapshot().writeUtf8(out, {}, &error, stamps))
        return "failed: " + error.toUtf8();
    return bytes;
}

} // namespace storefixture

Q_DECLARE_METATYPE(QList<storefixture::Read>)
