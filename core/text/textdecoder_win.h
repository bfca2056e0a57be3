#pragma once

// The Windows code pages that text mode converts through: the ANSI code page (系统默认) and
// GB18030 as code page 54936. Windows builds only.

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace ostrel::codepage {

constexpr quint32 kGb18030 = 54936;

// The system's ANSI code page: 936 (GBK) on Chinese Windows, 1252 on English Windows.
quint32 ansi();
// Whether the system converts the code page (54936 on every Windows since Vista, not Wine 8).
bool available(quint32 codePage);

// The length of the ANSI code page's sequence at data[i]: 1 or 2 when it is whole, 0 when the
// byte at i begins none, -1 when the data ends inside a lead byte's pair.
int ansiSequence(const uchar *data, qsizetype i, qsizetype size);

// Appends the text of n bytes of whole sequences (as sequence delimits them); one that the code
// page does not map becomes one U+FFFD, and the rest still converts.
using Sequence = int (*)(const uchar *, qsizetype, qsizetype);
void append(quint32 codePage, Sequence sequence, const uchar *data, qsizetype n, QString &text);

// The text as the code page writes it; what it can't write becomes the system's default
// character.
QByteArray encode(quint32 codePage, QStringView text);

} // namespace ostrel::codepage
