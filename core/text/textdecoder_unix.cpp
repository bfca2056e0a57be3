#include "core/text/textdecoder_p.h"

namespace ostrel::textplatform {

// Qt 6 reads and writes the system's text as UTF-8 on Unix, whatever the locale says: no code
// page is ever chosen, so the two below are never called.
quint32 systemCodePage(TextEncoding)
{
    return 0;
}

QByteArray encodeCodePage(quint32, QStringView)
{
    return {};
}

qsizetype decodeCodePage(quint32, const uchar *, qsizetype, QString &, qsizetype &)
{
    return 0;
}

} // namespace ostrel::textplatform
