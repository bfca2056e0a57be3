#include "widgets/combobox.h"

namespace ostrel {

ComboBox::ComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(true);
    // Typing is only ever a value for the settings; it never becomes a list entry.
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(16);
}

void ComboBox::showPopup()
{
    emit popupAboutToShow();
    QComboBox::showPopup();
}

} // namespace ostrel
