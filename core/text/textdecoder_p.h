#pragma once

// What the decoder shares with its platform's part, textdecoder_unix.cpp or textdecoder_win.cpp.

#include "core/text/textdecoder.h"

namespace ostrel::textplatform {

constexpr char16_t kReplacement = 0xFFFD;

// The length of the GB18030 sequence at data[i]: 1, 2 or 4 when it is whole and valid, 0 when the
// byte at i begins none (it becomes one U+FFFD and decoding goes on after it), and -1 when the
// data ends inside what could still become a character.
int gb18030Sequence(const uchar *data, qsizetype i, qsizetype size);

// Decodes runs of whole sequences through convert(from, count); a byte that begins none is one
// U+FFFD here, so that each counts as one character and nothing waits that can't become one.
// Returns how many bytes were used: an unfinished sequence at the end waits for more.
template <typename Sequence, typename Convert>
qsizetype decodeRuns(const uchar *data, qsizetype size, Sequence sequence, QString &text,
                     qsizetype &count, Convert convert)
{
    qsizetype run = 0;
    qsizetype i = 0;
    const auto flushRun = [&] {
        if (i > run)
            convert(run, i - run);
    };
    while (i < size) {
        const int length = sequence(data, i, size);
        if (length < 0)
            break;
        ++count;
        if (length == 0) {
            flushRun();
            text += QChar(kReplacement);
            run = ++i;
        } else {
            i += length;
        }
    }
    flushRun();
    return i;
}

// The system's code page that converts encoding, 0 where Qt's converters and the decoder's own
// UTF-8 do.
quint32 systemCodePage(TextEncoding encoding);
// The text as the code page writes it.
QByteArray encodeCodePage(quint32 codePage, QStringView text);
// Decodes the whole sequences at the start of data through the code page into text, counting
// characters as decodeRuns does; returns how many bytes were used.
qsizetype decodeCodePage(quint32 codePage, const uchar *data, qsizetype size, QString &text,
                         qsizetype &count);

} // namespace ostrel::textplatform
