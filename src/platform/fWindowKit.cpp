/*
 * Gives dialogs one way to show a message, pick an icon and judge key presses. A hook, kept for
 * the whole process, replaces the message box when set, so a caller of ShowMessage gets an answer
 * without a window. InstallKeyPreview routes events to the dialog's eventFilter, where IsEnterKey
 * and TypedChar can sort them.
 */
#include "platform/fWindowKit.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QStyle>

namespace {

TMessageHook &MessageHook()
{
    // Built on first use, so it exists however early a hook is set. An empty function means no
    // hook.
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
    // Freedesktop names, so the pictures follow the desktop's icon theme; the
    // style's own pictures stand in where the theme has none.
    const auto Themed = [](const char *Name, QStyle::StandardPixmap Fallback) {
        return QIcon::fromTheme(QLatin1StringView(Name),
                                QApplication::style()->standardIcon(Fallback));
    };
    switch (Image) {
    case diOK:
        return Themed("dialog-ok", QStyle::SP_DialogOkButton);
    case diCancel:
        return Themed("dialog-cancel", QStyle::SP_DialogCancelButton);
    case diAdd:
        return Themed("list-add", QStyle::SP_ArrowRight);
    case diDel:
        return Themed("list-remove", QStyle::SP_DialogDiscardButton);
    case diDefault:
        return Themed("document-revert", QStyle::SP_DialogResetButton);
    case diChooseFiles:
        return Themed("document-open", QStyle::SP_DialogOpenButton);
    case diSection:
        return Themed("folder", QStyle::SP_DirIcon);
    case diUrl:
        return Themed("text-html", QStyle::SP_FileLinkIcon);
    case diFile:
        return Themed("text-x-generic", QStyle::SP_FileIcon);
    }
    // Reached only by a value outside the enumeration; the icon is then null.
    return {};
}

void InstallKeyPreview(QDialog *Dialog)
{
    // The search goes through nested widgets too, but finds those that exist now. Call this after
    // the controls are made.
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
    // Shift is allowed, since it takes part in typing capitals. Requiring one UTF-16 unit rules
    // out keys without text and characters made of a surrogate pair.
    if ((Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ||
        Text.size() != 1 || !Text.at(0).isPrint())
        return false;
    *Char = Text.at(0);
    return true;
}
