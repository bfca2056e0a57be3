#pragma once

#include <QByteArray>
#include <QByteArrayView>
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
    // How many leading bytes of `bytes` an earlier input already carried: the start of a
    // character held for text mode that binary mode shows at a switch. A raw record skips them.
    qsizetype repeated = 0;
    // Text mode: a leading run of plain ASCII, shown as it came without decoding (empty in
    // binary mode)...
    QByteArray ascii;
    // ...then the decoded rest. The start of a character cut off by the read is held back
    // and comes with the next read.
    QString text;
    // What the receive counter adds: characters in text mode, bytes in binary mode.
    qint64 count = 0;
    // When it was read, in milliseconds since the epoch, for the stamps the box can show;
    // 0 when nobody said.
    qint64 readAt = 0;

    // What the line carried this time, each byte once across all inputs.
    QByteArrayView freshBytes() const { return QByteArrayView(bytes).sliced(repeated); }

    bool isEmpty() const { return count == 0 && ascii.isEmpty() && text.isEmpty(); }
};

} // namespace ostrel
