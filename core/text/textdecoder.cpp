#include "core/text/textdecoder.h"

#include "core/text/codepoints.h"
#include "core/text/textdecoder_p.h"
#include "core/text/utf8tail.h"

namespace ostrel {

using namespace textplatform;

namespace {

const char kGb18030[] = "GB18030";

// One UTF-8 character that took no short way (four bytes, or a sequence that went wrong) into
// out. Returns the bytes it took, or 0 when the data ends inside a real prefix of a character.
qsizetype decodeLongWay(const uchar *data, qsizetype size, char16_t *&out)
{
    const Utf8Lead lead = utf8Lead(data[0]);
    char32_t code = data[0] & (0xFF >> (lead.length + 1));
    int have = 1;
    for (; have < lead.length && have < size; ++have) {
        const uchar next = data[have];
        const uchar low = have == 1 ? lead.low : 0x80;
        const uchar high = have == 1 ? lead.high : 0xBF;
        if (next < low || next > high)
            break;
        code = (code << 6) | (next & 0x3F);
    }
    if (lead.length > 0 && have < lead.length && have == size)
        return 0;
    if (have < lead.length || lead.length == 0) {
        // The longest start of a character that went wrong is one replacement.
        *out++ = kReplacement;
    } else if (code > 0xFFFF) {
        *out++ = char16_t(0xD7C0 + (code >> 10));
        *out++ = char16_t(0xDC00 | (code & 0x3FF));
    } else {
        *out++ = char16_t(code);
    }
    return have;
}

// Decodes the UTF-8 in data up to where an unfinished character begins, into out, which has room
// for one unit per byte. Returns how many bytes were used.
qsizetype decodeUtf8(const uchar *data, qsizetype size, char16_t *&out, qsizetype &characters)
{
    qsizetype i = 0;
    while (i < size) {
        // Boards mostly print ASCII: a run of it widens unit by unit.
        const qsizetype run =
            asciiPrefix(QByteArrayView(reinterpret_cast<const char *>(data) + i, size - i));
        for (qsizetype k = 0; k < run; ++k)
            out[k] = data[i + k];
        out += run;
        i += run;
        characters += run;
        if (i == size)
            break;
        const uchar byte = data[i];
        const Utf8Lead lead = utf8Lead(byte);
        // The common whole characters of two and three bytes (Latin, CJK) take a short way.
        if (lead.length == 3 && i + 2 < size) {
            const uchar b1 = data[i + 1];
            const uchar b2 = data[i + 2];
            if (b1 >= lead.low && b1 <= lead.high && (b2 & 0xC0) == 0x80) {
                *out++ = char16_t(((byte & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
                i += 3;
                ++characters;
                continue;
            }
        } else if (lead.length == 2 && i + 1 < size && (data[i + 1] & 0xC0) == 0x80) {
            *out++ = char16_t(((byte & 0x1F) << 6) | (data[i + 1] & 0x3F));
            i += 2;
            ++characters;
            continue;
        }
        const qsizetype used = decodeLongWay(data + i, size - i, out);
        if (used == 0)
            break; // a real prefix of a character: the rest is still to come
        ++characters;
        i += used;
    }
    return i;
}

} // namespace

int textplatform::gb18030Sequence(const uchar *data, qsizetype i, qsizetype size)
{
    const auto in = [](uchar b, uchar low, uchar high) {
        return b >= low && b <= high;
    };
    const uchar lead = data[i];
    if (lead < 0x80)
        return 1;
    if (!in(lead, 0x81, 0xFE))
        return 0;
    if (i + 1 >= size)
        return -1;
    const uchar second = data[i + 1];
    if (in(second, 0x40, 0x7E) || in(second, 0x80, 0xFE))
        return 2;
    if (!in(second, 0x30, 0x39))
        return 0;
    if (i + 2 >= size)
        return -1;
    if (!in(data[i + 2], 0x81, 0xFE))
        return 0;
    if (i + 3 >= size)
        return -1;
    return in(data[i + 3], 0x30, 0x39) ? 4 : 0;
}

QList<TextEncoding> availableTextEncodings()
{
    QList<TextEncoding> encodings{TextEncoding::System, TextEncoding::Utf8};
    // The system's own GB18030, where it has one (Qt's needs ICU, which the Windows build
    // lacks), else Qt's.
    if (systemCodePage(TextEncoding::Gb18030) != 0 || QStringDecoder(kGb18030).isValid())
        encodings << TextEncoding::Gb18030;
    return encodings;
}

QByteArray encodeText(QStringView text, TextEncoding encoding)
{
    // A converter left holding half a pair would drop it at the end of the text (ICU does) or
    // put it in front of the next one; so every lone half is made U+FFFD first.
    QString whole;
    whole.reserve(text.size());
    codepoints::forEach(text, [&whole](char32_t code, int units) {
        if (units == 1 && QChar::isSurrogate(code))
            whole += QChar(kReplacement);
        else
            whole += QStringView(QChar::fromUcs4(code));
        return true;
    });
    if (const quint32 codePage = systemCodePage(encoding))
        return encodeCodePage(codePage, whole);
    switch (encoding) {
    case TextEncoding::Gb18030: {
        QStringEncoder encoder(kGb18030, QStringConverter::Flag::Stateless);
        if (encoder.isValid())
            return encoder.encode(whole);
        break;
    }
    case TextEncoding::System: // UTF-8 unless a code page took it above
    case TextEncoding::Utf8:
        break;
    }
    return whole.toUtf8();
}

TextDecoder::TextDecoder(TextEncoding encoding)
    : m_encoding(encoding)
{
    setScheme();
}

void TextDecoder::setScheme()
{
    m_scheme = Scheme::Utf8;
    m_decoder = QStringDecoder();
    // The system's code pages, for complete sequences only: our own tail detection holds the
    // rest, so the state between reads is in m_pending, as on every other path.
    m_codePage = systemCodePage(m_encoding);
    if (m_codePage) {
        m_scheme = Scheme::CodePage;
        return;
    }
    if (m_encoding == TextEncoding::Gb18030) {
        // Only whole, valid sequences reach it, so it never holds anything between calls.
        m_decoder = QStringDecoder(kGb18030, QStringConverter::Flag::Stateless);
        if (m_decoder.isValid())
            m_scheme = Scheme::Gb18030;
    }
}

void TextDecoder::setEncoding(TextEncoding encoding)
{
    if (encoding == m_encoding)
        return;
    m_encoding = encoding;
    setScheme();
}

QString TextDecoder::decode(QByteArrayView bytes, qsizetype *characters)
{
    // What was held goes in front, in the one copy made before decoding.
    QByteArray all;
    if (!m_pending.isEmpty()) {
        all.swap(m_pending);
        all.append(bytes);
        bytes = all;
    }
    qsizetype count = 0;
    QString text;
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype size = bytes.size();

    qsizetype used = 0;
    switch (m_scheme) {
    case Scheme::Utf8: {
        text.resize(size);
        auto *out = reinterpret_cast<char16_t *>(text.data());
        used = decodeUtf8(data, size, out, count);
        text.truncate(out - reinterpret_cast<const char16_t *>(text.constData()));
        break;
    }
    case Scheme::Gb18030:
        used =
            decodeRuns(data, size, gb18030Sequence, text, count, [&](qsizetype from, qsizetype n) {
                text += m_decoder.decode(QByteArrayView(bytes.data() + from, n));
            });
        break;
    case Scheme::CodePage:
        used = decodeCodePage(m_codePage, data, size, text, count);
        break;
    }
    m_pending = QByteArray(bytes.data() + used, size - used);
    if (characters)
        *characters = count;
    return text;
}

bool TextDecoder::pendingDecodes() const
{
    if (m_pending.isEmpty())
        return false;
    TextDecoder probe(m_encoding);
    return !probe.decode(m_pending).isEmpty();
}

QByteArray TextDecoder::takePending()
{
    QByteArray pending;
    pending.swap(m_pending);
    return pending;
}

void TextDecoder::reset()
{
    m_pending.clear();
}

} // namespace ostrel
