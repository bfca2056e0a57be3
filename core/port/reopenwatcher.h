#pragma once

#include "core/port/deviceidentity.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace ostrel {

// Looks for a lost device at its path, at a steady interval, and says when the device there may
// be opened in its place; it keeps looking until stopped.
class ReopenWatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultPollMs = 200;

    explicit ReopenWatcher(int pollMs = kDefaultPollMs, QObject *parent = nullptr);

    // A bare pty number is never watched for: see mayReopen.
    void watch(const QString &path, const DeviceIdentity &opened);
    void stop();
    bool isWatching() const { return m_timer.isActive(); }
    QString path() const { return m_path; }
    int pollIntervalMs() const { return m_timer.interval(); }

signals:
    // At each look that finds a device that may be opened; stop() once it is.
    void deviceReturned();

private:
    void look();

    QTimer m_timer;
    QString m_path;
    DeviceIdentity m_opened;
};

} // namespace ostrel
