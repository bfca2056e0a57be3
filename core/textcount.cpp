/*
 * Counts a text's characters by handing the view unchanged to codepoints::count.
 */
#include "core/textcount.h"

#include "core/codepoints.h"

namespace ostrel {

qsizetype characterCount(QStringView text)
{
    return codepoints::count(text);
}

} // namespace ostrel
