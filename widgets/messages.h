#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace ostrel {

// What one message box says.
struct Message
{
    QString text;
    QString informativeText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
};

// Every message box goes through here, so tests can record them without blocking.
class Messenger
{
public:
    virtual ~Messenger() = default;
    // Returns once the user has dismissed the box.
    virtual void show(const Message &message) = 0;
};

// The real thing: a modal box with an OK button.
class DialogMessenger : public Messenger
{
public:
    explicit DialogMessenger(QWidget *parent = nullptr)
        : m_parent(parent)
    {}
    void show(const Message &message) override;

private:
    QWidget *m_parent = nullptr;
};

} // namespace ostrel
