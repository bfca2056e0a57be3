#include "widgets/plaintext.h"

namespace ostrel {

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Always rich, with everything escaped: a text left to be told plain would show an escaped
    // "&lt;" as written, and white-space:pre keeps its spaces and line breaks.
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

} // namespace ostrel
