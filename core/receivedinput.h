#pragma once

#include <QByteArray>
#include <QString>

namespace ostrel {

// Everything one read took from the port, already split the way the receive box takes it, so
// a notification costs one read, one append, one change signal and one caret move.
struct ReceivedInput
{
    // Binary input mode: `bytes` are shown as hex and `text` stays empty.
    bool binary = false;
    // The bytes exactly as read, in either mode: for whoever keeps a raw record of the line.
    QByteArray bytes;
    // Text mode: a leading run of plain ASCII, shown as it came without decoding (empty in
    // binary mode)...
    QByteArray ascii;
    // ...then the decoded rest. The start of a character cut off by the read is held back
    // and comes with the next read.
    QString text;
    // What the receive counter adds: characters in text mode, bytes in binary mode.
    qint64 count = 0;

    bool isEmpty() const { return count == 0 && ascii.isEmpty() && text.isEmpty(); }
};

} // namespace ostrel
