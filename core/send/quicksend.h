#pragma once

#include "core/send/sendparsing.h"
#include "core/text/textdecoder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace ostrel {

// A saved command: what its button is called, what it sends, and how. A hex entry's text is a
// list of bytes as the send line takes one, and it goes out alone: its line end is kept with it
// but not sent, as the send line's hex mode sends none.
struct QuickSendEntry
{
    QString name;
    QString text;
    bool hex = false;
    LineEnd lineEnd = LineEnd::None;

    friend bool operator==(const QuickSendEntry &a, const QuickSendEntry &b)
    {
        return a.name == b.name && a.text == b.text && a.hex == b.hex && a.lineEnd == b.lineEnd;
    }
    friend bool operator!=(const QuickSendEntry &a, const QuickSendEntry &b) { return !(a == b); }
};

// What one entry puts on the line, and what the send counter grows by when it goes out: the
// characters and the line end's, as the send box counts them, or in hex the bytes.
struct QuickSendOutput
{
    QByteArray bytes;
    qint64 counted = 0;
};

// Why an entry can't be kept: no name, a text longer than the send box holds, or a hex text that
// is no list of bytes. Empty when it can.
QString quickSendEntryRefusal(const QuickSendEntry &entry);

// The entry's output in the encoding; nothing for a hex text that is no list of bytes.
std::optional<QuickSendOutput> quickSendOutput(const QuickSendEntry &entry, TextEncoding encoding);

// The saved commands in their order, never more than kMaxEntries. Each call that takes an index
// does nothing and returns false for one that names no entry.
class QuickSendList
{
public:
    static constexpr int kMaxEntries = 32;

    const QList<QuickSendEntry> &entries() const { return m_entries; }
    int size() const { return int(m_entries.size()); }
    bool isFull() const { return size() >= kMaxEntries; }

    // At the end; false when the list is full.
    bool add(const QuickSendEntry &entry);
    bool replace(int index, const QuickSendEntry &entry);
    bool remove(int index);
    // Swaps the entry with the one before or after it; false at the list's end.
    bool moveUp(int index);
    bool moveDown(int index);
    // The whole list at once, as an import gives it; false, changing nothing, when too long.
    bool assign(const QList<QuickSendEntry> &entries);

private:
    bool holds(int index) const { return index >= 0 && index < size(); }

    QList<QuickSendEntry> m_entries;
};

// The list's file: a small JSON document that names its format and version, so that a file of
// another kind or from a later program is refused rather than read wrong.
inline constexpr char kQuickSendFormat[] = "ostrel-quick-send";
inline constexpr int kQuickSendVersion = 1;
// A file longer than this is refused unread: 32 entries as the send box holds them fit.
inline constexpr qint64 kMaxQuickSendFileBytes = 1024 * 1024;

QByteArray quickSendDocument(const QList<QuickSendEntry> &entries);

// A file read back: the entries, or why the file is refused as a whole.
struct QuickSendImport
{
    std::optional<QList<QuickSendEntry>> entries;
    QString refusal;
};

QuickSendImport parseQuickSendDocument(const QByteArray &document);

// Reads and parses the file, reading no more than the bound allows. It waits on the file (a
// FIFO without a writer, a hung network drive), so it runs on a worker, never on the window's
// thread.
QuickSendImport readQuickSendFile(const QString &path);

} // namespace ostrel
