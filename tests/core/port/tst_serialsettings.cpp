/*
 * Tests functions of the serial link that need no open port, mostly from tables of input and
 * expected result. parseSettings turns text such as "9600,N,8,1" into a SerialSettings or names
 * the field at fault, and formatSettings writes it back in one fixed form. orderedDeviceNames and
 * systemPortDevice deal with how ports are listed and named. incompleteUtf8Tail tells how many
 * bytes at the end of a chunk may be the start of a character whose rest is still to come.
 */
#include "core/port/portmap.h"
#include "core/port/serialsettings.h"
#include "core/text/utf8tail.h"

#include <QTest>

using namespace ostrel;

// The pure byte and text logic of the serial link.
class TestSerialSettings : public QObject
{
    Q_OBJECT

private slots:
    void shouldParseSettingsText_data();
    void shouldParseSettingsText();
    void shouldFormatWithUpperCaseParity();
    void shouldOrderUsbAdaptersFirst();
    void shouldOpenWindowsPortsByTheirSystemName_data();
    void shouldOpenWindowsPortsByTheirSystemName();
    void shouldHoldBackIncompleteUtf8_data();
    void shouldHoldBackIncompleteUtf8();
};

// Lets the enumeration be a column of a test table and be fetched from it.
Q_DECLARE_METATYPE(SettingsField)

void TestSerialSettings::shouldParseSettingsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<SettingsField>("field");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");

    // Whole only fills the column here; the test does not compare the field when the text is
    // valid.
    const auto ok = [](const char *tag, const char *text, int baud, QSerialPort::Parity parity,
                       int data, QSerialPort::StopBits stop) {
        QTest::newRow(tag) << QString::fromLatin1(text) << true << SettingsField::Whole << baud
                           << int(parity) << data << int(stop);
    };
    // The four zeros are never looked at, since the test returns before it fetches them.
    const auto bad = [](const char *tag, const QString &text, SettingsField field) {
        QTest::newRow(tag) << text << false << field << 0 << 0 << 0 << 0;
    };
    ok("start-up text", "9600,n,8,1", 9600, QSerialPort::NoParity, 8, QSerialPort::OneStop);
    ok("upper-case none", "9600,N,8,1", 9600, QSerialPort::NoParity, 8, QSerialPort::OneStop);
    ok("odd", "115200,o,7,2", 115200, QSerialPort::OddParity, 7, QSerialPort::TwoStop);
    ok("even", "600,E,5,1", 600, QSerialPort::EvenParity, 5, QSerialPort::OneStop);
    ok("non-standard baud", "256000,N,6,1", 256000, QSerialPort::NoParity, 6, QSerialPort::OneStop);
    // Numbers are read as decimal whatever they begin with: 09600 is 9600, not an octal number.
    ok("leading zeros", "09600,N,08,01", 9600, QSerialPort::NoParity, 8, QSerialPort::OneStop);

    // Whole is the answer when the text does not split into four parts, as then no single field
    // can be blamed.
    bad("empty", QString(), SettingsField::Whole);
    bad("three fields", "9600,N,8", SettingsField::Whole);
    bad("five fields", "9600,N,8,1,1", SettingsField::Whole);
    // Blanks are not trimmed. The text splits into "9600", " N", "8" and "1", so the blank spoils
    // the parity here and the baud rate in the next row.
    bad("blank after comma", "9600, N,8,1", SettingsField::Parity);
    bad("blank in number", "9600 ,N,8,1", SettingsField::BaudRate);
    bad("baud zero", "0,N,8,1", SettingsField::BaudRate);
    bad("negative baud", "-9600,N,8,1", SettingsField::BaudRate);
    // More than a 32-bit int holds (2147483647): it has to be refused and not wrapped round to
    // some other rate.
    bad("huge baud", "99999999999,N,8,1", SettingsField::BaudRate);
    bad("hex baud", "0x2580,N,8,1", SettingsField::BaudRate);
    bad("unknown parity", "9600,M,8,1", SettingsField::Parity);
    bad("parity word", "9600,None,8,1", SettingsField::Parity);
    bad("four data bits", "9600,N,4,1", SettingsField::DataBits);
    bad("nine data bits", "9600,N,9,1", SettingsField::DataBits);
    bad("stop bits one and a half", "9600,N,8,1.5", SettingsField::StopBits);
    bad("three stop bits", "9600,N,8,3", SettingsField::StopBits);
    // Unicode counts these as digits too, so a check by QChar::isDigit would let them through;
    // only 0 to 9 are accepted.
    bad("full-width digits", QStringLiteral("９６００,N,8,1"), SettingsField::BaudRate);
}

void TestSerialSettings::shouldParseSettingsText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(SettingsField, field);

    SettingsError error;
    const std::optional<SerialSettings> parsed = parseSettings(text, &error);
    QCOMPARE(parsed.has_value(), valid);
    // A refused text has no settings to compare, and reading through the empty optional would be
    // undefined, so the test ends here.
    if (!valid) {
        QCOMPARE(error.field, field);
        QVERIFY(!error.reason.isEmpty());
        return;
    }
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    QCOMPARE(parsed->baudRate, baud);
    QCOMPARE(int(parsed->parity), parity);
    QCOMPARE(int(parsed->dataBits), dataBits);
    QCOMPARE(int(parsed->stopBits), stopBits);
}

void TestSerialSettings::shouldFormatWithUpperCaseParity()
{
    // Reading through the optional without a check relies on the text being valid; the table above
    // has this one as a valid row.
    QCOMPARE(formatSettings(*parseSettings("9600,n,8,1")), QStringLiteral("9600,N,8,1"));
    QCOMPARE(formatSettings(*parseSettings("57600,e,7,2")), QStringLiteral("57600,E,7,2"));
}

void TestSerialSettings::shouldOrderUsbAdaptersFirst()
{
    // Numbers within a name count as numbers: plain text order would put ttyUSB10 before ttyUSB2.
    // The kinds follow one another as ttyUSB, ttyACM, rfcomm, ttyS.
    const QStringList present = {"ttyS10", "ttyACM0", "ttyS2",   "ttyUSB10",
                                 "ttyS0",  "ttyUSB2", "rfcomm0", "ttyUSB0"};
    QCOMPARE(orderedDeviceNames(present), QStringList({"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM0",
                                                       "rfcomm0", "ttyS0", "ttyS2", "ttyS10"}));
}

void TestSerialSettings::shouldOpenWindowsPortsByTheirSystemName_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("path");

    QTest::newRow("COM1") << 1 << "COM1";
    QTest::newRow("COM9") << 9 << "COM9";
    // Windows knows only COM1 to COM9 by their bare names; from 10 on the port has to be opened
    // through the device namespace. Unescaped, the path reads \\.\COM10.
    QTest::newRow("COM10") << 10 << "\\\\.\\COM10";
    QTest::newRow("COM16") << 16 << "\\\\.\\COM16";
}

void TestSerialSettings::shouldOpenWindowsPortsByTheirSystemName()
{
#ifdef Q_OS_WIN
    QFETCH(int, number);
    QFETCH(QString, path);
    const QByteArray variable = portOverrideVariable(number);
    // Cleared so that a value from the environment the test runs in cannot decide the path checked
    // below.
    qunsetenv(variable.constData());
    const PortDevice device = systemPortDevice(number);
    QCOMPARE(device.path, path);
    QVERIFY2(device.description.startsWith(QStringLiteral("COM%1").arg(number)),
             qPrintable(device.description));
#else
    QSKIP("COMn is the system's COMn on Windows only");
#endif
}

void TestSerialSettings::shouldHoldBackIncompleteUtf8_data()
{
    QTest::addColumn<QByteArray>("data");
    // The number of bytes at the end to keep back until more arrive; 0 means that all of the data
    // can be decoded now.
    QTest::addColumn<int>("held");

    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("ascii") << QByteArray("abc") << 0;
    QTest::newRow("whole 3-byte char") << QByteArray("a\xE4\xB8\xAD") << 0;
    // E4 announces three bytes and only one is there, so 1 is held; with B8 after it 2 are held,
    // and with AD as well the character is whole and nothing is.
    QTest::newRow("lead of 3-byte char") << QByteArray("a\xE4") << 1;
    QTest::newRow("two of 3 bytes") << QByteArray("a\xE4\xB8") << 2;
    QTest::newRow("three of 4 bytes") << QByteArray("\xF0\x9F\x98") << 3;
    QTest::newRow("whole 4-byte char") << QByteArray("\xF0\x9F\x98\x80") << 0;
    // A continuation byte without a lead before it can never become a character, so waiting would
    // gain nothing.
    QTest::newRow("stray continuation") << QByteArray("a\x80") << 0;
    QTest::newRow("invalid lead") << QByteArray("a\xFF") << 0;
    // Bytes that no continuation makes valid are not held.
    QTest::newRow("F5 begins nothing") << QByteArray("ab\xF5") << 0;
    QTest::newRow("C0 begins only overlong forms") << QByteArray("\xC0") << 0;
    QTest::newRow("C1 begins only overlong forms") << QByteArray("\xC1") << 0;
    QTest::newRow("E0 80 is overlong") << QByteArray("\xE0\x80") << 0;
    // After E0 the second byte must be A0 to BF, as lower ones would spell a character that fits
    // in two bytes. So E0 A0 waits for its third byte, and E0 80 does not.
    QTest::newRow("E0 A0 may go on") << QByteArray("\xE0\xA0") << 2;
    // After ED the second byte ends at 9F, because A0 and above would give the surrogates from
    // U+D800.
    QTest::newRow("ED A0 is a surrogate") << QByteArray("\xED\xA0") << 0;
    QTest::newRow("F0 80 is overlong") << QByteArray("\xF0\x80") << 0;
    QTest::newRow("F0 90 80 may go on") << QByteArray("\xF0\x90\x80") << 3;
    QTest::newRow("F4 90 is past U+10FFFF") << QByteArray("\xF4\x90") << 0;
    QTest::newRow("F4 8F BF may go on") << QByteArray("\xF4\x8F\xBF") << 3;
    // Written as two literals because a hex escape takes every hex digit that follows: in one
    // piece, the letter a would become part of the number.
    QTest::newRow("E4 then a non-continuation") << QByteArray("\xE4"
                                                              "a")
                                                << 0;
}

void TestSerialSettings::shouldHoldBackIncompleteUtf8()
{
    QFETCH(QByteArray, data);
    QFETCH(int, held);
    QCOMPARE(int(incompleteUtf8Tail(data)), held);
}

// Runs without an application object, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestSerialSettings)
#include "tst_serialsettings.moc"
