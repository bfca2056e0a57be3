#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QStringView>

#include <cstring>

namespace ostrel {

// Steps over UTF-16 one character at a time, a surrogate pair being one character; a lone
// surrogate is a character of its own, as Qt draws and counts it.
namespace codepoints {

// Whether the units at i and i + 1 are one surrogate pair.
inline bool isPairAt(QStringView text, qsizetype i)
{
    return i >= 0 && i + 1 < text.size() && text[i].isHighSurrogate()
           && text[i + 1].isLowSurrogate();
}

// How many units the character at i takes: 2 for a pair, else 1.
inline int unitsAt(QStringView text, qsizetype i)
{
    return isPairAt(text, i) ? 2 : 1;
}

// The code point of the character that starts at i.
inline char32_t at(QStringView text, qsizetype i)
{
    return isPairAt(text, i) ? QChar::surrogateToUcs4(text[i], text[i + 1])
                             : char32_t(text[i].unicode());
}

// Whether a cut before unit i would split a surrogate pair.
inline bool splitsPair(QStringView text, qsizetype i)
{
    return isPairAt(text, i - 1);
}

// The same for units held apart: `before` ends what comes first and `after` begins the rest.
inline bool splitsPair(char16_t before, char16_t after)
{
    return QChar::isHighSurrogate(before) && QChar::isLowSurrogate(after);
}

// Calls f(code point, units) for each character in order; f returns false to stop.
template <typename F> void forEach(QStringView text, F f)
{
    for (qsizetype i = 0; i < text.size();) {
        const int units = unitsAt(text, i);
        if (!f(at(text, i), units))
            return;
        i += units;
    }
}

// Characters as the user counts them.
inline qsizetype count(QStringView text)
{
    qsizetype characters = 0;
    for (qsizetype i = 0; i < text.size(); i += unitsAt(text, i))
        ++characters;
    return characters;
}

} // namespace codepoints

// Printable ASCII, space to tilde: what is drawn from the face's own glyphs and laid out in runs.
constexpr char16_t kFirstPrintableAscii = 0x20;
constexpr char16_t kLastPrintableAscii = 0x7E;

constexpr bool isPrintableAscii(char32_t c)
{
    return c >= kFirstPrintableAscii && c <= kLastPrintableAscii;
}

// How many leading bytes are below 0x80, eight at a time: boards mostly print ASCII.
inline qsizetype asciiPrefix(QByteArrayView bytes)
{
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        if (word & 0x8080808080808080ULL)
            break;
    }
    while (i < size && !(uchar(data[i]) & 0x80))
        ++i;
    return i;
}

// How many of the first n bytes are printable ASCII (space to tilde), eight at a time.
inline qint64 printableAsciiRun(const uchar *data, qint64 n)
{
    constexpr quint64 kOnes = 0x0101010101010101ULL;
    constexpr quint64 kHighs = 0x8080808080808080ULL;
    qint64 i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        const quint64 below = (word - kOnes * kFirstPrintableAscii) & ~word & kHighs;
        const quint64 above = ((word + kOnes * (127 - kLastPrintableAscii)) | word) & kHighs;
        if (below | above) // some byte below space, or above tilde
            break;
    }
    while (i < n && isPrintableAscii(data[i]))
        ++i;
    return i;
}

} // namespace ostrel
