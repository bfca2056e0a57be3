/*
 * Formats millisecond times as local-time stamps, converting the date only when the second changes
 * and adding the milliseconds by hand.
 */
#include "core/readtimes.h"

#include <QDateTime>

namespace ostrel {

namespace {

constexpr qint64 kMsecsPerSecond = 1000;

} // namespace

QString StampFormat::text(qint64 msecs)
{
    const qint64 second = msecs / kMsecsPerSecond;
    if (second != m_second) {
        m_second = second;
        m_secondText = QDateTime::fromMSecsSinceEpoch(second * kMsecsPerSecond)
                           .toString(QStringLiteral("HH:mm:ss."));
    }
    const int millis = int(msecs % kMsecsPerSecond);
    QString out = m_secondText;
    // Each digit is added separately to keep leading zeros: 5007 ms leaves millis at 7, which
    // gives "007".
    out.append(QChar(u'0' + millis / 100));
    out.append(QChar(u'0' + millis / 10 % 10));
    out.append(QChar(u'0' + millis % 10));
    return out;
}

QString StampFormat::prefix(qint64 msecs)
{
    return QLatin1Char('[') + text(msecs) + QLatin1String("] ");
}

} // namespace ostrel
