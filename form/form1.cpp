/*
 * Builds the window from a table of rows in twips. The constructor runs build(), which walks the
 * table once, turning each row into a timer or a widget inside a container made earlier, and
 * groups the option buttons by container. findControls() then looks the widgets up by object name
 * to fill the typed pointers. The frame clock wiring and the tab order both read those pointers,
 * so they have to come after it.
 */
#include "form/form1.h"

#include "core/buildconfig.h"
#include "core/texts.h"
#include "form/counters.h"
#include "widgets/backdrop.h"
#include "widgets/combobox.h"
#include "widgets/frameclock.h"
#include "widgets/receive/receivebox.h"
#include "widgets/sendbox.h"
#include "widgets/shape.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <vector>

namespace ostrel {

namespace {

// Selects the widget class in createWidget(); Timer is the exception, since build() makes the
// timers itself.
enum class Kind {
    Timer,
    Frame,
    PushButton,
    Shape,
    Label,
    Counter,
    ComboBox,
    OptionButton,
    TextBox,
    SendBox,
    ReceiveBox
};

// One row of the layout: positions in twips, relative to the container.
struct LayoutRow
{
    // Becomes the object name, which findControls() searches for, so a renamed row has to be
    // renamed there too.
    const char *name;
    Kind kind;
    // Either "Form1" or the name of a Frame row that stands earlier in the table.
    const char *container;
    QString text;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int intervalMs = 0; // timers only
    // Read only for Label, Counter, TextBox and SendBox rows; the other kinds ignore it.
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

constexpr int kClientWidthTwips = 9885;
constexpr int kClientHeightTwips = 6000;
constexpr int kClientLeftTwips = 45;
constexpr int kClientTopTwips = 435;
constexpr int kSettingsPollMs = 100;

// In the order the controls are created; later controls lie above earlier ones.
std::vector<LayoutRow> layoutTable()
{
    const QString sendBoxText =
        QStringLiteral("Quenlar：") + QString::fromUtf8(buildconfig::kMakerUrl);
    const Qt::Alignment labelAlign = Qt::AlignLeft | Qt::AlignTop;
    // A frame's row has to precede the rows inside it, because build() resolves container names as
    // it goes. Moving a row changes stacking but not the tab order, which setTabOrder() fixes
    // separately.
    return {
        {"Timer1", Kind::Timer, "Form1", {}, 0, 0, 0, 0, kSettingsPollMs},
        {"Frame4", Kind::Frame, "Form1", QStringLiteral("打开/关闭串口"), 8160, 3240, 1455, 2655},
        {"Command5", Kind::PushButton, "Frame4", texts::kOpenPortCaption, 120, 360, 975, 375},
        {"Command8", Kind::PushButton, "Frame4", QStringLiteral("清空计数"), 120, 960, 975, 375},
        {"Shape1", Kind::Shape, "Frame4", {}, 1200, 480, 255, 150},
        {"Label8", Kind::Label, "Frame4", QStringLiteral("接收"), 120, 1680, 375, 255, 0,
         labelAlign},
        {"Label9", Kind::Label, "Frame4", QStringLiteral("发送"), 120, 2160, 375, 255, 0,
         labelAlign},
        {"Label10", Kind::Counter, "Frame4", QStringLiteral("0"), 600, 1680, 735, 255, 0,
         labelAlign},
        {"Label11", Kind::Counter, "Frame4", QStringLiteral("0"), 600, 2160, 735, 255, 0,
         labelAlign},
        {"Frame3", Kind::Frame, "Form1", QStringLiteral("端口设置"), 5880, 3240, 2175, 2655},
        {"Combo1", Kind::ComboBox, "Frame3", QStringLiteral("COM1"), 840, 360, 1095, 300},
        {"Combo2", Kind::ComboBox, "Frame3", QStringLiteral("9600"), 840, 840, 1095, 300},
        {"Combo3", Kind::ComboBox, "Frame3", QStringLiteral("无None"), 840, 1320, 1095, 300},
        {"Combo4", Kind::ComboBox, "Frame3", QStringLiteral("8"), 840, 1800, 1095, 300},
        {"Combo5", Kind::ComboBox, "Frame3", QStringLiteral("1"), 840, 2280, 1095, 300},
        {"Label3", Kind::Label, "Frame3", QStringLiteral("COM口"), 120, 360, 495, 255, 0,
         labelAlign},
        {"Label4", Kind::Label, "Frame3", QStringLiteral("波特率"), 120, 840, 615, 255, 0,
         labelAlign},
        {"Label5", Kind::Label, "Frame3", QStringLiteral("校验位"), 120, 1320, 615, 255, 0,
         labelAlign},
        {"Label6", Kind::Label, "Frame3", QStringLiteral("数据位"), 120, 1800, 615, 255, 0,
         labelAlign},
        {"Label7", Kind::Label, "Frame3", QStringLiteral("停止位"), 120, 2280, 615, 255, 0,
         labelAlign},
        {"Timer2", Kind::Timer, "Form1", {}, 0, 0, 0, 0, 0},
        {"Frame2", Kind::Frame, "Form1", QStringLiteral("单字串发送区"), 5880, 360, 3735, 2775},
        {"Command7", Kind::PushButton, "Frame2", texts::kAutoSendCaption, 240, 1800, 1575, 375},
        {"Command6", Kind::PushButton, "Frame2", QStringLiteral("手动发送"), 2040, 1800, 1575, 375},
        {"Text3", Kind::TextBox, "Frame2", QStringLiteral("1000"), 1560, 2370, 855, 270, 0,
         Qt::AlignCenter},
        {"Command4", Kind::PushButton, "Frame2", QStringLiteral("清发送区"), 2040, 1080, 1575, 375},
        {"Option3", Kind::OptionButton, "Frame2", QStringLiteral("字符格式显示"), 360, 1440, 1695,
         255},
        {"Option5", Kind::OptionButton, "Frame2", QStringLiteral("十六进制显示"), 360, 1080, 1575,
         255},
        {"Text2", Kind::SendBox, "Frame2", sendBoxText, 120, 240, 3495, 735, 0,
         Qt::AlignLeft | Qt::AlignTop},
        {"Label2", Kind::Label, "Frame2", QStringLiteral("毫秒"), 2520, 2400, 855, 255, 0,
         labelAlign},
        {"Label1", Kind::Label, "Frame2", QStringLiteral("自动发送周期"), 360, 2400, 1215, 255, 0,
         labelAlign},
        {"Frame1", Kind::Frame, "Form1", QStringLiteral("接收区"), 480, 360, 5175, 4575},
        {"Text1", Kind::ReceiveBox, "Frame1", {}, 120, 240, 4935, 3495},
        {"Command3", Kind::PushButton, "Frame1", QStringLiteral("清接收区"), 2400, 3960, 1095, 375},
        {"Option2", Kind::OptionButton, "Frame1", QStringLiteral("字符格式显示"), 600, 4200, 1695,
         255},
        {"Option1", Kind::OptionButton, "Frame1", QStringLiteral("十六进制显示"), 600, 3840, 1695,
         255},
        {"Command2", Kind::PushButton, "Form1", QStringLiteral("使用说明"), 960, 5160, 1335, 495},
        {"Command1", Kind::PushButton, "Form1", QStringLiteral("更新时间"), 3480, 5160, 1335, 495},
    };
}

// The container becomes the Qt parent and so owns the widget. Name and geometry are left to
// build(), which treats all kinds alike. Returns null only for Timer, a kind that build() handles
// before calling here.
QWidget *createWidget(const LayoutRow &row, QWidget *container)
{
    switch (row.kind) {
    case Kind::Frame:
        return new QGroupBox(row.text, container);
    case Kind::PushButton: {
        auto *button = new QPushButton(row.text, container);
        button->setAutoDefault(false);
        return button;
    }
    case Kind::Shape: {
        auto *shape = new Shape(container);
        shape->setFillColor(colorFromBgr(kPortClosedFill));
        return shape;
    }
    case Kind::Label: {
        auto *label = new QLabel(row.text, container);
        // The default, Qt::AutoText, would render a caption that looks like markup as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(row.alignment);
        return label;
    }
    case Kind::Counter: {
        auto *counter = new Counter(row.text, container);
        counter->setAlignment(row.alignment);
        return counter;
    }
    case Kind::ComboBox: {
        auto *combo = new ComboBox(container);
        combo->setEditText(row.text);
        return combo;
    }
    case Kind::OptionButton:
        return new QRadioButton(row.text, container);
    case Kind::TextBox: {
        auto *edit = new QLineEdit(row.text, container);
        edit->setAlignment(row.alignment);
        return edit;
    }
    case Kind::SendBox: {
        auto *edit = new SendBox(row.text, container);
        edit->setAlignment(row.alignment);
        return edit;
    }
    case Kind::ReceiveBox:
        return new ReceiveBox(container);
    case Kind::Timer:
        break;
    }
    return nullptr;
}

// An option group is one tab stop, at its switched-on button: the others leave the tab chain
// but still take clicks and arrow keys.
void keepOneTabStop(QButtonGroup *group)
{
    // Sets the policy of the whole group each time, so the order in which the old button switches
    // off and the new one on doesn't matter. While no button is checked, all have ClickFocus and
    // Tab skips the group.
    const auto update = [group] {
        for (QAbstractButton *button : group->buttons())
            button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    };
    // With the group as context object, the connection ends when the group is destroyed, so the
    // captured pointer can't dangle.
    QObject::connect(group, &QButtonGroup::buttonToggled, group, update);
    update();
}

} // namespace

QColor colorFromBgr(quint32 bgr)
{
    // Red is the lowest byte, and the top byte is ignored. kPortClosedFill, 0x00FFFFC0, gives red
    // 0xC0, green 0xFF and blue 0xFF.
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// The flags leave out the maximize button, in keeping with the fixed size. build() must run before
// setTabOrder(), which would otherwise get null pointers from the accessors.
Form1::Form1(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(texts::programTitle());
    QFont font;
    // Qt tries the families in this order, so the first one installed is used.
    font.setFamilies({QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun"),
                      QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(12);
    setFont(font);
    build();
    setTabOrder();
    // 9885 by 6000 twips come to 659 by 400 pixels.
    setFixedSize(twipsToPixels(kClientWidthTwips), twipsToPixels(kClientHeightTwips));
    move(twipsToPixels(kClientLeftTwips), twipsToPixels(kClientTopTwips));
}

void Form1::build()
{
    // Seeded with the form itself, so that rows placed directly on "Form1" resolve like those
    // inside a frame.
    QHash<QString, QWidget *> containers{{QStringLiteral("Form1"), this}};
    QHash<QWidget *, QButtonGroup *> optionGroups;

    for (const LayoutRow &row : layoutTable()) {
        const QString name = QString::fromLatin1(row.name);
        // Timers are only created here, not started. Timer2's row gives interval 0, with which a
        // running QTimer fires whenever the event loop has nothing else to do, so it needs a
        // period before it is started. Any timer row not named Timer1 goes into m_timer2.
        if (row.kind == Kind::Timer) {
            auto *timer = new QTimer(this);
            timer->setObjectName(name);
            timer->setInterval(row.intervalMs);
            (name == QLatin1String("Timer1") ? m_timer1 : m_timer2) = timer;
            continue;
        }
        // value() yields null for a name not yet inserted, which is what a row placed before its
        // frame would get.
        QWidget *container = containers.value(QString::fromLatin1(row.container));
        Q_ASSERT(container);
        QWidget *widget = createWidget(row, container);
        widget->setObjectName(name);
        // Relative to the container, not the window. Frame4's 8160, 3240, 1455, 2655 twips become
        // 544, 216, 97, 177 pixels; a value that isn't a multiple of 15 loses its fraction.
        widget->setGeometry(twipsToPixels(row.left), twipsToPixels(row.top),
                            twipsToPixels(row.width), twipsToPixels(row.height));
        if (row.kind == Kind::Frame)
            containers.insert(name, widget);
        if (row.kind == Kind::OptionButton) {
            // operator[] inserts a null pointer for a container seen for the first time, and the
            // reference lets the new group be stored in that same entry. One group per container
            // keeps the choice in Frame1 independent of the one in Frame2, as a QButtonGroup is
            // exclusive by default.
            QButtonGroup *&group = optionGroups[container];
            if (!group) {
                group = new QButtonGroup(container);
                group->setObjectName(container->objectName() + QStringLiteral("Options"));
            }
            group->addButton(static_cast<QRadioButton *>(widget));
        }
    }
    // Waits until the table is done, so that the first update covers complete groups and each
    // group is connected just once.
    for (QButtonGroup *group : std::as_const(optionGroups))
        keepOneTabStop(group);
    // Fills m_text1, m_label10 and m_label11, which are null until now and are used just below.
    findControls();

    // One clock paces everything that shows arrivals, so they repaint together, once a frame.
    m_frameClock = new FrameClock(this);
    m_text1->setFrameClock(m_frameClock);
    showCounterAtFrames(*m_label10, *m_frameClock);
    showCounterAtFrames(*m_label11, *m_frameClock);
    // The counters change every frame while data flows; the frame behind them need not.
    paintOverBackdrop(*m_label10);
    paintOverBackdrop(*m_label11);
}

void Form1::findControls()
{
    // The slot's own type decides what is searched for: decltype(*slot) is a reference to the
    // pointed-to class, and findChild needs the bare class. The search goes down through the
    // frames and accepts subclasses, which is how m_text2, a QLineEdit pointer, can hold the
    // SendBox.
    const auto find = [this](auto *&slot, const QString &name) {
        slot = findChild<std::remove_reference_t<decltype(*slot)> *>(name);
        Q_ASSERT(slot);
    };
    // Indexes are the numbers in the control names, so element 0 of each array stays null.
    for (int i = 1; i <= 4; ++i)
        find(m_frame[i], QStringLiteral("Frame%1").arg(i));
    for (int i = 1; i <= 8; ++i)
        find(m_command[i], QStringLiteral("Command%1").arg(i));
    for (int i = 1; i <= 5; ++i)
        find(m_combo[i], QStringLiteral("Combo%1").arg(i));
    // The table has no Option4, so m_option[4] stays null.
    for (int i : {1, 2, 3, 5})
        find(m_option[i], QStringLiteral("Option%1").arg(i));
    find(m_label10, QStringLiteral("Label10"));
    find(m_label11, QStringLiteral("Label11"));
    find(m_text1, QStringLiteral("Text1"));
    find(m_text2, QStringLiteral("Text2"));
    find(m_text3, QStringLiteral("Text3"));
    find(m_shape1, QStringLiteral("Shape1"));
}

void Form1::setTabOrder()
{
    // The sequence Tab follows, whatever the order of creation. Both buttons of each option group
    // are listed, though keepOneTabStop() lets Tab stop only at the checked one; the place of the
    // other matters once it is checked.
    QWidget *const order[] = {command1(), command2(), option1(), option2(),  command3(),
                              text2(),    option5(),  option3(), command4(), text3(),
                              command6(), command7(), text1(),   combo5(),   combo4(),
                              combo3(),   combo2(),   combo1(),  command8(), command5()};
    // Each call puts the second widget right after the first, so the pairs must be linked from
    // front to back to form one chain. The 20 entries make 19 pairs, and i + 1 keeps the last
    // access within the array.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

} // namespace ostrel
