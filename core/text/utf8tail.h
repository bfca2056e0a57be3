#pragma once

#include <QByteArrayView>

namespace ostrel {

// What a byte begins in UTF-8: the length of the sequence (0 for a byte that begins none, such
// as a continuation byte, C0, C1 or F5 to FF), and the range its second byte must fall in, which
// is narrower after E0, ED, F0 and F4 (overlong forms, surrogates and code points past U+10FFFF).
struct Utf8Lead
{
    int length = 0;
    uchar low = 0x80;
    uchar high = 0xBF;
};
constexpr Utf8Lead utf8Lead(uchar byte)
{
    if (byte < 0x80)
        return {1};
    if (byte < 0xC2)
        return {0};
    if (byte < 0xE0)
        return {2};
    if (byte == 0xE0)
        return {3, 0xA0, 0xBF};
    if (byte == 0xED)
        return {3, 0x80, 0x9F};
    if (byte < 0xF0)
        return {3};
    if (byte == 0xF0)
        return {4, 0x90, 0xBF};
    if (byte < 0xF4)
        return {4};
    if (byte == 0xF4)
        return {4, 0x80, 0x8F};
    return {0};
}

// How many bytes at the end of data begin a UTF-8 sequence whose remaining bytes have not
// arrived yet (0 to 3). Only a real prefix of a valid character counts: a byte that no
// continuation could make valid is not held back, so it shows at once as U+FFFD.
qsizetype incompleteUtf8Tail(QByteArrayView data);

} // namespace ostrel
