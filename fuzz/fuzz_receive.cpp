// The receive pipeline: arbitrary chunks of bytes, in either display mode and any text encoding,
// through text decoding, hex rendering, the receive box's store and its row index.
#include "core/text/codepoints.h"
#include "core/view/glyphs.h"
#include "core/history/receivestore.h"
#include "core/view/rowlayout.h"
#include "core/text/textdecoder.h"

#include <QStringDecoder>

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

// What one decoder makes of a whole run at once: it must be what the chunked decoding made of it,
// and hold back the same unfinished tail.
struct Whole
{
    QString text;
    QByteArray pending;
};

Whole decodeWhole(TextEncoding encoding, const QByteArray &run)
{
    TextDecoder decoder(encoding);
    qsizetype characters = 0;
    Whole whole{decoder.decode(run, &characters), {}};
    whole.pending = decoder.takePending();
    check(characters == codepoints::count(whole.text));
    check(whole.pending.size() <= 3 && run.endsWith(whole.pending));
    // Where nothing was replaced, Qt's own converters must agree.
    const QByteArray complete = run.left(run.size() - whole.pending.size());
    if (!whole.text.contains(QChar(0xFFFD))) {
        if (encoding == TextEncoding::Gb18030)
            check(whole.text == QStringDecoder("GB18030").decode(complete));
        else
            check(
                whole.text
                == QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom)
                       .decode(complete));
    }
    return whole;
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
    QByteArray textRun; // the bytes decoded since the last switch of mode or encoding
    QString decodedRun; // what the decoder made of them

    // Each chunk: a header byte, then its bytes. Bit 0 set: hex, the rest its length. Bit 0
    // clear: text, the rest its length, except that 124 to 127 switch the encoding instead.
    size_t at = 1;
    while (at < size) {
        const bool hex = data[at] & 1;
        const size_t value = data[at] >> 1;
        const bool encodingSwitch = !hex && value >= 124;
        const size_t length = encodingSwitch ? 0 : qMin<size_t>(value, size - at - 1);
        const QByteArrayView chunk(reinterpret_cast<const char *>(data + at + 1),
                                   qsizetype(length));
        at += 1 + length;

        const qint64 oldLength = store.length();
        if (encodingSwitch) {
            // Chunked decoding made of the run what decoding it whole makes, and the bytes
            // held at the switch are read on in the new encoding.
            const Whole whole = decodeWhole(decoder.encoding(), textRun);
            check(decodedRun == whole.text);
            const TextEncoding next = value == 125   ? TextEncoding::Utf8
                                      : value == 126 ? TextEncoding::Gb18030
                                                     : TextEncoding::System;
            decoder.setEncoding(next);
            textRun = whole.pending;
            decodedRun.clear();
            // As Comm1 does: held bytes that make text in the new encoding are read at once.
            if (decoder.pendingDecodes()) {
                const QString text = decoder.decode({});
                check(!text.isEmpty());
                decodedRun += text;
                store.appendText(text);
                expected += text;
                layout.extend(oldLength);
            } else {
                check(decoder.decode({}).isEmpty());
            }
            continue;
        }
        if (hex) {
            const QByteArray pending = decoder.takePending();
            // What is handed over is the unfinished end of the text run, nothing more.
            const Whole whole = decodeWhole(decoder.encoding(), textRun);
            check(pending == whole.pending);
            check(decodedRun == whole.text);
            textRun.clear();
            decodedRun.clear();

            const QByteArray bytes = pending + chunk.toByteArray();
            store.appendHex(bytes);
            expected += hexOf(bytes);
        } else {
            qsizetype characters = -1;
            const QString text = decoder.decode(chunk, &characters);
            check(characters == codepoints::count(text));
            textRun += chunk.toByteArray();
            decodedRun += text;
            store.appendText(text);
            expected += text;
        }
        layout.extend(oldLength);
        check(store.length() == expected.size());
    }
    const Whole whole = decodeWhole(decoder.encoding(), textRun);
    check(decodedRun == whole.text);
    check(decoder.takePending() == whole.pending);
    check(store.equals(expected));
    check(store.text() == expected);

    RowLayout fresh(store, advances);
    fresh.setWidth(layout.width());
    checkRows(store, layout, fresh);
    return 0;
}
