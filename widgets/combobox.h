#pragma once

#include <QComboBox>

namespace ostrel {

// An editable drop-down list that says when its list is about to open, so the port list can
// describe the devices present at that moment.
class ComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit ComboBox(QWidget *parent = nullptr);
    void showPopup() override;

signals:
    void popupAboutToShow();
};

} // namespace ostrel
