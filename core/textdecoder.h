#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace ostrel {

// Turns received bytes into text in the system's locale encoding, a read at a time. A character
// split over two reads comes out whole, and an invalid byte becomes U+FFFD, never nothing.
class TextDecoder
{
public:
    TextDecoder();

    QString decode(QByteArrayView bytes);
    // Whether the next byte starts a character, with nothing held from before: then plain ASCII
    // reads as itself in every encoding used here, and may bypass decode().
    bool atCharacterStart() const { return m_utf8 && m_pending.isEmpty(); }
    // The start of a character still waiting for its remaining bytes, handed back raw (for a
    // switch to binary input, which must not lose them); the decoder starts afresh.
    QByteArray takePending();
    void reset();

private:
    bool m_utf8 = true;
    // For UTF-8 the incomplete tail is kept here, raw, so takePending() can hand it back. Other
    // locale encodings (Windows code pages) keep it inside the stateful decoder.
    QByteArray m_pending;
    QStringDecoder m_decoder;
};

} // namespace ostrel
