#include "core/text/utf8tail.h"

namespace ostrel {

qsizetype incompleteUtf8Tail(QByteArrayView data)
{
    const qsizetype size = data.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = uchar(data[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead byte
        const Utf8Lead lead = utf8Lead(byte);
        if (lead.length <= back)
            return 0;
        // The bytes after the lead must be ones the character can go on with.
        for (qsizetype i = 1; i < back; ++i) {
            const auto next = uchar(data[size - back + i]);
            if (i == 1 ? next < lead.low || next > lead.high : (next & 0xC0) != 0x80)
                return 0;
        }
        return back;
    }
    return 0;
}

} // namespace ostrel
