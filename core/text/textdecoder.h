#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringDecoder>

namespace ostrel {

// The character encodings text mode offers, for receiving and for sending alike. System is the
// system's default: UTF-8 on Linux and macOS (Qt 6 uses UTF-8 there whatever the locale says),
// the ANSI code page on Windows. GB18030 covers GBK and GB2312, which many boards print.
enum class TextEncoding { System, Utf8, Gb18030 };

// The encodings this build can convert: GB18030 needs a Qt with ICU (or its own GB18030).
QList<TextEncoding> availableTextEncodings();

// The text as the encoding writes it. Each call stands alone, so nothing of one text leaks into
// the next; half of a surrogate pair without its other half goes out as U+FFFD.
QByteArray encodeText(QStringView text, TextEncoding encoding);

// Turns received bytes into text, a read at a time. A character split over two reads comes out
// whole, an invalid sequence becomes one U+FFFD at once, and only a real prefix of a valid
// character waits for more.
class TextDecoder
{
public:
    explicit TextDecoder(TextEncoding encoding = TextEncoding::System);

    TextEncoding encoding() const { return m_encoding; }
    // What arrives from now on is decoded in the new encoding. Bytes held for an unfinished
    // character stay in front of it and are read in the new encoding too: none is lost.
    void setEncoding(TextEncoding encoding);

    // Sets *characters, when given, to the characters the text holds as the counters count
    // them: a surrogate pair is one, and so is each U+FFFD for an invalid sequence.
    QString decode(QByteArrayView bytes, qsizetype *characters = nullptr);
    // Whether the next byte starts a character, with nothing held from before: then plain ASCII
    // reads as itself in every encoding offered here (the ANSI code pages of Windows too), and
    // may bypass decode().
    bool atCharacterStart() const { return m_pending.isEmpty(); }
    // The start of a character still waiting for its remaining bytes, handed back raw (for a
    // switch to binary input, which must not lose them); the decoder starts afresh.
    QByteArray takePending();
    // Whether the bytes held back would give text now, as they may after a switch of encoding.
    bool pendingDecodes() const;
    void reset();

private:
    // CodePage: a Windows code page (m_codePage) for whole sequences, the tail held here.
    enum class Scheme { Utf8, Gb18030, CodePage };
    void setScheme();

    TextEncoding m_encoding;
    Scheme m_scheme = Scheme::Utf8;
    // The incomplete tail, raw, so takePending() can hand it back.
    QByteArray m_pending;
    QStringDecoder m_decoder;
    quint32 m_codePage = 0;
};

} // namespace ostrel
