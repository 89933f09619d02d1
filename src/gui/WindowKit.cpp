#include "gui/WindowKit.h"

#include <QDialog>
#include <QKeyEvent>

void InstallKeyPreview(QDialog *Dialog)
{
    const QList<QWidget *> Controls = Dialog->findChildren<QWidget *>();
    for (QWidget *Control : Controls)
        Control->installEventFilter(Dialog);
}

bool IsEnterKey(const QKeyEvent *Event)
{
    return Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
}

bool TypedChar(const QKeyEvent *Event, QChar *Char)
{
    const QString Text = Event->text();
    if ((Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ||
        Text.size() != 1 || !Text.at(0).isPrint())
        return false;
    *Char = Text.at(0);
    return true;
}
