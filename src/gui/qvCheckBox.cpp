#include "gui/qvCheckBox.h"

#include <QEvent>

TqvCheckBox::TqvCheckBox(QWidget *Parent) : QCheckBox(Parent)
{
    connect(this, &QCheckBox::stateChanged, this, &TqvCheckBox::StateChanged);
}

bool TqvCheckBox::IsOn() const
{
    // The own enabled state: a disabled group box around it does not count.
    return isEnabledTo(parentWidget()) && isChecked();
}

void TqvCheckBox::UpdateCheckList(bool Flag)
{
    QWidget *Owner = window();
    for (const QString &Name : std::as_const(FCheckList)) {
        if (auto *Control = Owner->findChild<QWidget *>(Name))
            Control->setEnabled(Flag);
    }
}

void TqvCheckBox::StateChanged()
{
    const bool On = IsOn();
    UpdateCheckList(On);
    emit Change(On);
}

void TqvCheckBox::changeEvent(QEvent *Event)
{
    QCheckBox::changeEvent(Event);
    if (Event->type() == QEvent::EnabledChange) {
        update();
        StateChanged();
    }
}

bool TqvCheckBox::event(QEvent *Event)
{
    // The controls follow the box from the moment its window is made, before
    // any state change: a box that starts unchecked disables them at once.
    const bool Result = QCheckBox::event(Event);
    if (Event->type() == QEvent::Polish)
        StateChanged();
    return Result;
}
