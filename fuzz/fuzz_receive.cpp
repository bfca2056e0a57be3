// The receive pipeline: arbitrary chunks of bytes, in either display mode, through text decoding,
// hex rendering, the receive box's store and its row index.
#include "core/glyphs.h"
#include "core/receivestore.h"
#include "core/rowlayout.h"
#include "core/textdecoder.h"

#include <cstdint>
#include <cstdlib>

using namespace ostrel;

namespace {

constexpr int kCell = 64;

int cellAdvance(char32_t c)
{
    return breaksAround(c) ? 2 * kCell : kCell;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

QString hexOf(QByteArrayView bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    for (char c : bytes) {
        out += QLatin1Char(digits[uchar(c) >> 4]);
        out += QLatin1Char(digits[uchar(c) & 0xF]);
        out += QLatin1Char(' ');
    }
    return out;
}

bool isLineBreak(QStringView units)
{
    return units == u"\r\n" || units == u"\n" || units == u"\r";
}

// Rows must tile the content, break lines exactly at CR LF, LF and CR, and be the same whether
// they were extended append by append or laid out in one go.
void checkRows(const ReceiveStore &store, const RowLayout &layout, const RowLayout &fresh)
{
    const QString text = store.text();
    check(layout.rowCount() == fresh.rowCount());
    qint64 start = 0;
    for (qint64 i = 0; i < layout.rowCount(); ++i) {
        const RowLayout::Row row = layout.rowAt(i);
        check(row.start == start);
        check(row.start == fresh.rowAt(i).start);
        check(row.start <= row.end && row.end <= row.next);
        const QStringView drawn = QStringView(text).mid(row.start, row.end - row.start);
        check(!drawn.contains(u'\n'));
        if (row.endsLine())
            check(isLineBreak(QStringView(text).mid(row.end, row.next - row.end)));
        check(row.last == (i + 1 == layout.rowCount()));
        check(layout.rowOf(row.start) == i || row.start == row.end);
        start = row.next;
    }
    check(start == store.length() || layout.rowAt(layout.rowCount() - 1).next >= store.length());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const GlyphAdvances advances(cellAdvance); // a cache of widths: shared by every run
    ReceiveStore store;
    RowLayout layout(store, advances);
    layout.setWidth(qint64(1 + data[0] % 40) * kCell);

    TextDecoder decoder;
    QString expected;   // what the box must hold, built independently
    QByteArray textRun; // the bytes received since the last switch to text mode
    QString decodedRun; // what the decoder made of them

    // Each chunk: a header byte (bit 0 the mode, the rest its length), then its bytes.
    size_t at = 1;
    while (at < size) {
        const bool hex = data[at] & 1;
        const size_t length = qMin<size_t>(data[at] >> 1, size - at - 1);
        const QByteArrayView chunk(reinterpret_cast<const char *>(data + at + 1),
                                   qsizetype(length));
        at += 1 + length;

        const qint64 oldLength = store.length();
        if (hex) {
            const QByteArray pending = decoder.takePending();
            // What is handed over is the unfinished end of the text run, nothing more.
            check(pending.size() <= 3 && textRun.endsWith(pending));
            textRun.chop(pending.size());
            check(decodedRun == QString::fromUtf8(textRun));
            textRun.clear();
            decodedRun.clear();

            const QByteArray bytes = pending + chunk.toByteArray();
            store.appendHex(bytes);
            expected += hexOf(bytes);
        } else {
            const QString text = decoder.decode(chunk);
            textRun += chunk.toByteArray();
            decodedRun += text;
            store.appendText(text);
            expected += text;
        }
        layout.extend(oldLength);
        check(store.length() == expected.size());
    }
    check(store.equals(expected));
    check(store.text() == expected);

    RowLayout fresh(store, advances);
    fresh.setWidth(layout.width());
    checkRows(store, layout, fresh);
    return 0;
}
