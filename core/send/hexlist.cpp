#include "core/send/hexlist.h"

#include "core/text/codepoints.h"
#include "core/text/digits.h"
#include "core/texts.h"

namespace ostrel {

namespace {

bool isSeparator(QChar c)
{
    return c.isSpace() || c == u',' || c == u';' || c == u'，' || c == u'；' || c == u'、';
}

bool isPrefixAt(QStringView text, qsizetype i)
{
    return i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X');
}

// Reads the list while counting characters as the user does, so that a reason's position
// matches what the user sees even after an emoji.
class Reader
{
public:
    explicit Reader(QStringView text)
        : m_text(text)
    {}

    HexList read()
    {
        while (m_at < m_text.size()) {
            if (isSeparator(m_text[m_at]))
                step();
            else if (!readGroup())
                return {std::nullopt, m_refusal};
        }
        if (m_bytes.isEmpty())
            return {std::nullopt, texts::kHexListEmptyReason};
        return {m_bytes, {}};
    }

private:
    void step()
    {
        m_at += codepoints::unitsAt(m_text, m_at);
        ++m_character;
    }

    // One group of digits, with its prefix; false, with the refusal set, if it is none.
    bool readGroup()
    {
        const qint64 start = m_character + 1;
        if (isPrefixAt(m_text, m_at)) {
            step();
            step();
        }
        qsizetype digits = 0;
        int high = 0;
        for (; m_at < m_text.size() && !isSeparator(m_text[m_at]); ++digits) {
            const int value = digitValue(m_text[m_at]);
            if (value < 0) {
                const QStringView shown = m_text.mid(m_at, codepoints::unitsAt(m_text, m_at));
                m_refusal =
                    texts::kHexListNotDigitReason.arg(m_character + 1).arg(shown.toString());
                return false;
            }
            if (digits % 2 == 0)
                high = value;
            else
                m_bytes.append(char(high * 16 + value));
            step();
        }
        if (digits == 0)
            m_refusal = texts::kHexListBarePrefixReason.arg(start);
        else if (digits % 2 != 0)
            m_refusal = texts::kHexListOddDigitsReason.arg(start);
        return digits > 0 && digits % 2 == 0;
    }

    QStringView m_text;
    qsizetype m_at = 0;
    qint64 m_character = 0; // characters before m_at
    QByteArray m_bytes;
    QString m_refusal;
};

} // namespace

HexList parseHexList(QStringView text)
{
    return Reader(text).read();
}

} // namespace ostrel
