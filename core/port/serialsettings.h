#pragma once

#include <QSerialPort>
#include <QString>
#include <QStringView>

#include <optional>

namespace ostrel {

// The line settings of the port, as the settings text "9600,n,8,1" describes them.
struct SerialSettings
{
    qint32 baudRate = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;

    friend bool operator==(const SerialSettings &a, const SerialSettings &b)
    {
        return a.baudRate == b.baudRate && a.parity == b.parity && a.dataBits == b.dataBits
               && a.stopBits == b.stopBits;
    }
    friend bool operator!=(const SerialSettings &a, const SerialSettings &b) { return !(a == b); }
};

// Which of the four fields of a settings text a refusal is about.
enum class SettingsField { Whole, BaudRate, Parity, DataBits, StopBits };

struct SettingsError
{
    SettingsField field = SettingsField::Whole;
    QString reason;
};

// Highest baud rate accepted; beyond what any common USB adapter does, so a typo is caught.
constexpr qint32 kMaxBaudRate = 12'000'000;

// Parses "baud,parity,data,stop": no blanks, parity N/O/E in either case, data bits 5 to 8 and
// stop bits 1 or 2 (what the system's serial driver offers). Fills *error on refusal.
std::optional<SerialSettings> parseSettings(const QString &text, SettingsError *error = nullptr);

// The settings text with upper-case parity, e.g. "9600,N,8,1".
QString formatSettings(const SerialSettings &settings);

} // namespace ostrel
