#include "gui/WindowKit.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLabel>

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

void MarkAsWarning(QLabel *Label)
{
    QPalette Palette = Label->palette();
    const bool Dark = Palette.color(QPalette::Window).lightness() < 128;
    Palette.setColor(QPalette::WindowText, Dark ? QColor(255, 128, 128) : QColor(176, 0, 32));
    Label->setPalette(Palette);
}
