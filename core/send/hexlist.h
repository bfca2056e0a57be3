#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace ostrel {

// A list of bytes in hexadecimal as a user types it for a hex-mode send: "01 02 AB", "0102AB"
// or "0x01,0x02,0xAB". Blanks, commas and semicolons (the full-width ones of a Chinese input
// method too) part the groups, any number of them and at either end; a group is hexadecimal
// digits in either case, two to a byte, after an optional 0x.
struct HexList
{
    std::optional<QByteArray> bytes;
    // Why the text is no such list, where it went wrong, in the user's words; empty if it is.
    QString refusal;
};

HexList parseHexList(QStringView text);

} // namespace ostrel
