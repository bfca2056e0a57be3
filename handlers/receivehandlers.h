#pragma once

#include <QBasicTimer>
#include <QObject>

namespace ostrel {

class Form1;
class Comm1;
class ReceiveBox;

// Shows received data in the receive box, as characters or as hex, counts it, and keeps the
// box at its end.
class ReceiveHandlers : public QObject
{
    Q_OBJECT
public:
    ReceiveHandlers(Form1 &form, Comm1 &comm, QObject *parent = nullptr);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void addToReceiveCounter(qint64 count);
    void onOption1Click();
    void onOption2Click();
    void onComm1OnComm();
    void showReceived(ReceiveBox &box);
    void onCommand3Click();
    void onText1Change();

    Form1 &m_form;
    Comm1 &m_comm;
    QBasicTimer m_counterFrame; // while it runs, the counter's repaints wait for it
};

} // namespace ostrel
