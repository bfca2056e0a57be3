/*
 * Checks the application's main window against literal expectations: where its controls sit, which
 * texts and list entries they hold, how focus moves, and what one button resets. Each test gets a
 * fresh Terminal, which gives access to both the form and the serial control, built with a
 * recorder for messages and a resolver that yields an empty device. Controls are reached by object
 * name where a table drives the check and through the form's accessors elsewhere. The last test
 * builds a second Terminal on a pseudo-terminal, since it has to open a port and then destroy
 * everything itself.
 */
#include "app/terminal.h"
#include "core/buildconfig.h"
#include "core/port/comm1.h"
#include "form/form1.h"
#include "messagerecorder.h"
#ifdef Q_OS_UNIX
#include "ptypair.h"
#endif
#include "widgets/combobox.h"
#include "widgets/receive/receivebox.h"
#include "widgets/shape.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace ostrel;

// The window against its layout: every control, then the state start-up leaves behind.
class TestForm1 : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test recognises init and cleanup by name and runs them around every test function, and
    // around every data row of one.
    void init();
    void cleanup();

    // Qt Test pairs this with the slot of the same name without the _data suffix, so the two must
    // be renamed together.
    void shouldPlaceEveryControl_data();
    void shouldPlaceEveryControl();
    void shouldHaveFixedWindow();
    void shouldShowEveryCaptionUnclipped();
    void shouldHaveStartUpState();
    void shouldFillTheLists();
    void shouldFollowTabOrder();
    void shouldClearBothCounters();
    void shouldTearDownWhileTheBoardTalks();

private:
    // Declared before m_terminal so that it is destroyed after it: the terminal is handed a
    // pointer to this recorder.
    MessageRecorder m_messages;
    std::unique_ptr<Terminal> m_terminal;
    // Usable only between init() and cleanup(); outside that span m_terminal is null.
    Form1 &form() { return m_terminal->form(); }
};

void TestForm1::init()
{
    // The recorder outlives each terminal, so messages left from an earlier test would fail a
    // later check that none were recorded.
    m_messages = {};
    TerminalSeams seams;
    seams.messenger = &m_messages;
    // Whatever port number is asked for, the answer is an empty device, so these tests don't
    // depend on the serial ports of the machine they run on.
    seams.portResolver = [](int) {
        return PortDevice{};
    };
    m_terminal = std::make_unique<Terminal>(seams);
}

void TestForm1::cleanup()
{
    // Destroys the window before the next init(), also when the test failed, so no control state
    // carries over from one row to the next.
    m_terminal.reset();
}

void TestForm1::shouldPlaceEveryControl_data()
{
    // The kind selects the branch that checks the widget's class and reads its text; the container
    // is the object name of the direct parent, which the rectangle is relative to.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("twips");

    // Built from the configured address, so this row follows a change in the build configuration
    // instead of repeating its value.
    const QString sendText =
        QStringLiteral("Quenlar：") + QString::fromUtf8(buildconfig::kMakerUrl);
    const struct
    {
        const char *name, *kind, *in;
        QString text;
        QRect twips;
    } rows[] = {
        {"Frame4", "frame", "Form1", "打开/关闭串口", {8160, 3240, 1455, 2655}},
        {"Command5", "button", "Frame4", "打开串口", {120, 360, 975, 375}},
        {"Command8", "button", "Frame4", "清空计数", {120, 960, 975, 375}},
        {"Shape1", "shape", "Frame4", "", {1200, 480, 255, 150}},
        {"Label8", "label", "Frame4", "接收", {120, 1680, 375, 255}},
        {"Label9", "label", "Frame4", "发送", {120, 2160, 375, 255}},
        {"Label10", "label", "Frame4", "0", {600, 1680, 735, 255}},
        {"Label11", "label", "Frame4", "0", {600, 2160, 735, 255}},
        {"Frame3", "frame", "Form1", "端口设置", {5880, 3240, 2175, 2655}},
        {"Combo1", "combo", "Frame3", "COM1", {840, 360, 1095, 300}},
        {"Combo2", "combo", "Frame3", "9600", {840, 840, 1095, 300}},
        {"Combo3", "combo", "Frame3", "无None", {840, 1320, 1095, 300}},
        {"Combo4", "combo", "Frame3", "8", {840, 1800, 1095, 300}},
        {"Combo5", "combo", "Frame3", "1", {840, 2280, 1095, 300}},
        {"Label3", "label", "Frame3", "COM口", {120, 360, 495, 255}},
        {"Label4", "label", "Frame3", "波特率", {120, 840, 615, 255}},
        {"Label5", "label", "Frame3", "校验位", {120, 1320, 615, 255}},
        {"Label6", "label", "Frame3", "数据位", {120, 1800, 615, 255}},
        {"Label7", "label", "Frame3", "停止位", {120, 2280, 615, 255}},
        {"Frame2", "frame", "Form1", "单字串发送区", {5880, 360, 3735, 2775}},
        {"Command7", "button", "Frame2", "自动发送", {240, 1800, 1575, 375}},
        {"Command6", "button", "Frame2", "手动发送", {2040, 1800, 1575, 375}},
        {"Text3", "textbox", "Frame2", "1000", {1560, 2370, 855, 270}},
        {"Command4", "button", "Frame2", "清发送区", {2040, 1080, 1575, 375}},
        {"Option3", "option", "Frame2", "字符格式显示", {360, 1440, 1695, 255}},
        {"Option5", "option", "Frame2", "十六进制显示", {360, 1080, 1575, 255}},
        {"Text2", "textbox", "Frame2", sendText, {120, 240, 3495, 735}},
        {"Label2", "label", "Frame2", "毫秒", {2520, 2400, 855, 255}},
        {"Label1", "label", "Frame2", "自动发送周期", {360, 2400, 1215, 255}},
        {"Frame1", "frame", "Form1", "接收区", {480, 360, 5175, 4575}},
        {"Text1", "receivebox", "Frame1", "", {120, 240, 4935, 3495}},
        {"Command3", "button", "Frame1", "清接收区", {2400, 3960, 1095, 375}},
        {"Option2", "option", "Frame1", "字符格式显示", {600, 4200, 1695, 255}},
        {"Option1", "option", "Frame1", "十六进制显示", {600, 3840, 1695, 255}},
        {"Command2", "button", "Form1", "使用说明", {960, 5160, 1335, 495}},
        {"Command1", "button", "Form1", "更新时间", {3480, 5160, 1335, 495}},
    };
    // The row's tag doubles as the control's object name, which the test looks up. A tag reworded
    // for readability would make the control count as missing.
    for (const auto &row : rows)
        QTest::newRow(row.name) << row.kind << row.in << row.text << row.twips;
}

void TestForm1::shouldPlaceEveryControl()
{
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    QFETCH(QString, kind);
    QFETCH(QString, container);
    QFETCH(QString, text);
    QFETCH(QRect, twips);

    // The search goes through all levels below the form, so a control placed in the wrong frame is
    // still found here and is then reported by the parent check.
    auto *widget = form().findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name + " is missing"));
    QCOMPARE(widget->parentWidget()->objectName(), container);
    // A twip is 1/1440 inch, so at 96 dpi a pixel is 15 twips. The table holds multiples of 15 and
    // the integer division loses nothing: Command5 at {120, 360, 975, 375} must be at 8, 24 and
    // measure 65 by 25 pixels.
    const QRect pixels(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15);
    QCOMPARE(widget->geometry(), pixels);

    // Stays empty for a shape, which has no text to read, and so matches the empty text in its
    // row. A new kind needs its own branch below, or its class goes unchecked.
    QString shown;
    if (kind == "frame") {
        QVERIFY(qobject_cast<QGroupBox *>(widget));
        shown = static_cast<QGroupBox *>(widget)->title();
    } else if (kind == "button") {
        QVERIFY(qobject_cast<QPushButton *>(widget));
        shown = static_cast<QPushButton *>(widget)->text();
    } else if (kind == "option") {
        QVERIFY(qobject_cast<QRadioButton *>(widget));
        shown = static_cast<QRadioButton *>(widget)->text();
    } else if (kind == "label") {
        QVERIFY(qobject_cast<QLabel *>(widget));
        shown = static_cast<QLabel *>(widget)->text();
    } else if (kind == "combo") {
        auto *combo = qobject_cast<QComboBox *>(widget);
        QVERIFY(combo);
        QVERIFY(combo->isEditable());
        // For an editable combo box this is the text of its line edit, so it can read "9600" while
        // no list entry is selected.
        shown = combo->currentText();
    } else if (kind == "textbox") {
        QVERIFY(qobject_cast<QLineEdit *>(widget));
        shown = static_cast<QLineEdit *>(widget)->text();
    } else if (kind == "receivebox") {
        QVERIFY(qobject_cast<ReceiveBox *>(widget));
        shown = static_cast<ReceiveBox *>(widget)->text();
    } else if (kind == "shape") {
        QVERIFY(qobject_cast<Shape *>(widget));
    }
    QCOMPARE(shown, text);
}

void TestForm1::shouldHaveFixedWindow()
{
    QCOMPARE(form().objectName(), QStringLiteral("Form1"));
    QCOMPARE(form().windowTitle(), QStringLiteral("Ostrel开发板串口调试软件"));
    // The outer size converted in the same way: 659 by 400 pixels.
    QCOMPARE(form().size(), QSize(9885 / 15, 6000 / 15));
    // Equal limits are what keeps the user from resizing the window; the flags below only decide
    // which title bar buttons are requested.
    QCOMPARE(form().minimumSize(), form().maximumSize());
    QVERIFY(!(form().windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form().windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(form().windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(qobject_cast<Comm1 *>(form().findChild<QObject *>("Comm1")));

    auto *timer1 = form().findChild<QTimer *>("Timer1");
    auto *timer2 = form().findChild<QTimer *>("Timer2");
    // A failed QVERIFY leaves the function at once, which protects the pointer uses that follow.
    QVERIFY(timer1 && timer2);
    QCOMPARE(timer1->interval(), 100);
    QCOMPARE(timer2->interval(), 0);
    // An active timer with interval 0 would fire on every pass of the event loop, so the zero
    // interval above is acceptable only while the timer is stopped.
    QVERIFY(!timer2->isActive());
    // Masked because alignment() also carries the vertical part, which would make a plain
    // comparison fail.
    QCOMPARE(form().text3()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
}

// Chinese captions in a CJK font at the layout's sizes: each must fit its control.
void TestForm1::shouldShowEveryCaptionUnclipped()
{
    for (QLabel *label : form().findChildren<QLabel *>()) {
        // Measured with the font the label really uses, so the outcome depends on the fonts
        // installed where the test runs.
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY2(needed <= label->width(), qPrintable(QStringLiteral("%1 needs %2 px, has %3")
                                                          .arg(label->objectName())
                                                          .arg(needed)
                                                          .arg(label->width())));
    }
    for (QRadioButton *option : form().findChildren<QRadioButton *>()) {
        QStyleOptionButton style;
        style.initFrom(option);
        // The text of a radio button shares the width with the round indicator and the gap after
        // it. Both come from the current style, so they are asked for rather than assumed.
        const int indicator =
            option->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &style, option)
            + option->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &style, option);
        const int needed = indicator + option->fontMetrics().horizontalAdvance(option->text());
        QVERIFY2(needed <= option->width(), qPrintable(option->objectName()));
    }
    for (QPushButton *button : form().findChildren<QPushButton *>()) {
        // Demands 8 pixels beyond the text. Command5 is 65 pixels wide, which leaves its caption
        // at most 57.
        const int needed = button->fontMetrics().horizontalAdvance(button->text()) + 8;
        QVERIFY2(needed <= button->width(), qPrintable(button->objectName()));
    }
    for (QGroupBox *frame : form().findChildren<QGroupBox *>()) {
        // Titles must leave 16 pixels: Frame4 is 97 pixels wide, so its title may take up to 81.
        const int needed = frame->fontMetrics().horizontalAdvance(frame->title()) + 16;
        QVERIFY2(needed <= frame->width(), qPrintable(frame->objectName()));
    }
}

void TestForm1::shouldHaveStartUpState()
{
    Comm1 &comm = m_terminal->comm();
    QCOMPARE(form().combo1()->currentText(), QStringLiteral("COM1"));
    QCOMPARE(comm.commPort(), 1);
    // Must agree with the texts the combo boxes start with: 9600, no parity, 8 data bits and 1
    // stop bit.
    QCOMPARE(comm.settings(), QStringLiteral("9600,n,8,1"));
    QVERIFY(!comm.portOpen());
    QCOMPARE(comm.inputMode(), int(Comm1::InputModeText));
    QCOMPARE(form().command5()->text(), QStringLiteral("打开串口"));
    QCOMPARE(form().shape1()->fillColor(), QColor(192, 255, 255));
    QVERIFY(form().option2()->isChecked());
    QVERIFY(!form().option1()->isChecked());
    QVERIFY(form().option3()->isChecked());
    QVERIFY(!form().option5()->isChecked());
    QCOMPARE(form().label10()->text(), QStringLiteral("0"));
    QCOMPARE(form().label11()->text(), QStringLiteral("0"));
    QCOMPARE(form().text1()->text(), QString());
    QCOMPARE(form().text3()->text(), QStringLiteral("1000"));
    QCOMPARE(form().command7()->text(), QStringLiteral("自动发送"));
    // Start-up may not have put any message before the user, which the recorder would have kept.
    QVERIFY(m_messages.messages.isEmpty());
}

void TestForm1::shouldFillTheLists()
{
    // Collects the list entries only. The text in the edit field is separate and may differ from
    // every entry.
    const auto entries = [](QComboBox *combo) {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    };
    QStringList ports;
    for (int n = 1; n <= 16; ++n)
        ports << QStringLiteral("COM%1").arg(n);
    QCOMPARE(entries(form().combo1()), ports);
    QCOMPARE(form().combo1()->currentIndex(), 0);
    QCOMPARE(entries(form().combo2()),
             QStringList({"256000", "128000", "115200", "57600", "38400", "28800", "19200", "9600",
                          "4800", "2400", "1200", "600"}));
    QCOMPARE(entries(form().combo3()), QStringList({"无None", "奇Odd", "偶Even"}));
    QCOMPARE(entries(form().combo4()), QStringList({"4", "5", "6", "7", "8"}));
    QCOMPARE(entries(form().combo5()), QStringList({"1", "2"}));
    // These four show a starting text without having an entry selected, unlike Combo1, whose first
    // entry is current. Selecting the matching entry instead would fail here even though the
    // window looked the same.
    for (QComboBox *combo : {form().combo2(), form().combo3(), form().combo4(), form().combo5()})
        QCOMPARE(combo->currentIndex(), -1);
    QVERIFY(!form().combo1()->itemData(0, Qt::ToolTipRole).toString().isEmpty());
}

void TestForm1::shouldFollowTabOrder()
{
    // Focus exists only in an active window, so the form has to be shown and activated before any
    // key is sent.
    m_terminal->show();
    QVERIFY(QTest::qWaitForWindowActive(&form()));
    // Focus can arrive a little after activation, hence the retry. Starting on Command1 matters,
    // because the expected list begins with the stop after it.
    QTRY_COMPARE(QApplication::focusWidget(), form().command1());

    // One full round of 18 stops that ends where it began. Option1 and Option5 are absent because
    // a group of exclusive radio buttons is a single stop, taken by the checked one.
    const QStringList expected = {"Command2", "Option2",  "Command3", "Text2",    "Option3",
                                  "Command4", "Text3",    "Command6", "Command7", "Text1",
                                  "Combo5",   "Combo4",   "Combo3",   "Combo2",   "Combo1",
                                  "Command8", "Command5", "Command1"};
    QStringList visited;
    for (int i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        // An editable combo box hands its focus to its line edit.
        while (focus && focus->objectName().isEmpty())
            focus = focus->parentWidget();
        visited << (focus ? focus->objectName() : QStringLiteral("(none)"));
    }
    QCOMPARE(visited, expected);

    // The stop of an option group moves with the switched-on button.
    form().option1()->setChecked(true);
    // Checking a button does not move the focus, so the walk restarts at Command2, the stop just
    // before this group.
    form().command2()->setFocus();
    QTest::keyClick(form().command2(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form().option1());
}

void TestForm1::shouldClearBothCounters()
{
    // Written straight into the labels, so that the click has something to clear without any bytes
    // having been transferred.
    form().label10()->setText("123");
    form().label11()->setText("45");
    const QString text2 = form().text2()->text();
    form().command8()->click();
    QCOMPARE(form().label10()->text(), QStringLiteral("0"));
    QCOMPARE(form().label11()->text(), QStringLiteral("0"));
    // The reset must leave the text to send and the port button as they were.
    QCOMPARE(form().text2()->text(), text2);
    QCOMPARE(form().command5()->text(), QStringLiteral("打开串口"));
}

void TestForm1::shouldTearDownWhileTheBoardTalks()
{
    // Data arrives and the board goes away just as the program ends, before the event loop has
    // seen either. Closing the port then meets the hang-up and the data, and whatever it reports
    // must find the controls it reports into still there, or reach no handler at all.
#ifdef Q_OS_UNIX
    PtyPair pty;
    QVERIFY(pty.isValid());
    TerminalSeams seams;
    seams.messenger = &m_messages;
    // Any port number leads to the slave end of the pseudo-terminal, so the default COM1 opens it.
    seams.portResolver = [&pty](int) {
        return PortDevice{pty.slavePath(), {}};
    };
    // Separate from the terminal of init(), which stays alive meanwhile: this one needs another
    // resolver and is destroyed in the middle of the test.
    auto terminal = std::make_unique<Terminal>(seams);
    Form1 &form = terminal->form();
    form.command5()->click();
    QVERIFY(terminal->comm().portOpen());

    // A QPointer turns null when its widget is destroyed, so it can still be asked about a control
    // that may already be gone.
    const QList<QPointer<QWidget>> controls = {form.text1(), form.label10(), form.label11(),
                                               form.shape1(), form.command5()};
    // Starts as false, so the test also fails if the handler below never runs.
    bool controlsThere = false;
    // Goes with the port, whatever the port's own connections by then.
    auto *withThePort = new QObject(&terminal->comm());
    QObject::connect(withThePort, &QObject::destroyed, [&controls, &controlsThere] {
        controlsThere = std::all_of(controls.begin(), controls.end(),
                                    [](const QPointer<QWidget> &control) { return control; });
    });
    // The data has to be written before the master end closes. Nothing from here to the reset may
    // run the event loop, or the port would handle both events early and the case would be lost.
    QVERIFY(pty.write(QByteArrayLiteral("late data")));
    pty.closeMaster();
    terminal.reset();
    QVERIFY2(controlsThere, "the port outlived the controls it reports into");
    // Neither the late data nor the hang-up may lead to a message while the program is closing.
    QVERIFY(m_messages.messages.isEmpty());
#else
    QSKIP("the board is played on a pty, which only Unix has");
#endif
}

// Creates the QApplication that widgets need. The moc file is included below because the class
// with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
