#include "handlers/portcontrols.h"

#include "core/port/comm1.h"
#include "core/text/digits.h"
#include "core/texts.h"
#include "form/form1.h"
#include "widgets/combobox.h"
#include "widgets/messages.h"
#include "widgets/plaintext.h"
#include "widgets/receive/receivebox.h"
#include "widgets/receive/receivenotice.h"
#include "widgets/shape.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <QStringList>

#include <algorithm>
#include <optional>

namespace ostrel {

namespace {

constexpr int kLostRingPx = 2;

std::optional<QChar> parityLetter(const QString &text)
{
    if (text == QStringLiteral("无None"))
        return QLatin1Char('N');
    if (text == QStringLiteral("奇Odd"))
        return QLatin1Char('O');
    if (text == QStringLiteral("偶Even"))
        return QLatin1Char('E');
    return std::nullopt;
}

// A settings box at fault shows red text and says why in its tooltip until it is corrected.
void markBox(QComboBox *box, const QString &reason)
{
    // The reason may be the device's own words.
    const QString tip = plainToolTip(reason);
    if (box->toolTip() == tip)
        return;
    box->setToolTip(tip);
    QPalette palette = box->lineEdit()->palette();
    palette.setColor(QPalette::Text,
                     reason.isEmpty() ? box->palette().color(QPalette::Text) : QColor(Qt::red));
    box->lineEdit()->setPalette(palette);
}

} // namespace

PortControls::PortControls(Form1 &form, Comm1 &comm, Messenger &messenger, QObject *parent)
    : QObject(parent)
    , m_form(form)
    , m_comm(comm)
    , m_messenger(messenger)
    , m_lostNotice(new ReceiveNotice(form.text1()))
{
    m_lostNotice->setObjectName(QStringLiteral("lostDeviceNotice"));
    connect(form.combo1(), &QComboBox::activated, this, &PortControls::onCombo1Click);
    connect(form.combo1(), &ComboBox::popupAboutToShow, this, &PortControls::refreshPortTooltips);
    connect(form.command5(), &QPushButton::clicked, this, &PortControls::onCommand5Click);
    connect(form.timer1(), &QTimer::timeout, this, &PortControls::onTimer1);
    connect(&comm, &Comm1::deviceLost, this, &PortControls::onComm1DeviceLost);
    connect(&comm, &Comm1::reopened, this, &PortControls::onComm1Reopened);
}

void PortControls::refreshPortTooltips()
{
    QComboBox *list = m_form.combo1();
    for (int i = 0; i < list->count(); ++i) {
        const PortDevice device = m_comm.portResolver()(i + 1);
        const QString tip = device.path.isEmpty()
                                ? texts::deviceNotFoundTip(QStringLiteral("COM%1").arg(i + 1))
                                : device.description;
        list->setItemData(i, plainToolTip(tip), Qt::ToolTipRole);
    }
}

void PortControls::showClosed()
{
    showLook(texts::kOpenPortCaption, kPortClosedFill, {});
}

void PortControls::showOpen()
{
    showLook(texts::kClosePortCaption, kPortOpenFill, {});
}

// The caption stays: the port is still open as far as the user asked, and the next click closes
// it. The indicator says what is true meanwhile: nothing is connected.
void PortControls::showLost()
{
    showLook(texts::kClosePortCaption, kPortClosedFill,
             m_comm.awaitingDevice() ? QStringLiteral("设备已断开，等待重新连接")
                                     : QStringLiteral("设备已断开"));
}

// A tooltip means the lost look: a red ring around the closed fill, and the same words over the
// receive box. Otherwise a thin black ring, and nothing over the box.
void PortControls::showLook(const QString &caption, quint32 fill, const QString &lostTip)
{
    m_form.command5()->setText(caption);
    Shape &shape = *m_form.shape1();
    const bool lost = !lostTip.isEmpty();
    shape.setFillColor(colorFromBgr(fill));
    shape.setBorderColor(lost ? colorFromBgr(kPortOpenFill) : QColor(Qt::black));
    shape.setBorderWidth(lost ? kLostRingPx : 1);
    shape.setToolTip(lostTip);
    m_lostNotice->say(lostTip);
}

void PortControls::onCombo1Click(int index)
{
    if (m_comm.portOpen())
        (void)m_comm.setPortOpen(false);
    (void)m_comm.setCommPort(index + 1);
    // Also after a device vanished: a new number ends the wait for it to come back, so nothing
    // is open or awaited any more.
    showClosed();
}

void PortControls::onComm1DeviceLost()
{
    if (m_form.command5()->text() == texts::kClosePortCaption)
        showLost();
}

void PortControls::onComm1Reopened()
{
    if (m_form.command5()->text() == texts::kClosePortCaption)
        showOpen();
}

void PortControls::onCommand5Click()
{
    const bool opening = m_form.command5()->text() != texts::kClosePortCaption;
    if (!m_comm.setPortOpen(opening)) {
        QString where = m_comm.devicePath();
        if (where.isEmpty())
            where = QStringLiteral("COM%1").arg(m_comm.commPort());
        m_messenger.show({texts::kOpenFailedText,
                          QStringLiteral("%1：%2").arg(where, m_comm.errorString()),
                          QMessageBox::Warning, texts::kOpenFailedTitle});
        return;
    }
    if (opening)
        showOpen();
    else
        showClosed();
}

void PortControls::onTimer1()
{
    // Baud rate, parity, data bits, stop bits: the boxes and why each is at fault, if it is.
    ComboBox *const boxes[4] = {m_form.combo2(), m_form.combo3(), m_form.combo4(), m_form.combo5()};
    QString faults[4];
    QString fields[4];

    if (const std::optional<QChar> letter = parityLetter(boxes[1]->currentText()))
        fields[1] = *letter;
    else
        faults[1] = QStringLiteral("校验位须为“无None”“奇Odd”或“偶Even”");
    for (int i : {0, 2, 3}) {
        if (const std::optional<qint64> value = parseDecimal(boxes[i]->currentText().trimmed()))
            fields[i] = QString::number(*value);
        else
            faults[i] = QStringLiteral("请输入一个整数");
    }

    const bool usable = std::all_of(std::begin(faults), std::end(faults),
                                    [](const QString &fault) { return fault.isEmpty(); });
    if (usable) {
        const QString text =
            QStringList(std::begin(fields), std::end(fields)).join(QLatin1Char(','));
        if (!m_comm.setSettings(text)) {
            const SettingsError error = m_comm.settingsError();
            switch (error.field) {
            case SettingsField::Parity:
                faults[1] = error.reason;
                break;
            case SettingsField::DataBits:
                faults[2] = error.reason;
                break;
            case SettingsField::StopBits:
                faults[3] = error.reason;
                break;
            case SettingsField::BaudRate:
            case SettingsField::Whole:
                // A combination the device refuses is down to the baud rate far more often
                // than not.
                faults[0] = m_comm.errorString();
                break;
            }
        }
    }
    for (int i = 0; i < 4; ++i)
        markBox(boxes[i], faults[i]);
}

} // namespace ostrel
