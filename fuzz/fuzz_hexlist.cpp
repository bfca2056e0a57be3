// The hex send line's list of bytes: groups of hexadecimal digits, two to a byte, between blanks,
// commas and semicolons.
#include "core/send/hexlist.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

using namespace ostrel;

namespace {

bool isHexDigit(char16_t u)
{
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// The digits the list names, in order, once every separator and prefix is taken out; empty if
// a group is not made of whole bytes.
QString digitsOf(const QString &text)
{
    QString digits;
    QString spaced = text;
    for (QChar &c : spaced) {
        if (c.isSpace() || QStringView(u",;，；、").contains(c))
            c = u' ';
    }
    const QStringList groups = spaced.split(u' ', Qt::SkipEmptyParts);
    for (QString group : groups) {
        if (group.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            group.remove(0, 2);
        if (group.isEmpty() || group.size() % 2 != 0)
            return {};
        for (QChar c : group) {
            if (!isHexDigit(c.unicode()))
                return {};
        }
        digits += group;
    }
    return digits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const HexList list = parseHexList(text);
    // Either bytes or a reason, never both and never neither.
    if (list.bytes.has_value() == !list.refusal.isEmpty())
        std::abort();
    // Accepted exactly when the groups are whole bytes of digits, and then those bytes.
    const QString digits = digitsOf(text);
    if (list.bytes.has_value() != !digits.isEmpty())
        std::abort();
    if (list.bytes && *list.bytes != QByteArray::fromHex(digits.toLatin1()))
        std::abort();
    return 0;
}
