#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMessageBox>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

namespace ostrel {

// Whether a label that shows `text` in `format` shows it as written; Qt's own rule decides
// what an AutoText label takes for markup.
inline bool showsAsWritten(Qt::TextFormat format, const QString &text)
{
    return format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text));
}

// Whether a tooltip (which Qt shows as AutoText) shows exactly `text`: the same characters, and
// no link, weight, size or colour of its own.
inline bool toolTipShows(const QString &tip, const QString &text)
{
    if (showsAsWritten(Qt::AutoText, tip))
        return tip == text;
    QTextDocument document;
    document.setHtml(tip);
    if (document.toPlainText() != text)
        return false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor() || format.fontWeight() > QFont::Normal
                || format.hasProperty(QTextFormat::FontPointSize)
                || format.hasProperty(QTextFormat::FontPixelSize)
                || format.hasProperty(QTextFormat::FontSizeAdjustment)
                || format.hasProperty(QTextFormat::ForegroundBrush))
                return false;
        }
    }
    return true;
}

// What a real message box showed, read from its labels while it was up.
struct ShownBox
{
    bool seen = false;
    QString title;
    QStringList texts;     // every label that holds text, in the box's order
    bool asWritten = true; // every one of them shows its text as written
};

// Reads the next modal message box once it is up, then dismisses it. Called before whatever
// opens the box; the box's own event loop runs the watch.
inline void readNextMessageBox(ShownBox *shown, int timeoutMs = 10000)
{
    auto *poll = new QTimer(qApp);
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, shown, deadline] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box && !deadline.hasExpired())
            return;
        poll->stop();
        poll->deleteLater();
        if (!box)
            return;
        shown->seen = true;
        shown->title = box->windowTitle();
        for (const QLabel *label : box->findChildren<QLabel *>()) {
            if (label->text().isEmpty())
                continue;
            shown->texts << label->text();
            shown->asWritten =
                shown->asWritten && showsAsWritten(label->textFormat(), label->text());
        }
        box->done(QMessageBox::Ok);
    });
    poll->start(10);
}

} // namespace ostrel
