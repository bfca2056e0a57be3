// The saved commands' file as an import reads it: any bytes, of which only a whole, well-formed
// list of up to 32 entries is taken.
#include "core/send/quicksend.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray document(reinterpret_cast<const char *>(data), qsizetype(size));
    const QuickSendImport result = parseQuickSendDocument(document);
    // Either a list or a reason, never both and never neither.
    if (result.entries.has_value() == !result.refusal.isEmpty())
        std::abort();
    if (!result.entries)
        return 0;
    // What is taken is what the list and the editor would keep, and it comes back the same
    // through its own file.
    if (result.entries->size() > QuickSendList::kMaxEntries)
        std::abort();
    for (const QuickSendEntry &entry : *result.entries) {
        if (!quickSendEntryRefusal(entry).isEmpty() || !quickSendOutput(entry, TextEncoding::Utf8))
            std::abort();
    }
    const QuickSendImport again = parseQuickSendDocument(quickSendDocument(*result.entries));
    if (!again.entries || *again.entries != *result.entries)
        std::abort();
    return 0;
}
