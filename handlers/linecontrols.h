#pragma once

#include <QObject>
#include <QTimer>

namespace ostrel {

class Comm1;
class LineBar;
class Messenger;

// Wires the line bar to the port: a click on DTR or RTS sets the line at once, 发送中断 sends a
// break, and while the port is open the indicators are read every kReadMs (one system call each
// time). It follows the port through open, close, a lost device and its return.
class LineControls : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReadMs = 100;

    // The bar is the natural parent; the controls stop following the port if it goes first.
    LineControls(LineBar &bar, Comm1 &comm, Messenger &messenger, QObject *parent = nullptr);

private:
    void onPortOpenChanged(bool open);
    void onDtrClicked(bool on);
    void onRtsClicked(bool on);
    void onBreakClicked();
    void showOutputs();
    void readLines();
    void refused(const QString &text);

    LineBar &m_bar;
    Comm1 &m_comm;
    Messenger &m_messenger;
    QTimer m_read;
};

} // namespace ostrel
