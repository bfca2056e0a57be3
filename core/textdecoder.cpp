/*
 * Decodes along one of two paths chosen at construction: UTF-8 keeps an unfinished tail in
 * m_pending and converts the rest, while other encodings go through the stateful m_decoder.
 */
#include "core/textdecoder.h"

#include "core/utf8tail.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace ostrel {

TextDecoder::TextDecoder()
    : m_decoder(QStringConverter::System)
{
#ifdef Q_OS_WIN
    m_utf8 = ::GetACP() == CP_UTF8;
#endif
}

QString TextDecoder::decode(QByteArrayView bytes)
{
    if (!m_utf8)
        return m_decoder.decode(bytes);
    // Held bytes go first: E4 BD, then A0, gives one character.
    QByteArray all = m_pending;
    all.append(bytes);
    const qsizetype tail = incompleteUtf8Tail(all);
    m_pending = all.right(tail);
    all.chop(tail);
    return QString::fromUtf8(all);
}

QByteArray TextDecoder::takePending()
{
    QByteArray pending;
    pending.swap(m_pending);
    m_decoder.resetState();
    return pending;
}

void TextDecoder::reset()
{
    m_pending.clear();
    m_decoder.resetState();
}

} // namespace ostrel
