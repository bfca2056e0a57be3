/*
 * Builds a row of controls and lamps for the serial lines and keeps it in step with what the
 * caller reports. Clicks leave as signals only; the state shown changes through setPortOpen,
 * setOutputs, setLineStates and setBreakRunning. Lamp changes all pass through showLine, which
 * remembers each lamp's state and skips repeats, while both check boxes are refreshed by
 * showOutput. Closing the port resets lines and outputs to unknown.
 */
#include "widgets/linebar.h"

#include "widgets/shape.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace ostrel {

namespace {

constexpr int kLampPx = 12;

const QString kUnknownTip = QStringLiteral("%1：未知，设备无法报告这条线的状态");

} // namespace

LineBar::LineBar(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    m_dtr = new QCheckBox(QStringLiteral("DTR"), this);
    m_dtr->setObjectName(QStringLiteral("lineDtr"));
    m_rts = new QCheckBox(QStringLiteral("RTS"), this);
    m_rts->setObjectName(QStringLiteral("lineRts"));
    m_break = new QPushButton(QStringLiteral("发送中断"), this);
    m_break->setObjectName(QStringLiteral("lineBreak"));
    m_break->setToolTip(QStringLiteral("让线路保持中断 250 毫秒"));
    row->addWidget(m_dtr);
    row->addWidget(m_rts);
    row->addWidget(m_break);
    row->addSpacing(12);
    // The clicked signal comes from the user alone, whereas toggled would also fire for the
    // setChecked() in showOutput and report a device's reading as a request.
    connect(m_dtr, &QCheckBox::clicked, this, &LineBar::dtrClicked);
    connect(m_rts, &QCheckBox::clicked, this, &LineBar::rtsClicked);
    connect(m_break, &QPushButton::clicked, this, &LineBar::breakClicked);
    addIndicator(Cts, QStringLiteral("CTS"), QStringLiteral("清除发送"));
    addIndicator(Dsr, QStringLiteral("DSR"), QStringLiteral("数据设备就绪"));
    addIndicator(Dcd, QStringLiteral("DCD"), QStringLiteral("载波检测"));
    addIndicator(Ri, QStringLiteral("RI"), QStringLiteral("振铃指示"));
    row->addStretch(1);
    // Comes last because it goes through every box, button and lamp made above.
    setPortOpen(false);
}

QColor LineBar::onColor()
{
    return QColor(0x00, 0xC0, 0x00);
}

QColor LineBar::offColor()
{
    return QColor(0xFF, 0xFF, 0xFF);
}

QColor LineBar::unknownColor()
{
    return QColor(0xA0, 0xA0, 0xA0);
}

void LineBar::addIndicator(Indicator indicator, const QString &name, const QString &meaning)
{
    auto *lamp = new Shape(this);
    // The object name keeps the first letter and lowers the rest: "CTS" gives "lineCts".
    lamp->setObjectName(QStringLiteral("line") + name.at(0) + name.mid(1).toLower());
    lamp->setFixedSize(kLampPx, kLampPx);
    lamp->setBorderColor(QColor(0x60, 0x60, 0x60));
    auto *caption = new QLabel(name, this);
    caption->setToolTip(meaning);
    layout()->addWidget(lamp);
    layout()->addWidget(caption);
    m_lamps[indicator] = lamp;
    m_names[indicator] = name;
    m_shown[indicator] = true; // so that the first showLine() below draws it
    showLine(indicator, std::nullopt);
}

void LineBar::showLine(Indicator indicator, std::optional<bool> on)
{
    // An empty optional equals only another empty one, so going from off to unknown still redraws
    // the lamp.
    if (on == m_shown[indicator])
        return;
    m_shown[indicator] = on;
    Shape *lamp = m_lamps[indicator];
    const QString &name = m_names[indicator];
    lamp->setFillColor(!on ? unknownColor() : *on ? onColor() : offColor());
    lamp->setToolTip(!on   ? kUnknownTip.arg(name)
                     : *on ? QStringLiteral("%1：有效").arg(name)
                           : QStringLiteral("%1：无效").arg(name));
}

void LineBar::setPortOpen(bool open)
{
    // Set before the outputs are refreshed, since showOutput picks its tooltip by m_open. Opening
    // only enables the controls: tooltips and lamps keep their closed look until setOutputs and
    // setLineStates are called.
    m_open = open;
    m_dtr->setEnabled(open);
    m_rts->setEnabled(open);
    m_break->setEnabled(open && !m_breakRunning);
    if (!open) {
        setOutputs(std::nullopt, std::nullopt);
        setLineStates(std::nullopt);
    }
}

// A box has no third state, so unknown shows as unchecked and only the tooltip tells it from off.
void LineBar::showOutput(QCheckBox *box, const QString &meaning, std::optional<bool> on)
{
    box->setChecked(on.value_or(false));
    const QString name = box->text();
    if (!m_open)
        box->setToolTip(QStringLiteral("%1：串口未打开").arg(name));
    else
        box->setToolTip(on ? meaning : kUnknownTip.arg(name));
}

void LineBar::setOutputs(std::optional<bool> dtr, std::optional<bool> rts)
{
    showOutput(m_dtr, QStringLiteral("数据终端就绪"), dtr);
    showOutput(m_rts, QStringLiteral("请求发送"), rts);
}

void LineBar::setLineStates(const std::optional<LineStates> &states)
{
    showLine(Cts, states ? std::optional<bool>(states->cts) : std::nullopt);
    showLine(Dsr, states ? std::optional<bool>(states->dsr) : std::nullopt);
    showLine(Dcd, states ? std::optional<bool>(states->dcd) : std::nullopt);
    showLine(Ri, states ? std::optional<bool>(states->ri) : std::nullopt);
}

void LineBar::setBreakRunning(bool running)
{
    m_breakRunning = running;
    // Needs both flags, as in setPortOpen, so the two setters may be called in either order.
    m_break->setEnabled(m_open && !running);
}

} // namespace ostrel
