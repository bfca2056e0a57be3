#pragma once

#include "core/port/modemlines.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace ostrel {

class Shape;

// The serial lines in a strip: DTR and RTS to set, a break to send, and what the device says of
// CTS, DSR, DCD and RI. It shows what it is told and reports clicks; it never touches the port.
// A line the device can't report is grey, with a tooltip that says so, and never shows as off.
class LineBar : public QWidget
{
    Q_OBJECT
public:
    enum Indicator { Cts, Dsr, Dcd, Ri };

    explicit LineBar(QWidget *parent = nullptr);

    // DTR, RTS and the break are there to click only while the port is open.
    void setPortOpen(bool open);
    // DTR and RTS as the device reads them back; nullopt when it can't tell.
    void setOutputs(std::optional<bool> dtr, std::optional<bool> rts);
    // nullopt while closed, and from a device that can't report its lines.
    void setLineStates(const std::optional<LineStates> &states);
    // While a break runs its button can't be pressed again.
    void setBreakRunning(bool running);

    // What an indicator shows: on, off, or unknown (nullopt).
    std::optional<bool> shown(Indicator indicator) const { return m_shown[indicator]; }

    QCheckBox *dtrBox() const { return m_dtr; }
    Shape *indicator(Indicator indicator) const { return m_lamps[indicator]; }

    static QColor onColor();
    static QColor offColor();
    static QColor unknownColor();

signals:
    void dtrClicked(bool on);
    void rtsClicked(bool on);
    void breakClicked();

private:
    void addIndicator(Indicator indicator, const QString &name, const QString &meaning);
    void showLine(Indicator indicator, std::optional<bool> on);
    void showOutput(QCheckBox *box, const QString &meaning, std::optional<bool> on);

    QCheckBox *m_dtr = nullptr;
    QCheckBox *m_rts = nullptr;
    QPushButton *m_break = nullptr;
    Shape *m_lamps[4] = {};
    QString m_names[4];
    std::optional<bool> m_shown[4];
    bool m_open = false;
    bool m_breakRunning = false;
};

} // namespace ostrel
