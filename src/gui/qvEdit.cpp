#include "gui/qvEdit.h"

#include <QApplication>
#include <QEvent>

TqvEdit::TqvEdit(QWidget *Parent) : QLineEdit(Parent)
{
    UpdateBackground();
}

void TqvEdit::UpdateBackground()
{
    const QPalette System = QApplication::palette(this);
    QPalette Palette = palette();
    const QColor Colour = isEnabled() ? System.color(QPalette::Active, QPalette::Base)
                                      : System.color(QPalette::Active, QPalette::Button);
    for (auto Group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        Palette.setColor(Group, QPalette::Base, Colour);
    setPalette(Palette);
}

void TqvEdit::changeEvent(QEvent *Event)
{
    if (Event->type() == QEvent::EnabledChange)
        UpdateBackground();
    QLineEdit::changeEvent(Event);
}
