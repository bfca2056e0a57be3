/*
 * Drives a whole Terminal through its form while pseudo-terminal pairs stand in for the boards,
 * then checks the port object, the button's caption and the shape's colours together. Before each
 * test, init() builds fresh pairs and a terminal whose resolver maps ports 1 and 3 to them, and
 * whose warnings go to a recorder. Tests change the device table, close a pair's master or edit
 * the boxes, and wait with the QTRY macros where the port or the poll reacts from the event loop.
 * Tests that need the poll start timer1 themselves. Several finish by sending bytes and reading
 * them at the pair's other end, which shows that the port really works and does not merely look
 * open.
 */
#include "app/terminal.h"
#include "core/port/comm1.h"
#include "form/form1.h"
#include "messagerecorder.h"
#include "ptypair.h"
#include "shownplainly.h"
#include "widgets/combobox.h"
#include "widgets/shape.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace ostrel;

namespace {

// The three ticks awaited in shouldSurviveHostileBoxText() take about 15 ms at this interval.
constexpr int kQuickPollMs = 5;

} // namespace

// The port list, the open/close button and the settings poll, on the whole program.
class TestPortControls : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shouldOpenAndCloseByCaption();
    void shouldWarnWhenOpenFails_data();
    void shouldWarnWhenOpenFails();
    void shouldSetPortNumberOnPickWhileClosed();
    void shouldClosePortOnPickWhileOpen();
    void shouldCloseQuietlyAfterDeviceVanished();
    void shouldShowLostLookUntilDeviceReturns();
    void shouldShowClosedLookOnPickAfterDeviceVanished();
    void shouldWriteSettingsFromBoxes_data();
    void shouldWriteSettingsFromBoxes();
    void shouldApplySettingsToOpenPort();
    void shouldDescribeDevicesInPortList();
    void shouldShowOutsideTextsAsWritten_data();
    void shouldShowOutsideTextsAsWritten();
    void shouldSurviveHostileBoxText_data();
    void shouldSurviveHostileBoxText();

private:
    Form1 &form() { return m_terminal->form(); }
    Comm1 &comm() { return m_terminal->comm(); }
    // Stands in for a user's choice in the port list. QComboBox does not emit activated() when the
    // index is set from code, so it is emitted by hand. The index counts from zero: pick(2)
    // chooses port 3.
    void pick(int index)
    {
        form().combo1()->setCurrentIndex(index);
        emit form().combo1()->activated(index);
    }
    // The border and tool tip that both ordinary looks share. Since looksOpen() and looksClosed()
    // require it, a red ring or a tip left over from a lost device makes them fail.
    bool plainIndicator()
    {
        const Shape &shape = *form().shape1();
        return shape.borderColor() == QColor(Qt::black) && shape.borderWidth() == 1
               && shape.toolTip().isEmpty();
    }
    // The caption names what the next click does, so an open port shows the text for closing it.
    bool looksOpen()
    {
        return form().command5()->text() == QStringLiteral("关闭串口")
               && form().shape1()->fillColor() == QColor(255, 0, 0) && plainIndicator();
    }
    bool looksClosed()
    {
        return form().command5()->text() == QStringLiteral("打开串口")
               && form().shape1()->fillColor() == QColor(192, 255, 255) && plainIndicator();
    }
    // Open as the user asked, with nothing connected: a red ring with the closed fill.
    bool looksLost(const QString &tip)
    {
        // Takes its caption from the open look and its fill from the closed one, so it can never
        // hold at the same time as either. The tip is compared exactly, as it tells a device that
        // is awaited from one that is not.
        const Shape &shape = *form().shape1();
        return form().command5()->text() == QStringLiteral("关闭串口")
               && shape.fillColor() == QColor(192, 255, 255)
               && shape.borderColor() == QColor(255, 0, 0) && shape.borderWidth() > 1
               && shape.toolTip() == tip;
    }

    // The terminal is given this object's address, so it is declared before m_terminal and
    // outlives it.
    MessageRecorder m_messages;
    std::unique_ptr<PtyPair> m_pty1Owner;
    std::unique_ptr<PtyPair> m_pty3Owner;
    // Plain pointers into the two owners above, valid until the next init() replaces the pairs.
    PtyPair *m_pty1 = nullptr;
    PtyPair *m_pty3 = nullptr;
    QHash<int, QString> m_devices; // port number -> device path; others have no device
    std::unique_ptr<Terminal> m_terminal;
};

void TestPortControls::init()
{
    // One test object serves every test and row, so warnings recorded earlier are dropped here;
    // otherwise the later checks for an empty list would fail.
    m_messages = {};
    // New pairs each time, because some tests close a master for good.
    m_pty1Owner = std::make_unique<PtyPair>();
    m_pty3Owner = std::make_unique<PtyPair>();
    m_pty1 = m_pty1Owner.get();
    m_pty3 = m_pty3Owner.get();
    m_devices = {{1, m_pty1->slavePath()}, {3, m_pty3->slavePath()}};
    TerminalSeams seams;
    seams.messenger = &m_messages;
    // Looks the number up at each call, so a test may change m_devices after the terminal is
    // built. A number that is not in the table gives an empty path. The path also serves as the
    // description.
    seams.portResolver = [this](int n) {
        const QString path = m_devices.value(n);
        return PortDevice{path, path};
    };
    m_terminal = std::make_unique<Terminal>(seams);
    // What the poll does on a tick is under test here, not how often it ticks, so it ticks
    // often and a test waits on its ticks rather than on the clock.
    form().timer1()->setInterval(kQuickPollMs);
}

void TestPortControls::cleanup()
{
    // The terminal goes first, while the pairs and the recorder it works with still exist. The
    // pairs stay until the next init().
    m_terminal.reset();
}

// Nothing is picked beforehand, so the click opens port 1, the number in force at start-up, which
// init() maps to the first pair.
void TestPortControls::shouldOpenAndCloseByCaption()
{
    QVERIFY(looksClosed());
    form().command5()->click();
    QVERIFY(comm().portOpen());
    QVERIFY(looksOpen());
    QVERIFY(m_messages.messages.isEmpty());

    form().command5()->click();
    QVERIFY(!comm().portOpen());
    QVERIFY(looksClosed());

    // The caption decides: with it saying "open", a click closes even a port that is closed.
    form().command5()->setText(QStringLiteral("关闭串口"));
    form().command5()->click();
    QVERIFY(!comm().portOpen());
    QVERIFY(looksClosed());
    QVERIFY(m_messages.messages.isEmpty());
}

void TestPortControls::shouldWarnWhenOpenFails_data()
{
    QTest::addColumn<QString>("device");
    QTest::newRow("no device for the number") << QString();
    QTest::newRow("missing device") << QStringLiteral("/dev/ostrel-missing");
    // A marker and not a path: Qt Test runs the _data function before init(), so the pair for the
    // row does not exist yet. The test puts the real path in its place.
    QTest::newRow("device in use") << QStringLiteral("in use");
}

void TestPortControls::shouldWarnWhenOpenFails()
{
    QFETCH(QString, device);
    // Declared outside the block so that the second port keeps hold of the device until the test
    // ends, and so during the click.
    std::unique_ptr<Comm1> other;
    if (device == QLatin1String("in use")) {
        device = m_pty1->slavePath();
        Comm1Options options;
        options.portResolver = [device](int) {
            return PortDevice{device, {}};
        };
        other = std::make_unique<Comm1>(std::move(options));
        QVERIFY(other->setPortOpen(true));
    }
    m_devices[1] = device;

    form().command5()->click();
    QCOMPARE(m_messages.messages.size(), 1);
    const Message &shown = m_messages.messages.first();
    QCOMPARE(shown.text, QStringLiteral("无效端口号"));
    QCOMPARE(shown.icon, QMessageBox::Warning);
    QCOMPARE(shown.title, QStringLiteral("rovizo"));
    // The details name the device that failed, or the port when the number has no device: the
    // first row has an empty path and expects "COM1".
    QVERIFY2(shown.informativeText.contains(device.isEmpty() ? QStringLiteral("COM1") : device),
             qPrintable(shown.informativeText));
    QVERIFY(!comm().portOpen());
    QVERIFY(looksClosed());
}

void TestPortControls::shouldSetPortNumberOnPickWhileClosed()
{
    // Kept for comparison, since a pick may change the number but must leave the settings text
    // alone.
    const QString settings = comm().settings();
    pick(2);
    QCOMPARE(comm().commPort(), 3);
    QVERIFY(looksClosed());
    QCOMPARE(comm().settings(), settings);
    QVERIFY(m_messages.messages.isEmpty());
}

void TestPortControls::shouldClosePortOnPickWhileOpen()
{
    form().command5()->click();
    QVERIFY(comm().portOpen());
    // A pick on an open port closes it and takes the new number, but does not open the new device
    // by itself.
    pick(2);
    QVERIFY(!comm().portOpen());
    QVERIFY(looksClosed());
    QCOMPARE(comm().commPort(), 3);

    // The next click opens the new number's device.
    form().command5()->click();
    QVERIFY(looksOpen());
    QCOMPARE(comm().devicePath(), m_pty3->slavePath());
    // The byte has to arrive at the third port's pair, which shows that the traffic moved along
    // with the number.
    QVERIFY(comm().setOutput(QByteArray("3")));
    QCOMPARE(m_pty3->read(1), QByteArray("3"));
}

void TestPortControls::shouldCloseQuietlyAfterDeviceVanished()
{
    form().command5()->click();
    QVERIFY(looksOpen());
    // With its master closed, the slave side behaves like a board that was unplugged. The port
    // finds out while the event loop runs, hence the wait.
    m_pty1->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!comm().portOpen(), 10000);
    // The caption holds what the user asked for; a bare pty number is never opened again, so
    // nothing is awaited.
    QVERIFY(looksLost(QStringLiteral("设备已断开")));
    // The caption still offers closing, so this click gives up the lost port instead of trying to
    // open it, and no warning comes up.
    form().command5()->click();
    QVERIFY(looksClosed());
    QVERIFY(m_messages.messages.isEmpty());
}

// The device behind a link that the user keeps for it (socat's link=, a udev rule): the board goes
// away, and a new one is put behind the name.
struct LinkedBoard
{
    // Must stay above link, whose initializer calls dir.filePath(); members are initialized in the
    // order of declaration. Its destructor removes the directory together with the links in it.
    QTemporaryDir dir;
    // Only the path is worked out here; the tests make the link itself.
    QString link = dir.filePath(QStringLiteral("board"));
    std::unique_ptr<PtyPair> pty = std::make_unique<PtyPair>();

    // Creates a new pair and makes the link lead to it. False means that the link could not be
    // made or could not be moved into place.
    bool pointAtNewPty()
    {
        pty = std::make_unique<PtyPair>();
        // A new link put in place in one step, as a program that makes one does.
        const QString fresh = dir.filePath(QStringLiteral("fresh"));
        // The link is made under a spare name and renamed over the old one, so a port polling the
        // name finds the old target or the new one but never a gap. QFile::rename() would not do,
        // as it refuses to replace an existing file.
        return QFile::link(pty->slavePath(), fresh)
               && ::rename(QFile::encodeName(fresh).constData(),
                           QFile::encodeName(link).constData())
                      == 0;
    }
};

void TestPortControls::shouldShowLostLookUntilDeviceReturns()
{
    LinkedBoard board;
    QVERIFY(board.dir.isValid());
    QVERIFY(QFile::link(board.pty->slavePath(), board.link));
    // The port is given the link and not the slave path behind it, so the same name can lead to
    // another pair later.
    m_devices[1] = board.link;
    form().command5()->click();
    QVERIFY(looksOpen());

    board.pty->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!comm().portOpen(), 10000);
    // The tip differs from the one for a bare pty: here a name remains that may come back, and the
    // tip says that the port is waiting for it.
    QVERIFY(looksLost(QStringLiteral("设备已断开，等待重新连接")));

    QVERIFY(board.pointAtNewPty());
    // No click comes between the new link and this wait; the port has to open again by itself.
    QTRY_VERIFY_WITH_TIMEOUT(comm().portOpen(), 10000);
    QVERIFY(looksOpen());
    QVERIFY(comm().setOutput(QByteArray("back")));
    // Read from the new pair, so the port has followed the link to its new target.
    QCOMPARE(board.pty->read(4), QByteArray("back"));

    form().command5()->click();
    QVERIFY(looksClosed());
    QVERIFY(m_messages.messages.isEmpty());
}

void TestPortControls::shouldShowClosedLookOnPickAfterDeviceVanished()
{
    LinkedBoard board;
    QVERIFY(board.dir.isValid());
    QVERIFY(QFile::link(board.pty->slavePath(), board.link));
    m_devices[1] = board.link;
    form().command5()->click();
    board.pty->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!comm().portOpen(), 10000);
    QVERIFY(looksLost(QStringLiteral("设备已断开，等待重新连接")));

    // Picking another port ends the wait for the lost one: the look goes from lost to closed, not
    // to open.
    pick(2);
    QVERIFY(looksClosed());
    QCOMPARE(comm().commPort(), 3);
    // No longer awaited: the old device coming back opens nothing.
    QVERIFY(board.pointAtNewPty());
    // Three reopen periods pass with the event loop running and the old name usable again, time
    // enough for a port that was still waiting to open it.
    QTest::qWait(3 * Comm1::kReopenPollMs);
    QVERIFY(!comm().portOpen());
    QVERIFY(looksClosed());

    form().command5()->click();
    QVERIFY(looksOpen());
    QCOMPARE(comm().devicePath(), m_pty3->slavePath());
    QVERIFY(m_messages.messages.isEmpty());
}

// Each row fills either settings or faulty and leaves the other empty, and the test chooses its
// checks by that. A single bad box is enough to keep the whole settings text from being written.
void TestPortControls::shouldWriteSettingsFromBoxes_data()
{
    QTest::addColumn<QStringList>("boxes"); // baud, parity, data bits, stop bits
    QTest::addColumn<QString>("settings");  // empty: the start-up text stays
    QTest::addColumn<QString>("faulty");    // the box marked red, if any

    QTest::newRow("start-up boxes") << QStringList{"9600", "无None", "8", "1"} << "9600,N,8,1"
                                    << "";
    QTest::newRow("odd") << QStringList{"115200", "奇Odd", "7", "2"} << "115200,O,7,2"
                         << "";
    QTest::newRow("even") << QStringList{"600", "偶Even", "5", "1"} << "600,E,5,1"
                          << "";
    // Numbers are written back in plain form, without blanks or leading zeros: " 019200 " gives
    // 19200, "08" gives 8 and "01" gives 1.
    QTest::newRow("numbers rewritten")
        << QStringList{" 019200 ", "无None", "08", "01"} << "19200,N,8,1"
        << "";
    // The parity text has to match a list entry exactly; a change of case is refused, and so is
    // the bare letter that would appear in the settings.
    QTest::newRow("parity in other case") << QStringList{"9600", "无none", "8", "1"} << ""
                                          << "Combo3";
    QTest::newRow("empty parity") << QStringList{"9600", "", "8", "1"} << ""
                                  << "Combo3";
    QTest::newRow("letter parity") << QStringList{"9600", "N", "8", "1"} << ""
                                   << "Combo3";
    QTest::newRow("baud not a number") << QStringList{"fast", "无None", "8", "1"} << ""
                                       << "Combo2";
    QTest::newRow("negative baud") << QStringList{"-9600", "无None", "8", "1"} << ""
                                   << "Combo2";
    QTest::newRow("baud zero") << QStringList{"0", "无None", "8", "1"} << ""
                               << "Combo2";
    // This value does not fit in 32 bits, so it must be refused and not cut down to some other
    // rate.
    QTest::newRow("huge baud") << QStringList{"99999999999", "无None", "8", "1"} << ""
                               << "Combo2";
    QTest::newRow("four data bits") << QStringList{"9600", "无None", "4", "1"} << ""
                                    << "Combo4";
    QTest::newRow("empty stop bits") << QStringList{"9600", "无None", "8", ""} << ""
                                     << "Combo5";
    QTest::newRow("stop bits 1.5") << QStringList{"9600", "无None", "8", "1.5"} << ""
                                   << "Combo5";
}

void TestPortControls::shouldWriteSettingsFromBoxes()
{
    QFETCH(QStringList, boxes);
    QFETCH(QString, settings);
    QFETCH(QString, faulty);

    // In the order of the strings in the boxes column: baud, parity, data bits, stop bits.
    ComboBox *const combos[] = {form().combo2(), form().combo3(), form().combo4(), form().combo5()};
    for (int i = 0; i < 4; ++i)
        combos[i]->setEditText(boxes[i]);
    form().timer1()->start();

    if (!settings.isEmpty()) {
        // The wait cannot succeed before a tick, not even for the start-up row: the port begins
        // with "9600,n,8,1" and the poll writes a capital N.
        QTRY_COMPARE_WITH_TIMEOUT(comm().settings(), settings, 10000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!form().findChild<QComboBox *>(faulty)->toolTip().isEmpty(),
                                 10000);
        // The small n shows that the poll has written nothing, since its own text for 9600 baud
        // without parity has a capital N.
        QCOMPARE(comm().settings(), QStringLiteral("9600,n,8,1"));
    }
    for (ComboBox *combo : combos) {
        // With faulty empty no box matches, so a row with good values also checks that every box
        // is free of marks.
        const bool marked = combo->objectName() == faulty;
        QCOMPARE(!combo->toolTip().isEmpty(), marked);
        QCOMPARE(combo->lineEdit()->palette().color(QPalette::Text) == QColor(Qt::red), marked);
    }
    QVERIFY(m_messages.messages.isEmpty());

    if (!faulty.isEmpty()) {
        // Put right, the box loses its mark and the settings follow.
        for (int i = 0; i < 4; ++i)
            combos[i]->setEditText(QStringList{"4800", "无None", "8", "2"}[i]);
        // Differs from the start-up text in baud rate, letter case and stop bits, so it can only
        // come from a write made after the correction.
        QTRY_COMPARE_WITH_TIMEOUT(comm().settings(), QStringLiteral("4800,N,8,2"), 10000);
        for (ComboBox *combo : combos) {
            QVERIFY(combo->toolTip().isEmpty());
            QVERIFY(combo->lineEdit()->palette().color(QPalette::Text) != QColor(Qt::red));
        }
    }
}

void TestPortControls::shouldApplySettingsToOpenPort()
{
    form().command5()->click();
    QVERIFY(comm().portOpen());
    form().timer1()->start();
    form().combo2()->setCurrentIndex(2); // picked, not typed: 115200
    QTRY_COMPARE_WITH_TIMEOUT(comm().settings(), QStringLiteral("115200,N,8,1"), 10000);
    // A bad value typed while the port is open marks its box, and the last good settings stay in
    // force with the port still open.
    form().combo4()->setEditText(QStringLiteral("4"));
    QTRY_VERIFY_WITH_TIMEOUT(!form().combo4()->toolTip().isEmpty(), 10000);
    QCOMPARE(comm().settings(), QStringLiteral("115200,N,8,1"));
    QVERIFY(comm().portOpen());
    QVERIFY(comm().setOutput(QByteArray("still")));
    QCOMPARE(m_pty1->read(5), QByteArray("still"));
    QVERIFY(m_messages.messages.isEmpty());
}

void TestPortControls::shouldDescribeDevicesInPortList()
{
    // The system's mapping, with an override for COM2.
    m_terminal.reset();
    // Set before the terminal is built, because the first check reads the tip without the list
    // ever having been opened.
    qputenv("OSTREL_COM2", m_pty3->slavePath().toLocal8Bit());
    // portResolver is left unset here, so the terminal uses its own mapping, which reads the
    // environment.
    TerminalSeams seams;
    seams.messenger = &m_messages;
    m_terminal = std::make_unique<Terminal>(seams);
    QVERIFY(form().combo1()->itemData(1, Qt::ToolTipRole).toString().contains(m_pty3->slavePath()));

    qputenv("OSTREL_COM2", m_pty1->slavePath().toLocal8Bit());
    // Opening the list describes the devices afresh: the tip for COM2, at index 1, goes from the
    // second pair's path to the first's.
    form().combo1()->showPopup();
    QVERIFY(form().combo1()->itemData(1, Qt::ToolTipRole).toString().contains(m_pty1->slavePath()));
    form().combo1()->hidePopup();

    pick(1);
    form().command5()->click();
    QVERIFY(looksOpen());
    QCOMPARE(comm().devicePath(), m_pty1->slavePath());
    qunsetenv("OSTREL_COM2");
}

// Each row fills just one of the two columns, and the test decides by the empty one where the text
// comes from.
void TestPortControls::shouldShowOutsideTextsAsWritten_data()
{
    // What a device calls itself (a USB product string) or the environment names as a device.
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("path");
    QTest::newRow("product string as a link")
        << QStringLiteral("<a href=http://x.example>USB</a>") << QString();
    QTest::newRow("product string big and bold")
        << QStringLiteral("<b><font size=7 color=red>USB</font></b>") << QString();
    QTest::newRow("path as a link") << QString() << QStringLiteral("<a href=x>x</a>");
    QTest::newRow("path big and bold")
        << QString() << QStringLiteral("<b><font size=7>big</font></b>");
}

void TestPortControls::shouldShowOutsideTextsAsWritten()
{
    QFETCH(QString, product);
    QFETCH(QString, path);
    m_terminal.reset();
    // A failed check returns from the test at once, and so does the product branch; the guard
    // clears the variable on those ways out too, so it cannot leak into later rows.
    const auto unset = qScopeGuard([] { qunsetenv("OSTREL_COM1"); });
    TerminalSeams seams; // the real message boxes
    if (!path.isEmpty()) {
        qputenv("OSTREL_COM1", path.toUtf8());
    } else {
        // Only port 1 gets a device; the product text goes with every number as its description.
        seams.portResolver = [this, product](int n) {
            return PortDevice{n == 1 ? m_pty1->slavePath() : QString(), product};
        };
    }
    m_terminal = std::make_unique<Terminal>(seams);
    // For a path row the expected text is asked of the system mapping itself, while the override
    // is in force.
    const QString description = path.isEmpty() ? product : systemPortDevice(1).description;
    const QString tip = form().combo1()->itemData(0, Qt::ToolTipRole).toString();
    QVERIFY2(toolTipShows(tip, description), qPrintable(tip));
    // The product rows end here, since their port has a working device and a click would bring up
    // no warning.
    if (path.isEmpty())
        return;

    // A path that opens nothing: the warning names it.
    ShownBox shown;
    // Set up ahead of the click, because the box appears while the click is being handled and the
    // checks follow directly after it.
    readNextMessageBox(&shown);
    form().command5()->click();
    QVERIFY(shown.seen);
    QCOMPARE(shown.texts.size(), 2);
    QCOMPARE(shown.texts[0], QStringLiteral("无效端口号"));
    // The details begin with the path, character for character, followed by a full-width colon.
    QVERIFY2(shown.texts[1].startsWith(path + QStringLiteral("：")), qPrintable(shown.texts[1]));
    QVERIFY2(shown.asWritten, "a label of the box takes its text for markup");
    QVERIFY(looksClosed());
}

void TestPortControls::shouldSurviveHostileBoxText_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");

    // Tried in every box, which makes 5 times 9, or 45 rows, named like "Combo1 empty". NUL and
    // the lone surrogate are built from a QChar, as neither would come through an ordinary literal
    // intact.
    const QList<QPair<const char *, QString>> hostile = {
        {"empty", QString()},
        {"blanks", QStringLiteral("   ")},
        {"huge number", QStringLiteral("99999999999999999999999")},
        {"negative", QStringLiteral("-115200")},
        {"10000 characters", QString(10000, QLatin1Char('9'))},
        {"NUL", QString(QChar(0)) + QStringLiteral("8")},
        {"emoji", QStringLiteral("9600😀")},
        {"right-to-left marks", QStringLiteral("\u200F9600\u202E")},
        {"lone surrogate", QString(QChar(0xD800)) + QStringLiteral("1")},
    };
    for (const char *box : {"Combo1", "Combo2", "Combo3", "Combo4", "Combo5"}) {
        for (const auto &[tag, text] : hostile)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(box, tag))) << box << text;
    }
}

void TestPortControls::shouldSurviveHostileBoxText()
{
    QFETCH(QString, box);
    QFETCH(QString, text);

    form().command5()->click();
    QVERIFY(comm().portOpen());
    form().timer1()->start();
    // Waits for the poll's first write, so the comparison after the bad text starts from a known
    // value and not from the start-up one.
    QTRY_COMPARE_WITH_TIMEOUT(comm().settings(), QStringLiteral("9600,N,8,1"), 10000);

    auto *combo = form().findChild<QComboBox *>(box);
    // Counts ticks so that the wait below does not depend on the speed of the machine.
    QSignalSpy ticks(form().timer1(), &QTimer::timeout);
    QVERIFY(ticks.isValid());
    combo->setEditText(text);
    // The poll's handler was connected first, so it has seen the text on each of these ticks.
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, 10000);
    QCOMPARE(comm().settings(), QStringLiteral("9600,N,8,1"));
    QCOMPARE(comm().commPort(), 1); // typing a port name picks nothing
    // Combo1 is the port list and takes no part in the settings text, so no mark is expected of
    // it.
    if (box != QLatin1String("Combo1"))
        QVERIFY(!combo->toolTip().isEmpty());
    QVERIFY(comm().portOpen());
    // The port must also still carry data, not just report itself open.
    QVERIFY(comm().setOutput(QByteArray("alive")));
    QCOMPARE(m_pty1->read(5), QByteArray("alive"));
    QVERIFY(m_messages.messages.isEmpty());
}

QTEST_MAIN(TestPortControls)
#include "tst_portcontrols.moc"
