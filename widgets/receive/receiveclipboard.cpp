/*
 * Tests a range of the history by its length, then by the length of the text read, then by whether
 * all of it could be read. Only a range that passes every test replaces what the clipboard holds.
 */
#include "widgets/receive/receiveclipboard.h"

#include "core/history/receivestore.h"
#include "core/texts.h"

#include <QClipboard>
#include <QGuiApplication>

namespace ostrel {

namespace {

Message tooLarge()
{
    return {QStringLiteral("选中的内容太大，无法复制到剪贴板，请使用“保存到文件”"),
            {},
            QMessageBox::Information,
            texts::programTitle()};
}

} // namespace

ClipboardText clipboardText(const ReceiveStore &store, qint64 start, qint64 end, qint64 limit,
                            bool stamps)
{
    ClipboardText result;
    const qint64 units = end - start;
    // An empty or reversed range leaves ok false with no refusal text, which copyToClipboard takes
    // as nothing to report.
    if (units <= 0)
        return result;
    if (units > limit) {
        result.refusal = tooLarge();
        return result;
    }
    // The stamps count against the limit too: lines of a character or two grow many times over.
    result.text = stamps ? store.stampedMid(start, units, limit) : store.mid(start, units);
    // With a limit of 64, a range of 60 units passes the first test but is refused here once its
    // stamps bring it to 65.
    if (result.text.size() > limit) {
        result.text.clear();
        result.refusal = tooLarge();
        return result;
    }
    QString reason;
    result.ok = store.readable(start, units, &reason);
    if (!result.ok) {
        result.text.clear();
        result.refusal = {QStringLiteral("选中的内容有一部分无法读取，没有复制"), reason,
                          QMessageBox::Warning, texts::programTitle()};
    }
    return result;
}

std::optional<Message> copyToClipboard(const ReceiveStore &store, qint64 start, qint64 end,
                                       qint64 limit, bool stamps)
{
    ClipboardText copied = clipboardText(store, start, end, limit, stamps);
    if (copied.ok)
        QGuiApplication::clipboard()->setText(copied.text);
    else if (!copied.refusal.text.isEmpty())
        return copied.refusal;
    // Reached after a copy and for an empty range alike, so nullopt doesn't prove that anything
    // was copied.
    return std::nullopt;
}

} // namespace ostrel
