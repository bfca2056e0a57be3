#include "core/port/portmap.h"

#include "core/texts.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPortInfo>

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

#ifdef Q_OS_WIN
constexpr QLatin1String kDeviceNamespace("\\\\.\\");

// What QSerialPortInfo lists a port path as: "\\.\COM12" is COM12.
QString windowsPortName(const QString &path)
{
    return path.startsWith(kDeviceNamespace) ? path.mid(kDeviceNamespace.size()) : path;
}
#endif

} // namespace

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

    const QList<QSerialPortInfo> ports = presentPorts();
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("COM%1").arg(portNumber);
    // CreateFile takes "COM1" to "COM9" as they are, higher numbers only in the device namespace.
    const QString path = portNumber > 9 ? kDeviceNamespace + name : name;
    for (const QSerialPortInfo &info : ports) {
        if (info.portName().compare(name, Qt::CaseInsensitive) == 0)
            return {path, describe(info, name)};
    }
    // A port the system does not list may still open (the system has the last word), so the
    // number keeps its path; the tooltip says it was not found.
    return {path, texts::deviceNotFoundTip(name)};
#else
    QStringList names;
    for (const QSerialPortInfo &info : ports)
        names << info.portName();
    names = orderedDeviceNames(names);
    if (portNumber < 1 || portNumber > names.size())
        return {};
    const QString name = names.at(portNumber - 1);
    for (const QSerialPortInfo &info : ports) {
        if (info.portName() == name)
            return {info.systemLocation(), describe(info, info.systemLocation())};
    }
    return {};
#endif
}

bool isDevicePresent(const QString &path)
{
#ifdef Q_OS_WIN
    // "COM3" is no file to test; the system's list of ports says whether it is there.
    const QString name = windowsPortName(path);
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    return std::any_of(ports.begin(), ports.end(), [&](const QSerialPortInfo &info) {
        return info.portName().compare(name, Qt::CaseInsensitive) == 0;
    });
#else
    return QFileInfo::exists(path);
#endif
}

} // namespace ostrel
