#pragma once

#include "form/counters.h"

#include <QColor>
#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace ostrel {

class ComboBox;
class FrameClock;
class ReceiveBox;
class Shape;

// Colours as the window's layout writes them: 24-bit blue-green-red, &H00BBGGRR.
constexpr quint32 kPortClosedFill = 0x00FFFFC0; // pale cyan
constexpr quint32 kPortOpenFill = 0x000000FF;   // red
QColor colorFromBgr(quint32 bgr);

// Layout units: twips, 15 to a pixel at 96 dpi; Qt scales pixels for high-DPI screens.
constexpr int kTwipsPerPixel = 15;
constexpr int twipsToPixels(int twips)
{
    return twips / kTwipsPerPixel;
}

// The one window and its controls, built from one layout table. Every control's object name is
// its name in the layout, so handlers and tests can find it by name too.
class Form1 : public QWidget
{
    Q_OBJECT
public:
    explicit Form1(QWidget *parent = nullptr);

    QTimer *timer1() const { return m_timer1; }
    QTimer *timer2() const { return m_timer2; }
    // Paces the receive box, its scroll bar and the counters.
    FrameClock *frameClock() const { return m_frameClock; }

    QGroupBox *frame1() const { return m_frame[1]; }
    QGroupBox *frame2() const { return m_frame[2]; }
    QGroupBox *frame3() const { return m_frame[3]; }
    QGroupBox *frame4() const { return m_frame[4]; }

    QPushButton *command1() const { return m_command[1]; }
    QPushButton *command2() const { return m_command[2]; }
    QPushButton *command3() const { return m_command[3]; }
    QPushButton *command4() const { return m_command[4]; }
    QPushButton *command5() const { return m_command[5]; }
    QPushButton *command6() const { return m_command[6]; }
    QPushButton *command7() const { return m_command[7]; }
    QPushButton *command8() const { return m_command[8]; }

    ComboBox *combo1() const { return m_combo[1]; }
    ComboBox *combo2() const { return m_combo[2]; }
    ComboBox *combo3() const { return m_combo[3]; }
    ComboBox *combo4() const { return m_combo[4]; }
    ComboBox *combo5() const { return m_combo[5]; }

    QRadioButton *option1() const { return m_option[1]; }
    QRadioButton *option2() const { return m_option[2]; }
    QRadioButton *option3() const { return m_option[3]; }
    QRadioButton *option5() const { return m_option[5]; }

    Counter *label10() const { return m_label10; }
    Counter *label11() const { return m_label11; }

    ReceiveBox *text1() const { return m_text1; }
    QLineEdit *text2() const { return m_text2; }
    QLineEdit *text3() const { return m_text3; }

    Shape *shape1() const { return m_shape1; }

private:
    void build();
    // The typed handles of the controls that the table made.
    void findControls();
    void setTabOrder();

    QTimer *m_timer1 = nullptr;
    QTimer *m_timer2 = nullptr;
    FrameClock *m_frameClock = nullptr;
    QGroupBox *m_frame[5] = {};
    QPushButton *m_command[9] = {};
    ComboBox *m_combo[6] = {};
    QRadioButton *m_option[6] = {};
    Counter *m_label10 = nullptr;
    Counter *m_label11 = nullptr;
    ReceiveBox *m_text1 = nullptr;
    QLineEdit *m_text2 = nullptr;
    QLineEdit *m_text3 = nullptr;
    Shape *m_shape1 = nullptr;
};

} // namespace ostrel
