// The settings text, as the settings poll and any caller may write it.
#include "core/port/serialsettings.h"

#include <cstdint>
#include <cstdlib>

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    SettingsError error;
    const std::optional<SerialSettings> parsed = parseSettings(text, &error);
    if (!parsed) {
        if (error.reason.isEmpty())
            std::abort(); // every refusal says why
        return 0;
    }
    // What is accepted is in range and survives a round trip through its canonical text.
    if (parsed->baudRate < 1 || parsed->baudRate > kMaxBaudRate)
        std::abort();
    const std::optional<SerialSettings> again = parseSettings(formatSettings(*parsed));
    if (!again || *again != *parsed)
        std::abort();
    // Accepted text is plain ASCII with exactly three commas.
    if (text.count(QLatin1Char(',')) != 3)
        std::abort();
    for (QChar c : text) {
        if (c.unicode() > 0x7F || c.isSpace())
            std::abort();
    }
    return 0;
}
