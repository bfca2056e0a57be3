/*
 * Converts between the comma-separated settings text and SerialSettings. Parsing checks the fields
 * from left to right and ends at the first bad one, so the caller gets a single reason and never a
 * half-filled result.
 */
#include "core/port/serialsettings.h"

#include "core/text/digits.h"
#include "core/texts.h"

#include <QStringList>

namespace ostrel {

namespace {

std::optional<SerialSettings> refuse(SettingsError *error, SettingsField field, const QString &why)
{
    // The caller may pass null when only success or refusal matters.
    if (error)
        *error = {field, why};
    return std::nullopt;
}

} // namespace

std::optional<SerialSettings> parseSettings(const QString &text, SettingsError *error)
{
    const QStringList fields = text.split(QLatin1Char(','));
    // Empty parts count as fields: "9600,n,8" is refused as a whole, but "9600,,8,1" gets as far
    // as its parity.
    if (fields.size() != 4)
        return refuse(error, SettingsField::Whole, texts::kSettingsFieldsText);

    SerialSettings s;

    const auto baud = parseDecimal(fields[0]);
    if (!baud)
        return refuse(error, SettingsField::BaudRate, texts::kBaudRateNotDecimalText);
    // Checked before the cast, so the value is known to fit a qint32.
    if (*baud < 1 || *baud > kMaxBaudRate)
        return refuse(error, SettingsField::BaudRate, texts::baudRateUnsupportedText(*baud));
    s.baudRate = qint32(*baud);

    const QString parity = fields[1].toUpper();
    if (parity == QLatin1String("N"))
        s.parity = QSerialPort::NoParity;
    else if (parity == QLatin1String("O"))
        s.parity = QSerialPort::OddParity;
    else if (parity == QLatin1String("E"))
        s.parity = QSerialPort::EvenParity;
    else
        return refuse(error, SettingsField::Parity, texts::kParityRefusedText);

    const auto data = parseDecimal(fields[2]);
    if (!data)
        return refuse(error, SettingsField::DataBits, texts::kDataBitsNotDecimalText);
    if (*data < 5 || *data > 8)
        return refuse(error, SettingsField::DataBits, texts::dataBitsUnsupportedText(*data));
    // The enumerators Data5 to Data8 have the values 5 to 8, so a number in range converts
    // directly.
    s.dataBits = QSerialPort::DataBits(*data);

    const auto stop = parseDecimal(fields[3]);
    if (!stop)
        return refuse(error, SettingsField::StopBits, texts::kStopBitsNotDecimalText);
    if (*stop == 1)
        s.stopBits = QSerialPort::OneStop;
    else if (*stop == 2)
        s.stopBits = QSerialPort::TwoStop;
    else
        return refuse(error, SettingsField::StopBits, texts::stopBitsUnsupportedText(*stop));

    return s;
}

QString formatSettings(const SerialSettings &settings)
{
    // Parity other than odd or even is written as N, and stop bits other than two as 1;
    // parseSettings() yields no such values.
    QChar parity = QLatin1Char('N');
    if (settings.parity == QSerialPort::OddParity)
        parity = QLatin1Char('O');
    else if (settings.parity == QSerialPort::EvenParity)
        parity = QLatin1Char('E');
    return QStringLiteral("%1,%2,%3,%4")
        .arg(settings.baudRate)
        .arg(parity)
        .arg(int(settings.dataBits))
        .arg(settings.stopBits == QSerialPort::TwoStop ? 2 : 1);
}

} // namespace ostrel
