#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>

namespace ostrel {

// Reads a file a chunk at a time on a thread of its own, a few chunks ahead of whoever takes
// them, so that a file of any size costs a few chunks of memory, and a file that stalls (a FIFO
// with no writer, a network drive gone) holds only that thread. Opening the file happens there
// too: opening a FIFO waits for its writer.
class FileSenderReader
{
public:
    static constexpr qsizetype kChunkBytes = 64 * 1024;
    static constexpr int kChunksAhead = 4;

    // What the reader has come to, as the taker sees it.
    struct Status
    {
        bool opened = false;
        qint64 size = -1;   // once opened; -1 for what has no size (a pipe)
        bool atEnd = false; // read to the end; the chunks still waiting are the rest
        QString error;      // the file could not be opened or read, in the program's words
    };

    // Starts reading at once. notify is called on the reader's thread whenever there is
    // something new to take or a new status; it must only post.
    FileSenderReader(const QString &path, std::function<void()> notify);
    // Returns at once: a thread still inside a read is let go, and closes the file when the read
    // returns. notify is not called again.
    ~FileSenderReader();
    FileSenderReader(const FileSenderReader &) = delete;
    FileSenderReader &operator=(const FileSenderReader &) = delete;

    // Moves the next chunk read into *chunk (empty when none waits) and says where the reader
    // is, in one look: at the end with no chunk means all was taken. Never waits.
    Status take(QByteArray *chunk);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

// What one read of the open file gives, up to max bytes: what a pipe holds as soon as it holds
// anything, rather than once max bytes have come; 0 at the end, and below 0 with *error, in the
// program's words, when it fails. Platform code (filesenderreader_unix.cpp, _win.cpp).
qint64 readSome(QFile &file, char *data, qint64 max, QString *error);

} // namespace ostrel
