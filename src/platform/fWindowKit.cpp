#include "platform/fWindowKit.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QKeyEvent>

namespace {

TMessageHook &MessageHook()
{
    static TMessageHook Hook;
    return Hook;
}

} // namespace

void SetMessageHook(TMessageHook Hook)
{
    MessageHook() = std::move(Hook);
}

QMessageBox::StandardButton ShowMessage(QWidget *Parent, QMessageBox::Icon Icon,
                                        const QString &Title, const QString &Text)
{
    if (MessageHook())
        return MessageHook()(Icon, Title, Text);
    QMessageBox Box(Icon, Title, Text, QMessageBox::Ok, Parent);
    return QMessageBox::StandardButton(Box.exec());
}

QString ErrorTitle()
{
    return QGuiApplication::applicationDisplayName();
}

QIcon DialogImage(TDialogImage Image)
{
    // Freedesktop names, so the pictures follow the desktop's icon theme.
    switch (Image) {
    case diOK:
        return QIcon::fromTheme(QStringLiteral("dialog-ok"));
    case diCancel:
        return QIcon::fromTheme(QStringLiteral("dialog-cancel"));
    case diAdd:
        return QIcon::fromTheme(QStringLiteral("list-add"));
    case diDel:
        return QIcon::fromTheme(QStringLiteral("list-remove"));
    case diDefault:
        return QIcon::fromTheme(QStringLiteral("document-revert"));
    case diChooseFiles:
        return QIcon::fromTheme(QStringLiteral("document-open"));
    case diSection:
        return QIcon::fromTheme(QStringLiteral("folder"));
    case diUrl:
        return QIcon::fromTheme(QStringLiteral("text-html"));
    case diFile:
        return QIcon::fromTheme(QStringLiteral("text-x-generic"));
    }
    return {};
}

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
