#include "core/port/portmap.h"

#include "core/port/portmap_p.h"

#include <QElapsedTimer>

#include <algorithm>
#include <tuple>

namespace ostrel {

namespace {

// Where a device name falls in the order: USB adapters before built-in ports.
int deviceGroup(const QString &name)
{
    if (name.startsWith(QLatin1String("ttyUSB")))
        return 0;
    if (name.startsWith(QLatin1String("ttyACM")))
        return 1;
    if (name.startsWith(QLatin1String("cu.usb")))
        return 2;
    return 3;
}

} // namespace

namespace detail {

QString describe(const QSerialPortInfo &info, const QString &device)
{
    QString text = device;
    QString what = info.description();
    if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
        const QString ids = QStringLiteral("%1:%2")
                                .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                                .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
        what = what.isEmpty() ? ids : QStringLiteral("%1 (%2)").arg(what, ids);
    }
    if (!what.isEmpty())
        text += QStringLiteral(" — ") + what;
    return text;
}

// Looking for devices takes several milliseconds; one look serves the lookups that follow it
// closely, so describing all sixteen numbers when the list opens costs one look, not sixteen.
QList<QSerialPortInfo> presentPorts()
{
    constexpr qint64 kFreshForMs = 200;
    static QList<QSerialPortInfo> ports;
    static QElapsedTimer lookedAt;
    if (!lookedAt.isValid() || lookedAt.elapsed() > kFreshForMs) {
        ports = QSerialPortInfo::availablePorts();
        lookedAt.start();
    }
    return ports;
}

} // namespace detail

QByteArray portOverrideVariable(int portNumber)
{
    return QByteArrayLiteral("OSTREL_COM") + QByteArray::number(portNumber);
}

QStringList orderedDeviceNames(QStringList names)
{
    const auto key = [](const QString &name) {
        // "ttyUSB10" sorts as ("ttyUSB", 10), so that it follows "ttyUSB2".
        qsizetype digits = name.size();
        while (digits > 0 && name.at(digits - 1).isDigit())
            --digits;
        const qint64 number = digits < name.size() ? name.mid(digits).toLongLong() : -1;
        return std::make_tuple(deviceGroup(name), name.left(digits), number, name);
    };
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString &a, const QString &b) { return key(a) < key(b); });
    return names;
}

PortDevice systemPortDevice(int portNumber)
{
    const QByteArray variable = portOverrideVariable(portNumber);
    const QString overridden = qEnvironmentVariable(variable.constData());
    if (!overridden.isEmpty())
        return {overridden, QStringLiteral("%1 — %2").arg(overridden, QLatin1String(variable))};
    return detail::listedPortDevice(portNumber);
}

} // namespace ostrel
