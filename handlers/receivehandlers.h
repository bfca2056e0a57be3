#pragma once

#include "core/clock.h"
#include "core/receivedinput.h"

#include <QObject>

class QMenu;

namespace ostrel {

class Form1;
class Comm1;

// Shows received data in the receive box, as characters or as hex, counts it, and keeps the
// box at its end.
class ReceiveHandlers : public QObject
{
    Q_OBJECT
public:
    // Each read is stamped with clock's time, the local clock's when it is empty.
    ReceiveHandlers(Form1 &form, Comm1 &comm, Clock clock = {}, QObject *parent = nullptr);

    // Adds the encoding to a menu of the history's, the receive box's or another view's.
    void onText1ContextMenu(QMenu *menu);

signals:
    // After each read is shown: what it brought, raw bytes included, for whatever keeps a
    // record of the line or reads numbers out of it.
    void received(const ReceivedInput &input);

private:
    void addToReceiveCounter(qint64 count);
    void onOption1Click();
    void onOption2Click();
    void onComm1OnComm();
    void onCommand3Click();
    void onText1Change();

    Form1 &m_form;
    Comm1 &m_comm;
    Clock m_clock;
};

} // namespace ostrel
