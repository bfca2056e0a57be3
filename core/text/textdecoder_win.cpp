#include "core/text/textdecoder_win.h"

#include "core/text/textdecoder_p.h"

#include <array>
#include <climits>

#include <windows.h>

namespace ostrel::codepage {

namespace {

// Which bytes lead a pair in the ANSI code page, from the system's own table (none in a
// single-byte code page).
const std::array<bool, 256> &ansiLeadBytes()
{
    static const std::array<bool, 256> leads = [] {
        std::array<bool, 256> table{};
        CPINFO info;
        if (::GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 2) {
            for (int r = 0; r + 1 < MAX_LEADBYTES && info.LeadByte[r]; r += 2) {
                for (int b = info.LeadByte[r]; b <= info.LeadByte[r + 1]; ++b)
                    table[size_t(b)] = true;
            }
        }
        return table;
    }();
    return leads;
}

// Converts whole sequences; false when one of them is not valid in the code page.
bool convert(quint32 codePage, const uchar *data, qsizetype n, QString &text)
{
    if (n > INT_MAX)
        return false;
    const auto *bytes = reinterpret_cast<const char *>(data);
    const int units =
        ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, int(n), nullptr, 0);
    if (units <= 0)
        return false;
    const qsizetype at = text.size();
    text.resize(at + units);
    ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, int(n),
                          reinterpret_cast<wchar_t *>(text.data() + at), units);
    return true;
}

} // namespace

quint32 ansi()
{
    return ::GetACP();
}

bool available(quint32 codePage)
{
    return ::IsValidCodePage(codePage);
}

int ansiSequence(const uchar *data, qsizetype i, qsizetype size)
{
    const uchar lead = data[i];
    if (lead < 0x80 || !ansiLeadBytes()[lead])
        return 1;
    if (i + 1 >= size)
        return -1;
    // Trail bytes of the double-byte code pages lie in 0x40 to 0xFE; a control character or
    // digit after a lead byte is its own character, not a trail.
    const uchar trail = data[i + 1];
    return trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 0;
}

void append(quint32 codePage, Sequence sequence, const uchar *data, qsizetype n, QString &text)
{
    if (convert(codePage, data, n, text))
        return;
    // Some sequence in the run is not mapped: each on its own, so the others still show.
    for (qsizetype i = 0; i < n;) {
        const int length = qMax(1, sequence(data, i, n));
        if (!convert(codePage, data + i, length, text))
            text += QChar(textplatform::kReplacement);
        i += length;
    }
}

QByteArray encode(quint32 codePage, QStringView text)
{
    if (text.isEmpty() || text.size() > INT_MAX)
        return {};
    const auto *units = reinterpret_cast<const wchar_t *>(text.utf16());
    const int size = int(text.size());
    // Code page 54936 takes no flags and no default character.
    const int bytes = ::WideCharToMultiByte(codePage, 0, units, size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    QByteArray out(bytes, Qt::Uninitialized);
    ::WideCharToMultiByte(codePage, 0, units, size, out.data(), bytes, nullptr, nullptr);
    return out;
}

} // namespace ostrel::codepage

namespace ostrel::textplatform {

quint32 systemCodePage(TextEncoding encoding)
{
    if (encoding == TextEncoding::System && ::GetACP() != CP_UTF8)
        return codepage::ansi();
    if (encoding == TextEncoding::Gb18030 && codepage::available(codepage::kGb18030))
        return codepage::kGb18030;
    return 0;
}

QByteArray encodeCodePage(quint32 codePage, QStringView text)
{
    return codepage::encode(codePage, text);
}

qsizetype decodeCodePage(quint32 codePage, const uchar *data, qsizetype size, QString &text,
                         qsizetype &count)
{
    const codepage::Sequence sequence =
        codePage == codepage::kGb18030 ? gb18030Sequence : codepage::ansiSequence;
    return decodeRuns(data, size, sequence, text, count, [&](qsizetype from, qsizetype n) {
        codepage::append(codePage, sequence, data + from, n, text);
    });
}

} // namespace ostrel::textplatform
