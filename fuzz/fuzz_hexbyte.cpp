// The hex send text: one byte, given as hexadecimal digits.
#include "core/send/sendparsing.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace ostrel;

namespace {

bool allHexDigits(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return !text.isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    // Accepted exactly when the text is hex digits whose value is at most FF, and the byte is
    // that value.
    QString significant = text;
    while (significant.size() > 1 && significant.startsWith(QLatin1Char('0')))
        significant.remove(0, 1);
    bool ok = false;
    const uint value = significant.size() <= 2 ? significant.toUInt(&ok, 16) : 0;
    const bool valid = allHexDigits(text) && significant.size() <= 2 && ok;

    const std::optional<quint8> byte = parseHexByte(text);
    if (byte.has_value() != valid)
        std::abort();
    if (byte && *byte != value)
        std::abort();
    return 0;
}
