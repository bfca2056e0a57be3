#pragma once

#include "widgets/messages.h"

#include <QString>

#include <optional>

namespace ostrel {

class ReceiveStore;

// What part of the receive history may go to a clipboard. A range too large to copy would hold
// the window for seconds and take gigabytes, and a part kept on disk that can't be read back is
// never copied as if it were what came: either way nothing is copied and the refusal says why.
struct ClipboardText
{
    bool ok = false;
    QString text;
    Message refusal; // empty text for an empty range
};

// With stamps, each line copied begins with its read's stamp; the limit counts the content.
ClipboardText clipboardText(const ReceiveStore &store, qint64 start, qint64 end, qint64 limit,
                            bool stamps = false);

// Puts the range on the clipboard as clipboardText has it, or gives its refusal; nothing for an
// empty range.
std::optional<Message> copyToClipboard(const ReceiveStore &store, qint64 start, qint64 end,
                                       qint64 limit, bool stamps);

} // namespace ostrel
